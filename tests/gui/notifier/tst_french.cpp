// The notifier in French, as LANG=fr_FR.UTF-8 shows it: Qt's own dialogs and
// the browser's menu in French beside the program's texts, French
// typography and plurals, and nothing cut. KW_TEST_LANGUAGE=de_DE.UTF-8 runs
// the same in German. KW_SCREENSHOTS=<folder> saves pictures of the dialogs
// there.
#include "gui/application.h"
#include "locale/gettext.h"
#include "notifier/desktop/desktopintegration.h"
#include "notifier/frmmain.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/startup.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/pickoverlay.h"
#include "notifier/watch/startpage.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace kwillwatch;

namespace {

// Upper limit in milliseconds for one page load. The wait ends as soon as the signal comes, so a
// quick load costs no more than it needs.
constexpr int LoadTimeout = 30000;
// QString compares character by character, so an expected text with an ordinary space in place of
// this one does not equal a text that has it.
const QChar Nbsp(0x00a0);

// What a language's run expects to read.
struct Language
{
    QString code;   // LANG
    QString prefix; // of the screenshots' names
    QString watchProfiles;
    // Compared as a whole list with the box's buttons, so the number of buttons and their order
    // count as well as the words.
    QStringList yesNo;
    QString removeQuestion; // of the profile "Courrier"
    QString browserBack;
    QString watchElement;
    QString elementLine;  // #unread, 1 found, "3"
    QString countLine;    // tr.unread td, 3 found
    // Checked with startsWith(), because what follows is PCRE2's own wording.
    QString patternFault; // how a fault of "(a" begins
    QString lastUpdates;
    QString goToStream;
    // %1 becomes the first word of the main window's title. The & is part of the comparison, so
    // moving the shortcut letter in the catalog fails the test.
    QString hideItem; // %1: the program
    QString showItem;
    QString welcome;
};

Language french()
{
    const QString nb = Nbsp;
    // The non-breaking spaces are joined on by name, since inside a literal they look like
    // ordinary ones. The question reads "«", space, "Courrier", space, "»", space, "?", all three
    // spaces non-breaking.
    return {QStringLiteral("fr_FR.UTF-8"),
            QStringLiteral("fr"),
            QStringLiteral("Profils de surveillance"),
            {QStringLiteral("Oui"), QStringLiteral("Non")},
            QStringLiteral("Supprimer le profil de surveillance «") + nb +
                QStringLiteral("Courrier") + nb + QStringLiteral("»") + nb + QStringLiteral("?"),
            QStringLiteral("Précédent"),
            QStringLiteral("Surveiller cet élément..."),
            QStringLiteral("#unread (1 trouvé)") + nb + QStringLiteral(": «") + nb +
                QStringLiteral("3") + nb + QStringLiteral("»"),
            QStringLiteral("tr.unread td (3 trouvés)"),
            QStringLiteral("Lecture 1") + nb +
                QStringLiteral(": le motif est incorrect à la position 2 (PCRE2") + nb +
                QStringLiteral(": «"),
            QStringLiteral("Dernières mises à jour") + nb + u':',
            QStringLiteral("Aller sur G+"),
            QStringLiteral("&Masquer %1"),
            QStringLiteral("&Afficher %1"),
            QStringLiteral("Bienvenue dans Kwillwatch")};
}

Language german()
{
    // German sets its quotes and colons without spaces, uses the single character "…" where the
    // French has three dots, and has one form, "Treffer", for 1 and for 3.
    return {QStringLiteral("de_DE.UTF-8"),
            QStringLiteral("de"),
            QStringLiteral("Überwachungsprofile"),
            {QStringLiteral("Ja"), QStringLiteral("Nein")},
            QStringLiteral("Das Überwachungsprofil „Courrier“ entfernen?"),
            QStringLiteral("Zurück"),
            QStringLiteral("Dieses Element überwachen …"),
            QStringLiteral("#unread (1 Treffer): „3“"),
            QStringLiteral("tr.unread td (3 Treffer)"),
            QStringLiteral("Abfrage 1: Das Muster ist fehlerhaft an Position 2 (PCRE2: „"),
            QStringLiteral("Letzte Aktualisierungen:"),
            QStringLiteral("Zu G+ wechseln"),
            QStringLiteral("%1 &verbergen"),
            QStringLiteral("%1 an&zeigen"),
            QStringLiteral("Willkommen bei Kwillwatch")};
}

// Decides on the first call and keeps the answer for the whole run. Any value that starts with
// "de" gives German, and then LANG comes from the table, not from the variable. An unset variable
// gives French.
const Language &language()
{
    static const Language chosen =
        qEnvironmentVariable("KW_TEST_LANGUAGE").startsWith(QLatin1String("de")) ? german()
                                                                                 : french();
    return chosen;
}

// Words of Qt's and the browser's English that a translated window must not show.
const QStringList EnglishWords = {
    QStringLiteral("Yes"),        QStringLiteral("No"),
    QStringLiteral("Cancel"),     QStringLiteral("Look in"),
    QStringLiteral("File name"),  QStringLiteral("Files of type"),
    QStringLiteral("Back"),       QStringLiteral("Forward"),
    QStringLiteral("Reload"),     QStringLiteral("Open"),
    QStringLiteral("Save page"),  QStringLiteral("View page source"),
    QStringLiteral("Save"),       QStringLiteral("Discard"),
    QStringLiteral("Don't Save"), QStringLiteral("Close without Saving")};

// Brings a caption to the form of EnglishWords: "File &name:" becomes "File name". The loop is
// needed because French puts a non-breaking space before the colon, so after the colon goes there
// is still an ending to remove. A text of colons and spaces alone ends up empty.
QString plain(QString text)
{
    text.remove(u'&');
    while (text.endsWith(u':') || text.endsWith(u' ') || text.endsWith(Nbsp))
        text.chop(1);
    return text.trimmed();
}

// Every text a person can see or hear in a window: captions, tool tips,
// accessible names, items of its boxes, headers of its views; plain, or as
// they are set.
QStringList textsOf(QWidget *window, QString (*shape)(QString) = plain)
{
    QStringList texts;
    // The emptiness test is made on the shaped text, so with plain() a caption such as ":" is
    // dropped as well.
    const auto add = [&](const QString &t) {
        if (!shape(t).isEmpty())
            texts << shape(t);
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren() gives descendants without the window itself, whose own tool tip and
    // accessible name count too.
    widgets << window;
    for (QWidget *w : widgets) {
        // Asks whether the widget would show once the window does. Parts that are hidden inside
        // the window are left out, even if the window itself is not on the screen yet.
        if (!w->isVisibleTo(window))
            continue;
        add(w->toolTip());
        add(w->accessibleName());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        // All entries are read, not just the current one, so an untranslated choice is found
        // without opening the list.
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        if (auto *h = qobject_cast<QHeaderView *>(w))
            for (int i = 0; h->model() && i < h->count(); ++i)
                add(h->model()->headerData(i, h->orientation()).toString());
    }
    // Actions are not widgets and pass no visibility test here: the text of a hidden action or of
    // a context menu that was never opened is collected too.
    for (QAction *a : window->findChildren<QAction *>()) {
        add(a->text());
        add(a->toolTip());
    }
    return texts;
}

// Compares whole texts, so "No" does not hit "Nom" or "Nouveau". It needs texts that went through
// plain(): "&Yes" or "File name:" would pass unnoticed. A text that occurs twice is reported
// twice.
QStringList englishIn(const QStringList &texts)
{
    QStringList found;
    for (const QString &t : texts)
        for (const QString &word : EnglishWords)
            if (t.compare(word, Qt::CaseInsensitive) == 0)
                found << t;
    return found;
}

// The columns of a file dialog's list that do not show whole: narrower than
// their header or their widest entry, or past the list's edge.
QString cutColumns(QFileDialog *dialog)
{
    // "treeView" is the object name inside Qt's own file dialog. If there is none, as with a
    // native dialog, the answer is a non-empty text, so the caller's check for an empty one fails.
    auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!files)
        return QStringLiteral("no file list");
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, hence the
    // call through the base class.
    const QAbstractItemView *view = files;
    QHeaderView *header = files->header();
    QStringList cut;
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        total += header->sectionSize(i);
        // With a section of 120 pixels, a header that needs 90 and an entry that needs 140, the
        // column is reported, as 120 < 140.
        if (header->sectionSize(i) <
            std::max(header->sectionSizeHint(i), view->sizeHintForColumn(i)))
            cut << header->model()->headerData(i, Qt::Horizontal).toString();
    }
    // Columns can each be wide enough and still run out of the list together. The viewport is
    // measured because it leaves out the frame and the scroll bar.
    if (total > files->viewport()->width())
        cut << QStringLiteral("past the edge");
    return cut.join(u',');
}

