// The History window on a made-up week of a mail page, as a person and a
// screen reader use it. KW_SCREENSHOTS=<folder> saves pictures of it there.
#include "historyfixture.h"

#include "notifier/history/historycsv.h"
#include "notifier/history/historyreader.h"
#include "notifier/history/historytables.h"
#include "notifier/history/historywindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QAreaSeries>
#include <QBuffer>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

using namespace kwillwatch;

namespace {

// Checks the chart, the tables, the pointer label, the keyboard order and the CSV export of the
// History window on one made-up week. init makes a new week and a new window before each function
// and data row, so no range or reading carries over. The window reads what it shows from memory,
// which records each request, and exports from a store file with the same content. Expected times
// are computed from the same week object, so the results do not depend on the day of the run.
constexpr int Wait = 10000;

// Gives the first series of that name, or null when there is none or it has another type. Callers
// rely on null to mean that nothing of the kind is drawn.
template <typename T> T *seriesNamed(QChart *chart, const char *name)
{
    for (QAbstractSeries *s : chart->series())
        if (s->objectName() == QLatin1String(name))
            return qobject_cast<T *>(s);
    return nullptr;
}

// Joins the points of every series called "values" in the chart's order, so a line drawn in
// several pieces compares as one list. The cast holds only while that name is kept for line
// series.
QList<QPointF> valuePoints(QChart *chart)
{
    QList<QPointF> points;
    for (QAbstractSeries *s : chart->series())
        if (s->objectName() == QLatin1String("values"))
            points += static_cast<QLineSeries *>(s)->points();
    return points;
}

// A date axis counts in milliseconds since 1970. Present-day counts are far below 2^53, so a
// double holds them exactly.
double ms(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch());
}

QValueAxis *valueAxis(QChart *chart)
{
    const auto axes = chart->axes(Qt::Vertical);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

// An invalid index gives an empty string, so a missing row shows up as a failed comparison.
QString cell(QTableView *view, int row, int column, int role = Qt::DisplayRole)
{
    return view->model()->index(row, column).data(role).toString();
}

void screenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("KW_SCREENSHOTS");
    // Without the variable nothing is written, so a normal run leaves no pictures behind.
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + u'/' + name);
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chartDrawsStepsAlertsAndBands();
    void rangeButtonsNarrowTheStretch_data();
    void rangeButtonsNarrowTheStretch();
    void tableHoldsARowPerRecord();
    void textReadingMarksTheChangedWords();
    void pointerLabelFollowsTheMouseAndTheKeys();
    void keyboardReachesEveryPartByName();
    void exportWritesTheChosenWatches_data();
    void exportWritesTheChosenWatches();
    void exportThatCannotWriteSaysSo_data();
    void exportThatCannotWriteSaysSo();
    void exportGoesThroughTheSourcesWriter();

private:
    MailWeek week;
    // The source keeps a pointer to this object, so init assigns new content to it in place and
    // its address stays the same.
    InMemoryHistory memory;
    // The same week in a store: what the export reads.
    std::unique_ptr<StoredHistory> stored;
    // Declared last and reset first in cleanup, so it is gone before the histories it reads.
    std::unique_ptr<HistoryWindow> window;
};

void TestHistoryWindow::init()
{
    // Takes the present moment again for each test. The window counts its ranges back from its own
    // present, and the checks allow less than 60 seconds between the two.
    week = MailWeek();
    memory = InMemoryHistory();
    memory.all.insert(QStringLiteral("p-mail"), week.history());
    memory.all.insert(QString(StreamHistoryId), week.stream());
    stored = std::make_unique<StoredHistory>(QList<WatchHistory>{week.history(), week.stream()});
    HistorySource source = memory.source();
    // The in-memory source has no writer of its own. The store's writer is put in its place, while
    // the display keeps reading from memory, where the requests can be inspected.
    source.exportCsv = stored->source().exportCsv;
    window = std::make_unique<HistoryWindow>(source, QStringLiteral("p-mail"));
}

void TestHistoryWindow::cleanup()
{
    window.reset();
    stored.reset();
}

