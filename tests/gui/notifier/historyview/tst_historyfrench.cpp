// The History window as a French desktop shows it: its captions, headers,
// legend and what a screen reader hears in French, with French spacing.
// KW_SCREENSHOTS=<folder> saves a picture of it there.
#include "historyfixture.h"

#include "gui/application.h"
#include "locale/gettext.h"
#include "notifier/history/historytables.h"
#include "notifier/history/historywindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

using namespace kwillwatch;

namespace {

// Shows the History window on a week kept in memory and compares its captions, tables and spoken
// texts with the French ones. main sets the language and loads the translation before it creates
// the application, and each test then builds its own window. captionsOf collects the visible texts
// into one list, in which the first test looks for expected French, leftover English and wrong
// spacing. The second test opens the export dialog and looks at Qt's own buttons as well.
constexpr int Wait = 10000;
// French puts a no-break space before a colon. It looks like a plain space in a string, so the
// tests spell it out with this constant.
const QChar Nbsp(0x00a0);

// Every caption a person reads in the window.
QStringList captionsOf(HistoryWindow *window)
{
    QStringList texts{window->windowTitle()};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Leaves out what the window keeps hidden, such as the table of text changes while the
        // chart is on show.
        if (!w->isVisibleTo(window))
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        // A header without a model has no captions to give; the loop's condition tests for that
        // before it uses the model.
        if (auto *h = qobject_cast<QHeaderView *>(w))
            for (int i = 0; h->model() && i < h->count(); ++i)
                texts << h->model()->headerData(i, h->orientation()).toString();
        texts << w->accessibleName() << w->accessibleDescription();
    }
    // Legend markers are not widgets, so the search above does not find them.
    for (QLegendMarker *m : window->chart()->legend()->markers())
        texts << m->label();
    // Widgets without a text or an accessible name add empty strings. Null and empty strings
    // compare equal, so this drops both.
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestHistoryFrench : public QObject
{
    Q_OBJECT
private slots:
    void windowSpeaksFrench();
    void exportDialogSpeaksFrench();
};

void TestHistoryFrench::windowSpeaksFrench()
{
    MailWeek week;
    // Declared before the window so that it outlives it: the source holds a pointer to this
    // object.
    InMemoryHistory memory;
    memory.all.insert(QStringLiteral("p-mail"), week.history());
    HistoryWindow window(memory.source(), QStringLiteral("p-mail"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Historique — Courrier"));
    QStringList ranges;
    for (const char *name : {"btnDay", "btnWeek", "btnMonth", "btnYear", "btnAll"})
        ranges << window.findChild<QPushButton *>(QLatin1String(name))->text();
    // The ampersand marks the access key, so this also fixes the letters. J, S, M, A and T differ
    // from each other and from the E of the export button and the L of the reading's label.
    QCOMPARE(ranges, (QStringList{QStringLiteral("&Jour"), QStringLiteral("&Semaine"),
                                  QStringLiteral("&Mois"), QStringLiteral("&Année"),
                                  QStringLiteral("&Tout")}));
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("btnExport"))->text(),
             QStringLiteral("&Exporter en CSV..."));
    const QStringList texts = captionsOf(&window);
    for (const QString &t :
         {QStringLiteral("Fermer"), QStringLiteral("Date"), QStringLiteral("Lecture"),
          QStringLiteral("Valeur"), QStringLiteral("Événement"), QStringLiteral("Page illisible"),
          QStringLiteral("Déconnecté"), QStringLiteral("Alertes"),
          QStringLiteral("Graphique de Unread")})
        QVERIFY2(texts.contains(t), qPrintable(t));
    QVERIFY(texts.contains(QStringLiteral("&Lecture") + Nbsp + u':'));
    QVERIFY(texts.contains(QStringLiteral("Période") + Nbsp + u':'));
    // Nothing left in English, and French spacing before the high signs.
    for (const QString &t : texts) {
        // The search finds a word inside a longer caption too. The readings' names, Unread and
        // Subject, are data and stay as they are, so they are not in this list.
        for (const QString &english :
             {QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Close"),
              QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Alerts"),
              QStringLiteral("Range"), QStringLiteral("Chart"), QStringLiteral("lowest")})
            QVERIFY2(!t.contains(english), qPrintable(t));
        // (A time's colon stands between digits.)
        for (qsizetype at = 1; at < t.size(); ++at) {
            // With a no-break space before its colon "Période" passes; with a plain space or none
            // it fails. "14:05" passes because a digit stands before the colon.
            if (QStringLiteral(":;!?").contains(t.at(at)))
                QVERIFY2(t.at(at - 1) != u' ' && !t.at(at - 1).isLetter(), qPrintable(t));
        }
    }
    const QString summary = window.chartWidget()->accessibleDescription();
    // Within the week the count goes 5, 2, 7, 4, which makes four changes. The 3 it starts from is
    // older than the week and counts neither as a change nor as the minimum.
    QVERIFY2(summary.contains(QStringLiteral("minimum 2, maximum 7. 4 changements, 2 alertes.")),
             qPrintable(summary));

    // The changed words, as a screen reader hears them.
    window.setReading(1);
    QCOMPARE(window.textChanges()->accessibleName(), QStringLiteral("Changements de Subject"));
    const QAbstractItemModel *changes = window.textChanges()->model();
    QCOMPARE(changes->index(0, TextChangesModel::NewColumn).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Goodbye from Bob (ajouté") + Nbsp + QStringLiteral(": Goodbye)"));
    QCOMPARE(changes->headerData(TextChangesModel::OldColumn, Qt::Horizontal).toString(),
             QStringLiteral("Avant"));
    // Back to the number reading, with time to redraw, so that the picture below shows the chart.
    window.setReading(0);
    QTest::qWait(300);

    const QString folder = qEnvironmentVariable("KW_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        window.grab().save(folder + QStringLiteral("/history-week-fr.png"));
    }
}

void TestHistoryFrench::exportDialogSpeaksFrench()
{
    MailWeek week;
    InMemoryHistory memory;
    memory.all.insert(QStringLiteral("p-mail"), week.history());
    const StoredHistory stored({week.history()});
    HistorySource source = memory.source();
    // The in-memory source has no writer, and without one the export button is disabled. The
    // writer comes from a store with the same week, whose temporary folder lasts as long as stored
    // does.
    source.exportCsv = stored.source().exportCsv;
    HistoryWindow window(source, QStringLiteral("p-mail"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnExport")), Qt::LeftButton);
    QPointer<QFileDialog> dialog;
    QTRY_VERIFY_WITH_TIMEOUT(
        (dialog = window.findChild<QFileDialog *>(QStringLiteral("dlgExportCsv"))) &&
            dialog->isVisible(),
        Wait);
    // A failed check returns from the function at once, and this still closes the dialog. The
    // pointer turns null by itself if the dialog is already gone.
    auto closeIt = qScopeGuard([&dialog] {
        if (dialog)
            dialog->reject();
    });
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Exporter en CSV"));
    QCOMPARE(dialog->nameFilters(),
             (QStringList{QStringLiteral("Cette surveillance (*.csv)"),
                          QStringLiteral("Toutes les surveillances (*.csv)")}));
    // Qt's own captions in French too.
    QStringList buttons;
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->isVisible())
            buttons << b->text();
    // Only the English labels are refused, because the French wording comes from Qt's translation
    // and not from the program's.
    QVERIFY2(!buttons.contains(QStringLiteral("Cancel")) &&
                 !buttons.contains(QStringLiteral("&Save")),
             qPrintable(buttons.join(u'|')));
}

int main(int argc, char *argv[])
{
    // As a French desktop starts it.
    qputenv("LANG", "fr_FR.UTF-8");
    // The language is taken from the environment, so LANG has to be set before this call and
    // before the application exists.
    InitTranslation();
    kw::Application app(argc, argv);
    // The tests close their windows one after another; by default Qt would ask the application to
    // quit when the last one closes.
    QApplication::setQuitOnLastWindowClosed(false);
    TestHistoryFrench tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_historyfrench.moc"