// Does nothing unless KW_SCREENSHOTS is set. "list.png" becomes "fr-list.png" or "de-list.png", so
// both languages can share a folder. The result of save() is not looked at: a picture that cannot
// be written fails no test.
void screenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("KW_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + u'/' + language().prefix + u'-' + name);
}

// Runs look() on the next modal dialog of the given kind, then ends it: a
// failed check inside it cannot leave the test waiting.
template <typename Dialog> struct NextDialog
{
    bool seen = false;
    // Must be set up before the click or close() that opens the dialog, as that call returns only
    // when the dialog has ended. The timer runs inside the dialog's own event loop. It writes to
    // this object, which therefore has to live until the dialog is over.
    explicit NextDialog(std::function<void(Dialog *)> look)
    {
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, look] {
            // A modal window of another kind, or one not visible yet, is left alone and looked for
            // again 20 ms later.
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            seen = true;
            // Gives the dialog time to lay itself out and paint before it is measured and grabbed.
            QTest::qWait(100);
            look(dialog);
            // Ends the dialog's event loop, so the call that opened it returns to the test. For a
            // question this is the same as Esc.
            dialog->reject();
        });
        poll->start();
    }
};

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    // The page answers later, through the event loop, and possibly after the wait has given up;
    // the shared pointer keeps the place for the answer alive until then. The optional tells "no
    // answer yet" from an answer that is itself empty.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
    // After 10 seconds without an answer this is an invalid QVariant, whose toList() is empty.
    // Callers have to check the size before they index.
    return result->value_or(QVariant());
}