void TestHistoryWindow::chartDrawsStepsAlertsAndBands()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("History — Courrier"));
    QCOMPARE(window->range(), HistoryRange::Week);
    const Stretch s = window->stretch();
    QVERIFY(qAbs(s.from.secsTo(week.ago(7 * 24))) < 60);
    // The last request starts where the shown stretch does, so the window asks its source for the
    // range and does not cut down a longer answer itself.
    QCOMPARE(memory.reads.last().from, s.from);

    QChart *chart = window->chart();
    // 3 held from before the week, then each change twice, then 4 up to the
    // last check.
    const QList<QPointF> steps{{ms(s.from), 3},        {ms(week.ago(144)), 3},
                               {ms(week.ago(144)), 5}, {ms(week.ago(72)), 5},
                               {ms(week.ago(72)), 2},  {ms(week.ago(20)), 2},
                               {ms(week.ago(20)), 7},  {ms(week.ago(2)), 7},
                               {ms(week.ago(2)), 4},   {ms(week.ago(1.0 / 6)), 4}};
    // One point at the start, two for each of the four changes and one at the end make ten. Two
    // points at the same time draw an upright step; a single one would give a slope through values
    // that were never read. The line stops ten minutes before the present because nothing is known
    // after the last check.
    QCOMPARE(valuePoints(chart), steps);

    auto *alerts = seriesNamed<QScatterSeries>(chart, "alerts");
    QVERIFY(alerts);
    const QList<QPointF> marks{{ms(week.ago(144)), 5}, {ms(week.ago(20)), 7}};
    // Each mark sits on the value the alert announced: 5 at 144 hours ago and 7 at 20. The week's
    // third alert belongs to the subject, so it is not on this chart.
    QCOMPARE(alerts->points(), marks);

    QValueAxis *y = valueAxis(chart);
    // The axis must cover 2 to 7. The test also stops here when there is no axis, because the
    // bands below take their corners from it.
    QVERIFY(y && y->min() <= 2 && y->max() >= 7);
    const auto bandOf = [&](const char *name) {
        auto *area = seriesNamed<QAreaSeries>(chart, name);
        return area ? area->upperSeries()->points() : QList<QPointF>();
    };
    // The outline goes up at the band's start, across the top and down at its end, so the band
    // fills the chart's height. The page was unreadable from 4 days ago, 96 hours, until two hours
    // later, 94.
    const QList<QPointF> unreadable{{ms(week.ago(96)), y->min()},
                                    {ms(week.ago(96)), y->max()},
                                    {ms(week.ago(94)), y->max()},
                                    {ms(week.ago(94)), y->min()}};
    QCOMPARE(bandOf("unreadable"), unreadable);
    // The size is checked first because the next line takes the second point, the upper left
    // corner.
    QCOMPARE(bandOf("signedOut").size(), 4);
    QCOMPARE(bandOf("signedOut").at(1), QPointF(ms(week.ago(30)), y->max()));

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Each kind once in the legend, under its name.
    QStringList legend;
    // Markers that the chart hides are skipped, so several series of one kind may share a single
    // entry.
    for (QLegendMarker *m : chart->legend()->markers())
        if (m->isVisible())
            legend << m->label();
    QCOMPARE(legend, (QStringList{QStringLiteral("Could not read"), QStringLiteral("Signed out"),
                                  QStringLiteral("Unread"), QStringLiteral("Alerts")}));
    screenshot(window.get(), QStringLiteral("history-week.png"));
}

void TestHistoryWindow::rangeButtonsNarrowTheStretch_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<double>("hours");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("alerts");
    // The day's figures, worked out: the count holds 2 at the start and changes at 20 and 2 hours
    // ago, which gives 1 + 2 × 2 + 1 = 6 points and one alert mark. The rows are the two values in
    // force, three changes and two alerts, the subject's included, so 7. Both stretches without a
    // reading ended before the day began.
    QTest::addColumn<int>("rows");
    // The values in force at the start count as a row and start the line.
    QTest::newRow("day") << QStringLiteral("btnDay") << 24.0 << 6 << 1 << 7;
    QTest::newRow("week") << QStringLiteral("btnWeek") << 168.0 << 10 << 2 << 14;
    // The first check is 9 days or 216 hours old. The first values are recorded there, while the
    // week takes the same two as values in force, so both ranges have equal figures.
    QTest::newRow("all") << QStringLiteral("btnAll") << 216.0 << 10 << 2 << 14;
}

void TestHistoryWindow::rangeButtonsNarrowTheStretch()
{
    QFETCH(QString, button);
    QFETCH(double, hours);
    QFETCH(int, points);
    QFETCH(int, alerts);
    QFETCH(int, rows);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (button == QLatin1String("btnWeek"))
        window->setRange(HistoryRange::Day); // so that the click changes something
    auto *b = window->findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(b->isChecked());
    const Stretch s = window->stretch();
    QVERIFY2(qAbs(s.from.secsTo(week.ago(hours))) < 60, qPrintable(s.from.toString()));
    QCOMPARE(memory.reads.last().from, s.from);
    auto *x = qobject_cast<QDateTimeAxis *>(window->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    QCOMPARE(x->min(), s.from);
    const QList<QPointF> line = valuePoints(window->chart());
    QCOMPARE(line.size(), points);
    // A value older than the range is drawn at the range's start, not at the time it was read, so
    // no point may lie further left.
    for (const QPointF &p : line)
        QVERIFY(p.x() >= ms(s.from));
    auto *marks = seriesNamed<QScatterSeries>(window->chart(), "alerts");
    // A chart without alerts may have no such series at all, which counts as zero.
    QCOMPARE(marks ? int(marks->count()) : 0, alerts);
    QCOMPARE(window->table()->model()->rowCount(), rows);
}

void TestHistoryWindow::tableHoldsARowPerRecord()
{
    QTableView *t = window->table();
    // 8 values (two of them in force when the week began), 3 alerts, a
    // notice and 2 stretches the page was not read.
    QCOMPARE(t->model()->rowCount(), 14);
    QCOMPARE(t->accessibleName(), QStringLiteral("Table of records"));
    // The newest first: the subject's change, then its alert.
    QCOMPARE(cell(t, 0, HistoryTableModel::ReadingColumn), QStringLiteral("Subject"));
    QCOMPARE(cell(t, 0, HistoryTableModel::ValueColumn), QStringLiteral("Goodbye from Bob"));
    QCOMPARE(cell(t, 0, HistoryTableModel::TimeColumn), HistoryTimeText(week.ago(1)));
    // The change and its alert have the same time, one hour ago, so this also fixes which of the
    // two comes first.
    QCOMPARE(cell(t, 1, HistoryTableModel::EventColumn),
             QStringLiteral("Alert: Subject: Goodbye from Bob"));
    QCOMPARE(cell(t, 2, HistoryTableModel::ValueColumn), QStringLiteral("4"));
    QStringList events;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        if (!cell(t, r, HistoryTableModel::EventColumn).isEmpty())
            events << cell(t, r, HistoryTableModel::EventColumn);
    // Rows for values leave this column empty, so what is left is three alerts, one notice and two
    // stretches.
    QCOMPARE(events.size(), 6);
    // A stretch takes one row, and its text names the end: signed out from 30 to 28 hours ago
    // reads "until" the time 28 hours ago.
    QVERIFY(events.contains(QStringLiteral("Signed out until ") + HistoryTimeText(week.ago(28))));
    QVERIFY(events.contains(QStringLiteral("Could not read the page until ") +
                            HistoryTimeText(week.ago(94))));
    QVERIFY(events.contains(QStringLiteral("Notice: The page cannot be read.")));
    QCOMPARE(t->model()->headerData(HistoryTableModel::EventColumn, Qt::Horizontal).toString(),
             QStringLiteral("Event"));
}

void TestHistoryWindow::textReadingMarksTheChangedWords()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *reading = window->findChild<QComboBox *>(QStringLiteral("cmbReading"));
    QVERIFY(reading && reading->isVisible());
    QCOMPARE(reading->count(), 2);
    reading->setCurrentIndex(1);
    // Changing the index from code does not send activated, which Qt keeps for a choice by the
    // user, so the test sends it itself.
    emit reading->activated(1);
    QTableView *changes = window->textChanges();
    QTRY_VERIFY_WITH_TIMEOUT(changes->isVisible(), Wait);
    QVERIFY(!window->chartWidget()->isVisible());
    QCOMPARE(changes->accessibleName(), QStringLiteral("Changes of Subject"));
    // Three subjects give two changes. The oldest, from before the week, gets no row of its own
    // but is the old value of the first change.
    QCOMPARE(changes->model()->rowCount(), 2);
    // The newest first; the screen reader hears the words as well as the value.
    const struct
    {
        int row, column;
        QString spoken;
    } cells[] = {
        {0, TextChangesModel::OldColumn, QStringLiteral("Hello from Bob (removed: Hello)")},
        {0, TextChangesModel::NewColumn, QStringLiteral("Goodbye from Bob (added: Goodbye)")},
        {1, TextChangesModel::OldColumn, QStringLiteral("Hello from Anna (removed: Anna)")},
        {1, TextChangesModel::NewColumn, QStringLiteral("Hello from Bob (added: Bob)")},
    };
    // Asks the way a screen reader does, through the table's accessible interface. A text that
    // only the model gave under its role might never be spoken.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(changes);
    QVERIFY(table && table->tableInterface());
    for (const auto &c : cells) {
        QCOMPARE(cell(changes, c.row, c.column, Qt::AccessibleTextRole), c.spoken);
        QAccessibleInterface *item = table->tableInterface()->cellAt(c.row, c.column);
        QVERIFY(item);
        QCOMPARE(item->text(QAccessible::Name), c.spoken);
    }
    QCOMPARE(cell(changes, 0, TextChangesModel::TimeColumn), HistoryTimeText(week.ago(1)));

    // On the screen the added word has its green ground in the new value's
    // cell, the removed one its red ground in the old value's cell.
    const auto hasColour = [changes](int row, int column, QRgb colour) {
        const QRect r = changes->visualRect(changes->model()->index(row, column));
        const QImage image = changes->viewport()->grab(r).toImage();
        // One pixel of the exact colour is enough, as the ground behind a word is flat. The mask
        // drops the alpha byte, so only red, green and blue are compared.
        for (int yy = 0; yy < image.height(); ++yy)
            for (int xx = 0; xx < image.width(); ++xx)
                if ((image.pixel(xx, yy) & 0xffffff) == (colour & 0xffffff))
                    return true;
        return false;
    };
    QVERIFY(hasColour(0, TextChangesModel::NewColumn, qRgb(0xdc, 0xf5, 0xdc)));
    // The new value's cell must not show the red ground as well; a removed word belongs in the old
    // value's cell alone.
    QVERIFY(!hasColour(0, TextChangesModel::NewColumn, qRgb(0xfb, 0xe3, 0xe3)));
    QVERIFY(hasColour(0, TextChangesModel::OldColumn, qRgb(0xfb, 0xe3, 0xe3)));
    screenshot(window.get(), QStringLiteral("history-text.png"));
}