// Names under .invalid are reserved never to resolve, and the update server's address is this
// machine's loopback, so the main window's test does not depend on those servers.
Config unreachable()
{
    Config c;
    c.serviceHost = c.accountsHost = QStringLiteral("stream.kwillwatch.invalid");
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.updateServerHost = QStringLiteral("127.0.0.1:9");
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    return c;
}

// The name has to stay the one that qtDialogsAreFrench() selects and that both removeQuestion
// texts quote.
WatchProfile courrier()
{
    WatchProfile p;
    p.name = QStringLiteral("Courrier");
    p.address = QStringLiteral("https://mail.example/");
    Reading r;
    r.label = QStringLiteral("Non lus");
    r.kind = ReadingKind::Title;
    // Without the C++ escapes the pattern is \((\d+)\): from "(12) Courrier" the group takes 12.
    r.expression = QStringLiteral("\\((\\d+)\\)");
    p.readings = {r};
    return p;
}

} // namespace

// Qt Test runs the slots in the order they are declared. initTestCase() creates the environment
// and the store that the dialog, browser and editor tests share; the other tests build what they
// need themselves. Each test shows a real window, compares its texts with language() or measures
// its widgets, and calls screenshot() on the way.
class TestFrench : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void qtDialogsAreFrench();
    void browserMenuIsFrench();
    void editorSpeaksFrench();
    void mainWindowShowsItsLabelsWhole();
    void startPageActionIsInView();
    void pickBarShowsItsTextsWhole();

private:
    // Declared before the store, so it is destroyed after it: the store's file lies under this
    // environment's root.
    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<ProfileStore> store;
};