void TestHistoryWindow::pointerLabelFollowsTheMouseAndTheKeys()
{
    // A known width keeps the hours apart: 168 hours on at most 900 pixels is about 5 pixels an
    // hour. The point at 29 hours is then some 5 pixels from either end of the stretch from 30 to
    // 28.
    window->resize(900, 640);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    HistoryChartView *view = window->chartWidget();
    QChart *chart = window->chart();
    QLabel *label = window->pointerLabel();
    auto *line = seriesNamed<QLineSeries>(chart, "values");
    QVERIFY(line);
    // Turns a time and a value into a mouse position, from the series' axes to the chart, then the
    // scene, then the view. It is used only after the window is exposed, when the chart has its
    // final layout.
    const auto pointAt = [&](double hours, double value) {
        const QPointF inChart = chart->mapToPosition(QPointF(ms(week.ago(hours)), value), line);
        return view->mapFromScene(chart->mapToScene(inChart));
    };
    // No change happened 10 hours ago. The count had been 7 since 20 hours ago and stayed so until
    // 2, so the label must give the value in force.
    const QPoint at10h = pointAt(10, 7);
    QTest::mouseMove(view->viewport(), at10h);
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), Wait);
    // Only the end is compared, because the time in front depends on the exact pixel the pointer
    // is on.
    QVERIFY2(label->text().endsWith(QStringLiteral(" — 7")), qPrintable(label->text()));
    // Beside the pointer, or pushed back inside the chart at its edge.
    QVERIFY(label->geometry().adjusted(-30, -30, 30, 30).contains(at10h));
    screenshot(window.get(), QStringLiteral("history-pointer.png"));

    const QPoint at29h = pointAt(29, 2);
    QTest::mouseMove(view->viewport(), at29h);
    // At 29 hours the value 2 is still in force while the session was signed out, so the label
    // needs both, on two lines.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QStringLiteral(" — 2\nSigned out")), Wait);

    // The keys: End to the last change, Left to the one before, Home to the first.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    // End goes to the last change, 2 hours ago, not to the end of the line at the last check.
    QCOMPARE(label->text(), HistoryTimeText(week.ago(2)) + QStringLiteral(" — 4"));
    // The label is only seen, so its text is also set as the chart's description for a screen
    // reader.
    QCOMPARE(view->accessibleDescription(), label->text());
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(label->text(), HistoryTimeText(week.ago(20)) + QStringLiteral(" — 7"));
    QTest::keyClick(view, Qt::Key_Home);
    // Home goes to the 5 of 144 hours ago. The 3 at the chart's left edge is a value in force and
    // not a change, so the keys do not stop there.
    QCOMPARE(label->text(), HistoryTimeText(week.ago(144)) + QStringLiteral(" — 5"));
}