void TestFrench::initTestCase()
{
    // Checks first that the catalog is in use at all. If this fails, Qt Test skips the other tests
    // instead of reporting every text as wrong.
    QCOMPARE(_(QStringLiteral("Watch profiles")), language().watchProfiles);
    env = std::make_unique<IsolatedEnvironment>();
    store = std::make_unique<ProfileStore>(env->root() + QStringLiteral("/profiles.json"));
    QString error;
    // The list needs a profile that can be selected, or there would be no removal to ask about.
    QVERIFY2(store->save({courrier()}, &error), qPrintable(error));
}

void TestFrench::cleanupTestCase()
{
    store.reset();
    env.reset();
}

void TestFrench::qtDialogsAreFrench()
{
    ProfileList list(store.get(), nullptr);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    screenshot(&list, QStringLiteral("list.png"));
    // These start empty, which is also what a good result looks like. The check of box.seen is
    // what proves that the box was read.
    QStringList english;
    QStringList buttons;
    QString question;
    {
        NextDialog<QMessageBox> box([&](QMessageBox *b) {
            question = b->text();
            // The texts are copied while the box is open, because it may no longer exist once
            // click() returns.
            for (QAbstractButton *button : b->buttons())
                buttons << plain(button->text());
            english = englishIn(textsOf(b));
            screenshot(b, QStringLiteral("remove.png"));
        });
        list.selectProfile(QStringLiteral("Courrier"));
        list.findChild<QPushButton *>(QStringLiteral("btnRemove"))->click();
        QVERIFY(box.seen);
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u',')));
    QCOMPARE(buttons, language().yesNo);
    QCOMPARE(question, language().removeQuestion);

    // The import's file dialog.
    QString cut;
    {
        // Overwrites english from the first dialog. cut keeps the last measurement, so if the
        // columns are still too narrow after 5 seconds, their names become the failure message.
        NextDialog<QFileDialog> dialog([&](QFileDialog *d) {
            english = englishIn(textsOf(d));
            // Its entries come after it shows, their dates with them.
            (void)QTest::qWaitFor([&] { return (cut = cutColumns(d)).isEmpty(); }, 5000);
            screenshot(d, QStringLiteral("import.png"));
        });
        list.findChild<QPushButton *>(QStringLiteral("btnImport"))->click();
        QVERIFY(dialog.seen);
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u',')));
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestFrench::browserMenuIsFrench()
{
    QWidget panel;
    panel.resize(500, 300);
    Browser browser(&panel, env->root() + QStringLiteral("/cache"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Made before setHtml(), so the signal cannot come before anyone listens.
    QSignalSpy loaded(browser.view(), &QWebEngineView::loadFinished);
    // The body is stretched to full height so that the click at (150, 150), below the single
    // paragraph, still lands on the page's content.
    browser.view()->setHtml(QStringLiteral("<html><body style='height:100%'><p>Bonjour</p>"
                                           "</body></html>"),
                            QUrl(QStringLiteral("https://page.example/")));
    QVERIFY(loaded.wait(LoadTimeout));
    // A real right click (xdotool), from beside the point so that the page
    // sees the pointer come.
    const QPoint point = browser.view()->mapToGlobal(QPoint(150, 150));
    // For a point at (400, 300) the pointer goes to (412, 312), (406, 306) and then (400, 300).
    // execute() gives a negative number if xdotool cannot be started, so a machine without it
    // fails here.
    for (const int offset : {12, 6, 0})
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                    QString::number(point.x() + offset),
                                    QString::number(point.y() + offset)}),
                 0);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("click"), QStringLiteral("3")}),
             0);
    QMenu *menu = nullptr;
    // The single = is meant: it keeps the menu for the lines below and is the condition at once.
    // The menu opens some time after the click, hence the wait.
    QVERIFY(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 10000));
    QStringList texts;
    // Separators have no caption to compare. The texts are taken before close(), after which the
    // menu is not touched again.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << plain(a->text());
    screenshot(menu, QStringLiteral("browser-menu.png"));
    menu->close();
    QVERIFY2(englishIn(texts).isEmpty(), qPrintable(texts.join(u',')));
    QVERIFY2(texts.contains(language().browserBack), qPrintable(texts.join(u',')));
    QVERIFY2(texts.contains(language().watchElement), qPrintable(texts.join(u',')));
}