void TestHistoryWindow::keyboardReachesEveryPartByName()
{
    window->show();
    window->activateWindow();
    // Without an active window there is no focus widget, and the walk below could not follow the
    // Tab key.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *first = window->findChild<QComboBox *>(QStringLiteral("cmbReading"));
    first->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), first, Wait);
    QStringList walked;
    QWidget *w = first;
    // The walk ends at the first name met twice, when Tab has come round. The limit of 20 stops it
    // if that never happens.
    for (int i = 0; i < 20; ++i) {
        const QString name = w->objectName();
        if (walked.contains(name))
            break;
        walked << name;
        // Whatever takes the focus has a name a screen reader can say.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a && !a->text(QAccessible::Name).remove(u'&').trimmed().isEmpty(),
                 qPrintable(name));
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        QVERIFY(w);
    }
    const QStringList expected{
        QStringLiteral("cmbReading"), QStringLiteral("btnDay"),     QStringLiteral("btnWeek"),
        QStringLiteral("btnMonth"),   QStringLiteral("btnYear"),    QStringLiteral("btnAll"),
        QStringLiteral("chvHistory"), QStringLiteral("tblRecords"), QStringLiteral("btnExport")};
    // Only the first nine stops are fixed; the focus may go on to other parts after the export
    // button.
    QCOMPARE(walked.mid(0, expected.size()), expected);
    QCOMPARE(window->chartWidget()->accessibleName(), QStringLiteral("Chart of Unread"));
    QVERIFY2(window->chartWidget()->accessibleDescription().contains(
                 QStringLiteral("lowest 2, highest 7. 4 changes, 2 alerts.")),
             qPrintable(window->chartWidget()->accessibleDescription()));
    // The range buttons by their letters.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window->range(), HistoryRange::Day, Wait); // a click shown first
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window->range(), HistoryRange::All, Wait);
}

void TestHistoryWindow::exportWritesTheChosenWatches_data()
{
    QTest::addColumn<bool>("allWatches");
    QTest::newRow("this watch") << false;
    QTest::newRow("all watches") << true;
}

void TestHistoryWindow::exportWritesTheChosenWatches()
{
    QFETCH(bool, allWatches);
    QTemporaryDir dir;
    // Given without an ending, so that finding mail.csv below shows that the dialog adds it.
    const QString path = dir.filePath(QStringLiteral("mail"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btnExport")),
                      Qt::LeftButton);
    QPointer<QFileDialog> dialog;
    QTRY_VERIFY_WITH_TIMEOUT(
        (dialog = window->findChild<QFileDialog *>(QStringLiteral("dlgExportCsv"))) &&
            dialog->isVisible(),
        Wait);
    auto closeIt = qScopeGuard([&dialog] {
        if (dialog)
            dialog->reject();
    });
    QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("This watch (*.csv)"),
                                                 QStringLiteral("All watches (*.csv)")}));
    // The name filter is what chooses between one watch and all: both end in .csv and differ only
    // in their place in the list.
    dialog->selectNameFilter(dialog->nameFilters().at(allWatches ? 1 : 0));
    dialog->selectFile(path);
    // QFileDialog's own accept is protected, but it is virtual, so the call through the base class
    // still reaches it.
    static_cast<QDialog *>(dialog.data())->accept(); // as the Save button does
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + QStringLiteral(".csv")), Wait);

    QFile file(path + QStringLiteral(".csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole history, not only the range on show, as the store writes it.
    HistoryReader reader(stored->path());
    // The expected text comes from the same store through the program's own export, with an empty
    // id for every watch.
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(
        ExportCsv(reader, allWatches ? QString() : QStringLiteral("p-mail"), &expected, &error));
    // One known row has to be present, so that two empty files cannot pass as equal.
    QVERIFY(expected.data().contains(",p-mail,Courrier,2,Subject,value,Goodbye from Bob,\r\n"));
    QCOMPARE(expected.data().contains(",stream,"), allWatches);
    QCOMPARE(file.readAll(), expected.data());
}

void TestHistoryWindow::exportThatCannotWriteSaysSo_data()
{
    QTest::addColumn<QString>("name");
    // The names lie in a temporary folder that holds a regular file "file" and a folder "folder".
    // The first name has no parent folder, the second has a file for a parent, and the third is
    // itself a folder.
    QTest::newRow("no such folder") << QStringLiteral("missing/mail.csv");
    QTest::newRow("through a regular file") << QStringLiteral("file/mail.csv");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestHistoryWindow::exportThatCannotWriteSaysSo()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QFile regular(dir.filePath(QStringLiteral("file")));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QStringList told;
    // The window's messages go into a list, where their number and wording can be checked.
    window->setInform([&told](const QString &text) { told << text; });
    const QString path = dir.filePath(name);
    QVERIFY(!window->exportTo(path, false));
    QCOMPARE(told.size(), 1);
    // The reason's wording depends on the system, so the test asks only that some text follows
    // this start.
    const QString start =
        QStringLiteral("The history could not be written to ") + path + QStringLiteral(": ");
    // With the reason after it.
    QVERIFY2(told.first().startsWith(start) && told.first().size() > start.size(),
             qPrintable(told.first()));
    // A failed export must leave what stood in its way as it was: the file still empty, the folder
    // still a folder.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("file"))).size(), 0);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
}

void TestHistoryWindow::exportGoesThroughTheSourcesWriter()
{
    HistorySource source = memory.source();
    QStringList asked;
    // The writer holds a reference to this flag, so setting it later changes the writer that the
    // window already has.
    bool fail = false;
    source.exportCsv = [&](const QString &watchId, QIODevice *out, QString *error) {
        asked << watchId;
        // Written even when the call then fails, so the missing file further down shows that a
        // half-written export does not stay behind.
        out->write("written by the source\r\n");
        if (fail)
            *error = QStringLiteral("disk full");
        return !fail;
    };
    HistoryWindow w(source, QStringLiteral("p-mail"));
    QStringList told;
    w.setInform([&told](const QString &text) { told << text; });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.csv"));
    QVERIFY(w.exportTo(path, false));
    QVERIFY(w.exportTo(path, true));
    // With true as its second argument exportTo passes an empty id, which stands for every watch.
    QCOMPARE(asked, (QStringList{QStringLiteral("p-mail"), QString()}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The same path was written twice and the text is there once, so an export replaces the file
    // and does not append to it.
    QCOMPARE(file.readAll(), QByteArray("written by the source\r\n"));
    file.close();

    // A writer that fails leaves the file as it was, and says why.
    fail = true;
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    QVERIFY(!w.exportTo(other, true));
    QVERIFY(!QFile::exists(other));
    // The list holds this message alone, so the two exports that worked said nothing.
    QCOMPARE(told, QStringList{QStringLiteral("The history could not be written to ") + other +
                               QStringLiteral(": disk full")});

    // A source without a writer offers no export: no other writer fills in.
    HistoryWindow none(memory.source(), QStringLiteral("p-mail"));
    none.setInform([&told](const QString &text) { told << text; });
    QVERIFY(!none.findChild<QPushButton *>(QStringLiteral("btnExport"))->isEnabled());
    // The disabled button only stops a click. A direct call must refuse as well and create no
    // file.
    QVERIFY(!none.exportTo(other, false));
    QVERIFY(!QFile::exists(other));
}

int main(int argc, char *argv[])
{
    // No translation is loaded here, so the captions stay in the English the tests compare with.
    // The application comes before the test object and so outlives its widgets.
    QApplication app(argc, argv);
    TestHistoryWindow tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_historywindow.moc"