void TestFrench::editorSpeaksFrench()
{
    ProfileEditor editor(store.get(), nullptr);
    PickedElement pick;
    pick.pageUrl = QStringLiteral("https://mail.example/inbox");
    pick.pageTitle = QStringLiteral("(3) Boîte de réception");
    // One match here and three in firstOfKind make the editor use both forms: "1 trouvé" and "3
    // trouvés".
    pick.element = {QStringLiteral("#unread"), 1, QStringLiteral("3")};
    pick.firstOfKind = {QStringLiteral("tr.unread td"), 3, QStringLiteral("Bonjour")};
    editor.applyPick(pick);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The name without its live count; plurals as the number wants them.
    QCOMPARE(editor.profile().name, QStringLiteral("Boîte de réception"));
    const auto label = [&](const char *name) {
        return editor.findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(label("lblElement"), language().elementLine);
    QCOMPARE(label("lblCount"), language().countLine);
    // PCRE2's words are its own: quoted inside a French sentence.
    editor.findChild<QLineEdit *>(QStringLiteral("edtExpression1"))->setText(QStringLiteral("(a"));
    // Chosen by index, which is the same in every language while the captions are not.
    editor.findChild<QComboBox *>(QStringLiteral("cmbKind1"))->setCurrentIndex(0);
    // "(a" has two characters and the missing bracket is noticed at its end, hence position 2 in
    // the expected text.
    QVERIFY2(editor.fault().startsWith(language().patternFault), qPrintable(editor.fault()));
    screenshot(&editor, QStringLiteral("editor.png"));
    // "(s)" would be a plural left open, as in "3 trouvé(s)", where the number should have chosen
    // the form.
    for (const QString &t : textsOf(&editor))
        QVERIFY2(!t.contains(QStringLiteral("(s)")), qPrintable(t));
    // Nothing left as written, the readings' lists neither: no text is one
    // the catalog still has a translation for.
    for (const QString &t : textsOf(&editor, [](QString text) { return text; }))
        QVERIFY2(_(t) == t, qPrintable(t));
    // Closing with the pick not saved asks first, in the language; Esc
    // there keeps the editor.
    QStringList english = {QStringLiteral("no question")};
    {
        // The placeholder in english is replaced only if a question comes up.
        NextDialog<QMessageBox> box([&](QMessageBox *b) {
            english = englishIn(textsOf(b));
            screenshot(b, QStringLiteral("save-question.png"));
        });
        editor.close();
        QVERIFY(box.seen);
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u',')));
    // Rejecting the question has to cancel the closing too, or the unsaved pick would be lost.
    QVERIFY(editor.isVisible());
}

void TestFrench::mainWindowShowsItsLabelsWhole()
{
    // An environment of its own keeps the main window's files apart from the shared store.
    // Declared before the form, it outlives it.
    IsolatedEnvironment own;
    QNetworkAccessManager network;
    TfrmMain form(unreachable(), &network);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *updates = form.findChild<QLabel *>(QStringLiteral("lblLastUpdates"));
    QCOMPARE(updates->text(), language().lastUpdates);
    // Longer words must neither shrink a widget below its size hint nor push it over the edge.
    // geometry() is relative to the parent, so the second check suits only widgets placed directly
    // on the central widget.
    for (const char *name : {"lblLastUpdates", "lblInterval", "chkRefresh", "bbtnNavigateRoot"}) {
        auto *w = form.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w->width() >= w->sizeHint().width(), name);
        QVERIFY2(form.centralWidget()->rect().contains(w->geometry()), name);
    }
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("bbtnNavigateRoot"))->text(),
             language().goToStream);
    // The menu names the program as the window does.
    const QString program = form.windowTitle().section(u' ', 0, 0);
    QCOMPARE(form.desktopIntegration()->hideItem()->text(), language().hideItem.arg(program));
    QCOMPARE(form.desktopIntegration()->showItem()->text(), language().showItem.arg(program));
    screenshot(&form, QStringLiteral("main.png"));
    QMenu *tray = form.desktopIntegration()->trayMenu();
    // The menu is never opened here, so the signal is sent by hand for whatever prepares the menu
    // on it. adjustSize() then gives it its full size for the picture.
    emit tray->aboutToShow();
    tray->adjustSize();
    screenshot(tray, QStringLiteral("tray-menu.png"));
}

void TestFrench::startPageActionIsInView()
{
    // The browser's panel at the window's designed size.
    QWebEngineView view;
    view.resize(503, 316);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(StartPageHtml(), StartPageUrl());
    QVERIFY(loaded.wait(LoadTimeout));
    QCOMPARE(view.title(), language().welcome);
    // The rectangle is measured from the top of the visible area. With a height of 316, an element
    // from 250 to 290 is in view, and one that ends at 330 would need scrolling.
    const QVariantList box =
        evaluate(view.page(),
                 QStringLiteral("(function () { var r = document.getElementById('watch-a-page')"
                                ".getBoundingClientRect(); return [r.top, r.bottom, "
                                "window.innerHeight]; })()"))
            .toList();
    // Stops the test before box is indexed, as the list is empty if the script gave no answer.
    QCOMPARE(box.size(), 3);
    QVERIFY2(box[0].toDouble() >= 0 && box[1].toDouble() <= box[2].toDouble(),
             qPrintable(QStringLiteral("%1..%2 of %3")
                            .arg(box[0].toDouble())
                            .arg(box[1].toDouble())
                            .arg(box[2].toDouble())));
    screenshot(&view, QStringLiteral("start-page.png"));
}

// What of a bar's texts does not show: a label or button narrower than its
// text (for a wrapped label: lower), or not inside the bar.
QStringList cutTexts(QWidget *bar)
{
    QStringList cut;
    for (QWidget *w : bar->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(bar))
            continue;
        QString text;
        bool whole = true;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            // A wrapped label can be narrow and still show everything, so its height decides: if
            // its text needs 48 pixels at the present width and it has 32, a line is cut.
            whole = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                  : l->width() >= l->sizeHint().width();
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            text = b->text();
            whole = b->width() >= b->sizeHint().width();
        } else {
            // Widgets without a caption of these two kinds, such as frames, are not judged.
            continue;
        }
        // geometry() is relative to the parent, so this expects the labels and buttons to lie
        // directly on the bar.
        if (!whole || !bar->rect().contains(w->geometry()))
            cut << text;
    }
    return cut;
}

void TestFrench::pickBarShowsItsTextsWhole()
{
    // The browser's panel at the window's designed size.
    QWidget view;
    view.resize(503, 316);
    // The overlay gets a plain widget to lie on; neither a page nor the web engine takes part in
    // this test.
    PickOverlay overlay(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PickedElement pick;
    pick.element = {QStringLiteral("div.title > span"), 1, QStringLiteral("Stream")};
    overlay.offer(pick);
    QVERIFY(overlay.bar()->isVisible());
    // The sizes are final only once the bar is laid out and shown, so the measuring waits for
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(overlay.bar()));
    screenshot(&view, QStringLiteral("pick-bar.png"));
    for (const QString &t : textsOf(overlay.bar()))
        QVERIFY2(!t.contains(QStringLiteral("(s)")), qPrintable(t));
    const QStringList cut = cutTexts(overlay.bar());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'|')));
    // cutTexts() compares the texts with the bar alone. A bar wider than the view would pass it
    // and still be cut at the view's edge.
    QVERIFY(view.rect().contains(overlay.bar()->geometry()));
}

// The order matters: LANG has to be set before InitTranslation() and Qt read it, and the browser
// engine is prepared before the application object exists.
int main(int argc, char *argv[])
{
    // As a French (or German) desktop starts it.
    qputenv("LANG", language().code.toUtf8());
    InitTranslation();
    kwillwatch::PrepareBrowserEngine();
    kw::Application app(argc, argv);
    kw::Application::setTitle(QStringLiteral("Kwillwatch"));
    // The tests close one window after another; without this, closing the last one would ask the
    // application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after the application, so that whatever the test object still holds is destroyed
    // first.
    TestFrench tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_french.moc"
