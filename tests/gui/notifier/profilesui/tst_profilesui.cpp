// The windows "Watch profiles" and "Watch profile" on a notifier window that
// watches the simulator, in the real browser engine. KW_SCREENSHOTS=<folder>
// saves pictures of both windows there.
#include "notifier/desktop/singleinstance.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/profilesui/watchlistmodel.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>

#include <memory>

using namespace kwillwatch;

namespace {
// In milliseconds, and an upper bound: the waits that use it end as soon as their condition holds,
// so the long value costs time only when something fails.
constexpr int LoadTimeout = 30000;

// Finds a control at any depth below parent by its object name. A missing name ends the whole run
// through qFatal, so callers use the result without a null check. The object names are therefore
// part of what these tests rely on: renaming a control in the window stops the run here.
template <typename T> T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// What a row of the list shows in a column.
QString cell(const ProfileList *list, int row, int column)
{
    // data() without an argument asks for the display role. Row 0 is the built-in stream, so the
    // store's profile i stands in row i + 1; the row numbers in the tests below all count that
    // way.
    return list->model()->index(row, column).data().toString();
}

// An index that has no check state gives an invalid variant, which toInt() turns into 0, the value
// of Qt::Unchecked. So this cannot tell an unticked row from one without a box; the stream's row
// is tested by its flags instead.
Qt::CheckState boxOf(const ProfileList *list, int row)
{
    return Qt::CheckState(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
}

// The user clicks a row's box.
void tick(ProfileList *list, int row, Qt::CheckState state)
{
    // Goes through the model's setData, as an item view's delegate does, so the store is asked to
    // save. The returned bool is dropped: whether the change was taken has to be read back with
    // boxOf or from the file.
    list->model()->setData(list->model()->index(row, 0), state, Qt::CheckStateRole);
}

// Sets the three fields that say what is read. The alert rule, limit, text and absent value keep
// the defaults of Reading, so a test that depends on one of those has to set it itself.
Reading reading(const QString &label, ReadingKind kind, const QString &expression)
{
    Reading r;
    r.label = label;
    r.kind = kind;
    r.expression = expression;
    return r;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The QFile closes when it goes out of scope, so the bytes are written
// out by the time this returns and a load straight after it reads them. A failed QVERIFY leaves
// this helper only: the test is marked as failed, but its next line still runs.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A message box as the test found it.
struct SeenBox
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // The format of the label inside the box that draws the text, kept apart from the box's own
    // setting because the label's is what decides whether markup is rendered. It stays AutoText
    // when no such label is found.
    Qt::TextFormat labelFormat = Qt::AutoText;
    // The size the box asks for. Markup rendered as a large image would show here as a huge box.
    QSize size;
    QString checkBox; // the box's check box, when it has one
    // The state in which the box was offered, taken before answerBoxes ticks it, so a test can
    // check the default.
    bool checked = false;
};

// Answers the next message boxes in turn, pressing the buttons given (by
// their text), and records each; a box without such a button is refused.
// With tick, a box's check box is ticked first.
std::shared_ptr<QList<SeenBox>> answerBoxes(const QStringList &buttons, bool tick = false)
{
    // Shared by the caller and the timer's lambda: the list stays alive whichever of the two lets
    // go of it last.
    auto seen = std::make_shared<QList<SeenBox>>();
    // A message box run with exec() blocks the code that opened it, so the answer has to come from
    // a timer that fires inside the box's own event loop. For the same reason answerBoxes is
    // called before the click that opens the box.
    auto *poll = new QTimer;
    poll->setInterval(50);
    // The box answered last. It can still be the active modal widget at a later tick, and without
    // this it would be recorded and answered twice. A QPointer turns null when the box is
    // destroyed, so a new box at the same address is not taken for the old one.
    auto last = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == *last)
            return;
        *last = box;
        // Everything is copied before a button is pressed, because the box may be gone once it has
        // been answered.
        SeenBox s;
        s.text = box->text();
        s.format = box->textFormat();
        // The object name Qt itself gives to the text label of a QMessageBox.
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            s.labelFormat = label->textFormat();
        s.size = box->sizeHint();
        if (QCheckBox *check = box->checkBox()) {
            s.checkBox = check->text();
            s.checked = check->isChecked();
            if (tick)
                check->setChecked(true);
        }
        // The count before the append is this box's place in the list: the first box takes
        // buttons[0], the second buttons[1]. Past the end value() gives an empty string instead of
        // failing.
        const QString wanted = buttons.value(seen->size());
        seen->append(s);
        QAbstractButton *press = nullptr;
        // Compared with the mnemonic included, so callers pass "&Yes" and not "Yes".
        for (QAbstractButton *b : box->buttons())
            if (b->text() == wanted)
                press = b;
        // A box without the wanted button is rejected rather than left open; otherwise its event
        // loop would go on and the test would hang. The caller still finds the box in the list.
        if (press)
            press->click();
        else
            box->reject();
        // deleteLater and not delete, because this runs inside the timer's own slot.
        if (seen->size() >= buttons.size())
            poll->deleteLater();
    });
    poll->start();
    // The timer to be deleted is also the receiver, so nothing happens here if the last expected
    // box has already ended it.
    QTimer::singleShot(30000, poll, &QObject::deleteLater); // nobody asked: give up
    return seen;
}

// Presses Esc in the next modal dialog; a dialog that does not end on it is
// ended all the same and reported.
struct EscapeNextDialog
{
    // swallowed means that the box was still visible after Esc and had to be ended by force. The
    // timer's slot writes to these members through this, so the object must stay where it is and
    // stay alive until a dialog has been met.
    bool seen = false, swallowed = false;
    QString text;
    EscapeNextDialog()
    {
        // Polls from inside the dialog's event loop, as answerBoxes does; the object is therefore
        // made before the click that opens the dialog.
        auto *poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // One dialog only: the timer is given up before the key is sent.
            poll->deleteLater();
            seen = true;
            text = box->text();
            QTest::keyClick(box, Qt::Key_Escape);
            // Looks again after the events of the key press have had their turn. The box is the
            // context object, so if Esc ended it and it was destroyed, this lambda is dropped and
            // swallowed stays false.
            QTimer::singleShot(0, box, [this, box] {
                if (box->isVisible()) {
                    swallowed = true;
                    // Ends the dialog so that the blocked click returns; the test then fails on
                    // swallowed instead of hanging.
                    box->done(QMessageBox::No);
                }
            });
        });
        poll->start();
    }
};

// A pick on the simulator's inbox with three candidates, each a selector, its number of matches
// and its value. The three selectors differ on purpose: a reading built from the wrong candidate
// shows in its expression. With this pick the element gives "#unread", the first of its kind "tr
// td:nth-child(2)", and the count "tr.unread td:nth-child(2)".
PickedElement badgePick(const QString &pageUrl)
{
    PickedElement pick;
    pick.pageUrl = pageUrl;
    pick.pageTitle = QStringLiteral("(3) Inbox");
    pick.element = {QStringLiteral("#unread"), 1, QStringLiteral("3")};
    // The newest row of every row; how many: the unread ones.
    pick.firstOfKind = {QStringLiteral("tr td:nth-child(2)"), 5,
                        QStringLiteral("Your order has shipped")};
    // Separate from firstOfKind because the two questions need different rows: 5 rows match the
    // general selector, but only the 3 unread ones are to be counted.
    pick.counted = {QStringLiteral("tr.unread td:nth-child(2)"), 3,
                    QStringLiteral("Your order has shipped")};
    return pick;
}
} // namespace

// One window, one simulator and one network manager serve all the tests. Qt Test runs the slots in
// the order of this declaration, not that of the definitions below, and calls init() before each
// test and before each data row. init() takes away profiles, editors and the changed page settings
// it lists; whatever else a test alters in the window or the simulator it has to put back itself,
// as closingTheWindowAsksForChangedEditors and changesAreAnnounced do.
class TestProfilesUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void listOpensFromAnotherStart();
    void openShowsTheProfilesPageInTheWindow();
    void profileAddedFromThePageIsTestedSavedAndWatched();
    void pickFillsAReading_data();
    void pickFillsAReading();
    void pickedValueChoosesTheCondition_data();
    void pickedValueChoosesTheCondition();
    void importIsTakenWholeOrNotAtAll_data();
    void importIsTakenWholeOrNotAtAll();
    void everyControlHasANameAndARole();
    void pageAndFileTextIsShownAsPlainText_data();
    void pageAndFileTextIsShownAsPlainText();
    void brokenHandEditIsKeptWhenABoxIsTicked();
    void fiveThousandProfilesFillTheList();

    void addWhileEditingKeepsBothProfiles();
    void closingAChangedEditorAsks_data();
    void closingAChangedEditorAsks();
    void closingTheWindowAsksForChangedEditors_data();
    void closingTheWindowAsksForChangedEditors();
    void faultNamesTheField_data();
    void faultNamesTheField();
    void conditionsInTheEditor();
    void testCountsDownAndEndsWhenAllIsRead();
    void keyboardAsInAnyDialog();
    void removalAsksWhetherTheHistoryGoes();
    void changesAreAnnounced();
    void editorFitsASmallScreen();

private:
    // True only if a load ended in time and the browser then stands on the wanted address.
    bool loadInWindow(const QUrl &url);
    void saveProfiles(const QList<WatchProfile> &profiles);
    WatchProfile inbox() const;
    void screenshot(QWidget *window, const QString &name);

    // Created in this order and released in the reverse one. The form holds a plain pointer to the
    // network manager and watches the simulator, so both have to outlive it.
    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<TfrmMain> form;
};

void TestProfilesUi::initTestCase()
{
    // The order matters: the environment comes before anything else is started, and the form needs
    // the running simulator for its configuration and the network manager for its requests.
    env = std::make_unique<IsolatedEnvironment>();
    sim = std::make_unique<SimulatorProcess>();
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
    network = std::make_unique<QNetworkAccessManager>();
    form = std::make_unique<TfrmMain>(StreamConfig(*sim), network.get());
    // A saved profile is checked at once.
    form->profileWatcher()->setFirstCheckDelay(0);
    form->show();
    // Tests that look for the end of a page load begin from here, so the window is first given
    // time to reach the stream's page. Otherwise the load of the start could be mistaken for the
    // one a test asked for.
    QTRY_COMPARE_WITH_TIMEOUT(form->streamWatcher()->browser()->url(),
                              form->configuration().StreamPageUrl(), LoadTimeout);
}

// Puts the shared state back before each test and data row. The page shows 3 unread messages
// again, since tests set 4 and 6, and the expected texts such as "Unread: 3" depend on it.
void TestProfilesUi::init()
{
    QVERIFY(sim->control({{"unread", "3"}, {"inboxlate", "0"}, {"pagefault", "same"}}));
    // Editors a test left open are closed first, with their changes dropped: a leftover one would
    // be returned by profileEditor() and taken for the editor of the next test.
    for (ProfileEditor *open : form->profileEditors())
        closeDiscarding(open);
    // The form may give up an editor only once the event loop has run, so this polls instead of
    // asking once.
    QTRY_VERIFY(!form->profileEditor());
    saveProfiles({});
}

void TestProfilesUi::cleanupTestCase()
{
    // The reverse of the order of creation, written out so that the window ends while the network
    // manager and the simulator it uses still exist.
    form.reset();
    network.reset();
    sim.reset();
    env.reset();
}

// Loads a page in the window's own browser, the one from which a new editor takes its address and
// title.
bool TestProfilesUi::loadInWindow(const QUrl &url)
{
    Browser *browser = form->streamWatcher()->browser();
    // Connected before loadUrl, so a load that ends quickly is not missed.
    QSignalSpy loads(browser, &Browser::loadEnd);
    browser->loadUrl(url.toString());
    // The prefix test accepts an address to which something was added at the end, but not a page
    // that led elsewhere. On a timeout the address is not looked at.
    return QTest::qWaitFor([&] { return !loads.isEmpty(); }, LoadTimeout) &&
           browser->url().startsWith(url.toString());
}

// Saves through the running program's store and not by writing the file, so the watcher and an
// open list follow the change. An empty list removes all profiles. As in writeFile, a failure
// marks the test but does not end the caller.
void TestProfilesUi::saveProfiles(const QList<WatchProfile> &profiles)
{
    QString error;
    QVERIFY2(form->profileStore()->save(profiles, &error), qPrintable(error));
}

// The profile most tests start from: one reading, taken from the page's title. For the title "(3)
// Inbox" the pattern matches "(3)" and its group gives "3". The interval is left at its default,
// which the tests know as 15.
WatchProfile TestProfilesUi::inbox() const
{
    WatchProfile p;
    p.name = QStringLiteral("Inbox");
    p.address = sim->inboxUrl().toString();
    // No waiting for late content; with a longer wait the checks of this profile could take that
    // much longer.
    p.wait = 0;
    p.readings = {
        reading(QStringLiteral("Unread"), ReadingKind::Title, QStringLiteral("\\((\\d+)\\)"))};
    return p;
}

// Does nothing unless KW_SCREENSHOTS is set, so callers need no test of their own. With it set, a
// picture that cannot be written fails the test.
void TestProfilesUi::screenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("KW_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(window->grab().save(folder + u'/' + name));
}

void TestProfilesUi::listOpensFromAnotherStart()
{
    // A list already open would make the check for a visible one below pass without the second
    // start having done anything.
    if (form->profileList())
        form->profileList()->close();
    // The socket as the program's main() serves it.
    SingleInstance instance;
    // This process has to be the first instance; otherwise the program started below would have
    // nobody to hand its request to. The local object also ends the connection when the test
    // returns.
    QCOMPARE(instance.claim(), SingleInstance::First);
    connect(&instance, &SingleInstance::profilesRequested, form.get(), &TfrmMain::openProfiles);
    QProcess second;
    // The output of the second process goes to the log of this test, where it explains a bad exit
    // code.
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(builtProgram(QStringLiteral("Kwillwatch")), {QStringLiteral("--profiles")});
    // waitForFinished runs no event loop here, so a request that needs one is served in the
    // QTRY_VERIFY further down. The second start must end by itself with code 0 instead of opening
    // a window of its own.
    QVERIFY(second.waitForFinished(LoadTimeout));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY(form->profileList() && form->profileList()->isVisible());
    QCOMPARE(form->profileList()->windowTitle(), QStringLiteral("Watch profiles"));
    // The stream first, read-only.
    const QModelIndex stream = form->profileList()->model()->index(0, 0);
    QCOMPARE(stream.data().toString(), QStringLiteral("Stream (built in)"));
    QVERIFY(!(stream.flags() & Qt::ItemIsUserCheckable));

    // The tray menu's item opens the same window.
    form->profileList()->close();
    // Closed and opened again, so that the visible list at the end can only come from the menu
    // item. The item is looked up in the tray menu too, because triggering an action proves
    // nothing about its being in the menu.
    QAction *item = form->desktopIntegration()->profilesItem();
    QCOMPARE(item->objectName(), QStringLiteral("miProfiles"));
    QVERIFY(form->desktopIntegration()->trayMenu()->actions().contains(item));
    item->trigger();
    QVERIFY(form->profileList()->isVisible());
}

void TestProfilesUi::openShowsTheProfilesPageInTheWindow()
{
    // A selector the browser refuses: the rule is wrong, not the page.
    WatchProfile broken = inbox();
    broken.name = QStringLiteral("Broken");
    broken.readings = {reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr["))};
    // A pattern whose search would not end in any sensible time.
    WatchProfile costly = inbox();
    // The group repeats something that can itself repeat, so the same text can be split up in a
    // vast number of ways. As the text never goes on with "<zx", a backtracking search would try
    // them all. The expected answer is a status, and the other two profiles get theirs as well.
    costly.name = QStringLiteral("Costly");
    costly.readings = {
        reading(QStringLiteral("Rows"), ReadingKind::Source, QStringLiteral("(.*)*<zx"))};
    // The spy comes before the save: with a first delay of 0 the checks follow as soon as events
    // are handled.
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    saveProfiles({inbox(), broken, costly});
    form->openProfiles();
    ProfileList *list = form->profileList();
    // The stream and the three profiles.
    QCOMPARE(list->model()->rowCount(), 4);
    // Read before this test lets the event loop run again, so the row still shows the state before
    // any check.
    QCOMPARE(list->statusOf(QStringLiteral("Broken")), QStringLiteral("Not checked yet"));
    // All checked at once after the save, their rows following.
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 3, LoadTimeout);
    QCOMPARE(list->statusOf(QStringLiteral("Inbox")), QStringLiteral("OK"));
    QCOMPARE(list->statusOf(QStringLiteral("Broken")), QStringLiteral("Rule invalid"));
    QCOMPARE(list->statusOf(QStringLiteral("Costly")), QStringLiteral("Rule too costly"));
    // The row's box is the profile's "enabled", in the file.
    tick(list, 2, Qt::Unchecked);
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.value(1).enabled, false);
    // Remove asks first.
    bool answer = false;
    // Takes the place of the message box. The lambda holds answer by reference, so changing the
    // variable below changes the reply to the next click.
    list->setConfirm([&](const QString &) { return answer; });
    list->selectProfile(QStringLiteral("Broken"));
    child<QPushButton>(list, "btnRemove")->click();
    QCOMPARE(form->profileStore()->profiles().size(), 3);
    answer = true;
    // The same click with the answer yes: two profiles stay in the file, three rows with the
    // stream in the list.
    child<QPushButton>(list, "btnRemove")->click();
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.size(), 2);
    QCOMPARE(list->model()->rowCount(), 3);
    // Hidden so that the button also has to bring the window back, not just load the page.
    form->hide();
    // The Open buttons are widgets set on the cells of their column, not painted items, so the
    // button is fetched by index. Row 1 is still Inbox, as the profile removed came after it.
    auto *open = qobject_cast<QPushButton *>(
        list->table()->indexWidget(list->model()->index(1, WatchListModel::OpenColumn)));
    QVERIFY(open);
    QSignalSpy loads(form->streamWatcher()->browser(), &Browser::loadEnd);
    open->click();
    QVERIFY(form->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), LoadTimeout);
    QVERIFY(form->streamWatcher()->browser()->url().startsWith(sim->inboxUrl().toString()));
}

// Follows one profile through its whole life: proposed from the page, mended, tested, saved,
// checked, tested again and checked once more. The steps build on each other: the unread number
// goes from 3 to 4 to 6, and each number expected below tells which read of the page it came from.
void TestProfilesUi::profileAddedFromThePageIsTestedSavedAndWatched()
{
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfiles();
    ProfileList *list = form->profileList();
    child<QPushButton>(list, "btnAdd")->click();
    ProfileEditor *editor = form->profileEditor();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->windowTitle(), QStringLiteral("New watch profile"));
    // Filled in from the window's page: its address and the title's number.
    WatchProfile p = editor->profile();
    QCOMPARE(p.address, sim->inboxUrl().toString());
    QCOMPARE(p.name, QStringLiteral("Inbox"));
    QCOMPARE(p.readings.size(), 1);
    QCOMPARE(p.readings[0].kind, ReadingKind::Title);
    QCOMPARE(p.readings[0].expression, QStringLiteral("\\((\\d+)\\)"));
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));

    // A pattern that does not compile: in red, PCRE2's words, no Save.
    auto *expression1 = child<QLineEdit>(editor, "edtExpression1");
    // The backslash before the last bracket makes it a literal character, so the group stays open.
    // The pattern has 8 characters and the fault is noticed at its end, hence offset 8.
    expression1->setText(QStringLiteral("\\((\\d+\\)"));
    QVERIFY2(!child<QPushButton>(editor, "btnSave")->isEnabled(), qPrintable(editor->fault()));
    QCOMPARE(
        child<QLabel>(editor, "lblError1")->text(),
        QStringLiteral("the pattern does not compile: missing closing parenthesis at offset 8"));
    QVERIFY(!expression1->styleSheet().isEmpty());
    expression1->setText(QStringLiteral("\\((\\d+)\\)"));
    QVERIFY(child<QPushButton>(editor, "btnSave")->isEnabled());

    // A second reading with a selector the browser refuses.
    child<QGroupBox>(editor, "grpReading2")->setChecked(true);
    child<QLineEdit>(editor, "edtLabel2")->setText(QStringLiteral("Badge"));
    // Item 1 reads the text of the element a selector finds: "#unread" gives "4" below with 1
    // matching, where a count would give 1.
    child<QComboBox>(editor, "cmbKind2")->setCurrentIndex(1);
    child<QLineEdit>(editor, "edtExpression2")->setText(QStringLiteral("div["));
    // The page changes after the editor was filled in, so the "4" below shows that Test reads the
    // page anew and does not repeat what the editor already knew.
    QVERIFY(sim->setUnread(4));
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
    QCOMPARE(editor->resultText(0), QStringLiteral("Now: \"4\""));
    // One reading with a bad selector does not spoil the other: the title's answer stands beside
    // the message.
    QCOMPARE(editor->resultText(1), QStringLiteral("'div[' is not a valid selector"));
    child<QLineEdit>(editor, "edtExpression2")->setText(QStringLiteral("#unread"));
    // The wait that follows asks only for a text that is not empty, so it relies on the message
    // about "div[" being gone once the expression was changed and Test pressed.
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(1).isEmpty(), LoadTimeout);
    QCOMPARE(editor->resultText(1), QStringLiteral("Now: \"4\" (1 matching)"));
    QVERIFY(!form->profileWatcher()->state(QStringLiteral("Inbox"))); // nothing kept

    // Saved: in the file, and checked by the running watch at once.
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    child<QPushButton>(editor, "btnSave")->click();
    // A successful save closes the editor, and the form then has none.
    QTRY_VERIFY(!form->profileEditor());
    const ProfilesParse file = LoadProfiles(form->ProfilesFileName());
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(file.profiles.size(), 1);
    QCOMPARE(file.profiles[0].readings.size(), 2);
    QCOMPARE(file.profiles[0].readings[1].expression, QStringLiteral("#unread"));
    // Looks for a signal whose one argument is this name, so checks of something else do not
    // count.
    QTRY_VERIFY_WITH_TIMEOUT(checks.contains(QVariantList{QStringLiteral("Inbox")}), LoadTimeout);
    QCOMPARE(list->statusOf(QStringLiteral("Inbox")), QStringLiteral("OK"));
    // Column 2 holds the last values, every reading in the order of the profile.
    QCOMPARE(cell(list, 1, 2), QStringLiteral("Title: 4; Badge: 4"));

    // A test of the saved profile leaves its baseline alone: the check after
    // it still sees the change.
    QVERIFY(sim->setUnread(6));
    form->editProfile(file.profiles[0], QStringLiteral("Inbox"));
    child<QPushButton>(form->profileEditor(), "btnTest")->click();
    QTRY_COMPARE_WITH_TIMEOUT(form->profileEditor()->resultText(0), QStringLiteral("Now: \"6\""),
                              LoadTimeout);
    // The value kept for the first reading, after the test above has read "6". value(0) avoids an
    // index out of range if nothing were kept.
    QCOMPARE(form->profileWatcher()->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("4")));
    QSignalSpy balloons(child<TrayIcon>(form.get(), "trycnNotify"), &TrayIcon::balloonShown);
    list->selectProfile(QStringLiteral("Inbox"));
    // Now a real check: it compares 6 with the kept 4, and the balloon and the row follow from
    // that.
    child<QPushButton>(list, "btnCheck")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!balloons.isEmpty(), LoadTimeout);
    QCOMPARE(balloons.last().at(0).toString(), QStringLiteral("Kwillwatch: Inbox"));
    // One notification names every reading that changed.
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Title: 6; Badge: 6"));
    QTRY_COMPARE(cell(list, 1, 2), QStringLiteral("Title: 6; Badge: 6"));
}

// One row for each radio button of the editor, with the reading it has to produce from badgePick.
// The first of its kind is a message's subject, not a number, so it alerts on any change; the
// badge and the count alert when they rise.
void TestProfilesUi::pickFillsAReading_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("number"); // alerts when it rises, reads 0 when absent
    QTest::newRow("this element") << "rdoElement" << int(ReadingKind::Text) << "#unread"
                                  << "Value" << true;
    QTest::newRow("the first of its kind")
        << "rdoFirstOfKind" << int(ReadingKind::Text) << "tr td:nth-child(2)"
        << "Value" << false;
    QTest::newRow("how many of its kind")
        << "rdoCount" << int(ReadingKind::Count) << "tr.unread td:nth-child(2)"
        << "Count" << true;
}

// Values on both sides of the line between a count and other text. Brackets, a plus sign, a
// thousands separator and a word beside the number still leave a count; a time, a date and a price
// have digits too but are not counts.
void TestProfilesUi::pickedValueChoosesTheCondition_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("number"); // alerts when it rises, reads 0 when absent
    QTest::newRow("a badge") << "3" << true;
    QTest::newRow("in brackets") << "(12)" << true;
    QTest::newRow("capped") << "99+" << true;
    QTest::newRow("grouped, with a word") << "1,234 unread" << true;
    QTest::newRow("a time") << "08:59" << false;
    QTest::newRow("a date") << "2026-12-18" << false;
    QTest::newRow("a price") << "38.50 €" << false;
    QTest::newRow("a text") << "Your order has shipped" << false;
}

void TestProfilesUi::pickedValueChoosesTheCondition()
{
    QFETCH(QString, value);
    QFETCH(bool, number);
    ProfileEditor editor(form->profileStore(), nullptr);
    PickedElement pick = badgePick(sim->inboxUrl().toString());
    // Only the element's value is replaced. It is the candidate the editor chooses without being
    // told, so this value decides the condition.
    pick.element.value = value;
    editor.applyPick(pick);
    const Reading r = editor.profile().readings.value(0);
    // Read as numbers, 09:05 and 09:40 are both 9: a time that "rises"
    // would miss the second post.
    QCOMPARE(r.alert, number ? AlertRule::Up : AlertRule::Changes);
    QCOMPARE(r.absent, number ? AbsentValue::Zero : AbsentValue::Nothing);
}

// Opens an editor from a pick, chooses a candidate by its radio button and reads the resulting
// profile. Then a second pick has to overwrite that reading instead of adding one.
void TestProfilesUi::pickFillsAReading()
{
    QFETCH(QString, choice);
    QFETCH(int, kind);
    QFETCH(QString, expression);
    QFETCH(QString, label);
    QFETCH(bool, number);
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfileEditor(badgePick(sim->inboxUrl().toString()));
    ProfileEditor *editor = form->profileEditor();
    QVERIFY(editor);
    // The offered selectors with their counts and values.
    QCOMPARE(child<QLabel>(editor, "lblElement")->text(),
             QStringLiteral("#unread (1 matching): \"3\""));
    QCOMPARE(child<QLabel>(editor, "lblCount")->text(),
             QStringLiteral("tr.unread td:nth-child(2) (3 matching)"));
    // The column "choice" holds the object name of the radio button. Checking it from code
    // rewrites the reading as a click would.
    child<QRadioButton>(editor, qPrintable(choice))->setChecked(true);
    // The picked reading alone: no reading of the title beside it.
    const WatchProfile p = editor->profile();
    QCOMPARE(p.readings.size(), 1);
    QCOMPARE(int(p.readings[0].kind), kind);
    QCOMPARE(p.readings[0].expression, expression);
    QCOMPARE(p.readings[0].label, label);
    QCOMPARE(p.readings[0].alert, number ? AlertRule::Up : AlertRule::Changes);
    QCOMPARE(p.readings[0].absent, number ? AbsentValue::Zero : AbsentValue::Nothing);
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));
    // Another pick takes the same reading's place.
    editor->applyPick(badgePick(sim->inboxUrl().toString()));
    QCOMPARE(editor->profile().readings.size(), 1);
    QCOMPARE(editor->profile().readings[0].expression, QStringLiteral("#unread"));
    // Needed for the picture alone: the page is tested first so that the editor shows an answer,
    // and the short wait lets the new size take effect.
    if (choice == QLatin1String("rdoElement") && qEnvironmentVariableIsSet("KW_SCREENSHOTS")) {
        child<QPushButton>(editor, "btnTest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
        editor->resize(editor->sizeHint().expandedTo(QSize(640, 0)));
        QTest::qWait(200);
        screenshot(editor, QStringLiteral("profile-editor.png"));
    }
}

// An empty message marks a file that can be imported, an empty inboxAddress one that must leave
// the stored profiles as they were. The test derives from these two whether a question or a
// message is expected.
void TestProfilesUi::importIsTakenWholeOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("names"); // the profiles afterwards
    QTest::addColumn<QString>("inboxAddress");
    // Read from the file, the last pattern is \\d+ and JSON turns that into \d+. "Orders" comes
    // before "Inbox" here on purpose: the result has Inbox first, since a profile of the same name
    // is replaced where it stands and a new one is added after it.
    const QByteArray good = "{\"format\": 1, \"profiles\": ["
                            "{\"name\": \"Orders\", \"address\": \"https://o.example/\", "
                            "\"readings\": [{\"label\": \"S\", \"kind\": \"text\", \"expression\": "
                            "\"#status\"}]},"
                            "{\"name\": \"Inbox\", \"address\": \"https://mail.example/\", "
                            "\"readings\": [{\"label\": \"U\", \"kind\": \"title\", "
                            "\"expression\": \"\\\\d+\"}]}]}";
    QByteArray broken = good;
    // Makes the pattern (\d+ with its group left open: 4 characters, hence offset 4 in the
    // message. The first profile of the file stays correct, which shows that it is not imported on
    // its own.
    broken.replace("\\\\d+", "(\\\\d+");
    QTest::newRow("merged by name after asking")
        << good << true << QString() << QStringList{"Inbox", "Orders"}
        << QStringLiteral("https://mail.example/");
    QTest::newRow("declined") << good << false << QString() << QStringList{"Inbox"} << QString();
    QTest::newRow("one wrong profile")
        << broken << true
        << "import.json: profile 2 (Inbox), reading 1: the pattern does not compile: missing "
           "closing parenthesis at offset 4"
        << QStringList{"Inbox"} << QString();
    // The text is 13 characters long and ends where another member should follow, hence offset 13.
    QTest::newRow("not JSON") << QByteArray("{\"format\": 1,") << true
                              << "import.json: this is not JSON: unterminated object at offset 13"
                              << QStringList{"Inbox"} << QString();
}

void TestProfilesUi::importIsTakenWholeOrNotAtAll()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, names);
    QFETCH(QString, inboxAddress);
    saveProfiles({inbox()});
    // The bytes of the file, so that a refused or declined import can be shown to have written
    // nothing, not even the same profiles in another form.
    const QByteArray before = readFile(form->ProfilesFileName());
    form->openProfiles();
    ProfileList *list = form->profileList();
    QStringList asked, told;
    list->setConfirm([&](const QString &q) {
        asked << q;
        return answer;
    });
    list->setInform([&](const QString &t) { told << t; });
    const QString path = env->root() + QStringLiteral("/import.json");
    writeFile(path, content);
    // True only when the file is correct and the user agrees.
    QCOMPARE(list->importFrom(path), message.isEmpty() && answer);
    QCOMPARE(told, message.isEmpty() ? QStringList{} : QStringList{message});
    // A faulty file is refused before anything is asked; a correct one asks exactly once, since
    // Inbox is in both.
    QCOMPARE(asked.size(), message.isEmpty() ? 1 : 0);
    if (!asked.isEmpty())
        QVERIFY2(asked[0].contains(QStringLiteral("same name: Inbox")), qPrintable(asked[0]));
    QStringList now;
    for (const WatchProfile &p : form->profileStore()->profiles())
        now << p.name;
    QCOMPARE(now, names);
    // The address tells whether the imported Inbox took the place of the stored one; where nothing
    // was imported, the file has to be byte for byte the same.
    if (inboxAddress.isEmpty())
        QCOMPARE(readFile(form->ProfilesFileName()), before);
    else
        QCOMPARE(form->profileStore()->profiles()[0].address, inboxAddress);
    QCOMPARE(list->model()->rowCount(), names.size() + 1);

    // What is exported imports as the same profiles.
    const QString out = env->root() + QStringLiteral("/export.json");
    // Runs for the refused rows too; there the export holds just the one profile from the start.
    QVERIFY(list->exportTo(out));
    const ProfilesParse back = ParseProfiles(readFile(out));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.profiles, form->profileStore()->profiles());
}

// Walks the accessible objects of both windows, as a screen reader would, and then checks how a
// row of the list is read out. The windows are filled first: a check for the profile's row, a
// refresh for the stream's, a pick for the editor.
void TestProfilesUi::everyControlHasANameAndARole()
{
    saveProfiles({inbox()});
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    form->profileWatcher()->checkNow(QStringLiteral("Inbox"));
    QTRY_VERIFY_WITH_TIMEOUT(!checks.isEmpty(), LoadTimeout);
    form->openProfiles();
    form->openProfileEditor(badgePick(sim->inboxUrl().toString()));
    ProfileList *list = form->profileList();
    ProfileEditor *editor = form->profileEditor();
    // The stream's row follows the stream's analyses.
    QSignalSpy analysed(form->streamWatcher(), &StreamWatcher::pageAnalysed);
    form->streamWatcher()->RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(!analysed.isEmpty(), LoadTimeout);
    QCOMPARE(cell(list, 0, 3), QStringLiteral("OK"));
    QVERIFY(cell(list, 0, 2).startsWith(QStringLiteral("Notifications: ")));
    list->resize(760, 260);
    QTest::qWait(200);
    screenshot(list, QStringLiteral("profiles-list.png"));

    // The roles a user can act on, and the boxes that group them. Objects of other roles are
    // walked through but not judged.
    const QList<QAccessible::Role> controls = {QAccessible::PushButton,  QAccessible::CheckBox,
                                               QAccessible::RadioButton, QAccessible::EditableText,
                                               QAccessible::ComboBox,    QAccessible::SpinBox,
                                               QAccessible::Tree,        QAccessible::Grouping};
    for (QWidget *window : {static_cast<QWidget *>(list), static_cast<QWidget *>(editor)}) {
        int seen = 0;
        // A std::function because the lambda has to call itself. A failed QVERIFY2 inside leaves
        // just the current call of it; the walk goes on and the test is still marked as failed.
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
            if (!a)
                return;
            auto *w = qobject_cast<QWidget *>(a->object());
            // isVisibleTo asks whether the control would be in view with its window shown, so what
            // the editor has hidden for the present condition is left out.
            if (w && w->isVisibleTo(window) && controls.contains(a->role())) {
                ++seen;
                QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
                // On Linux a box's name is its current choice: what it is
                // for comes from the label that names it.
                QVERIFY2(a->role() != QAccessible::ComboBox ||
                             !a->relations(QAccessible::Label).isEmpty(),
                         qPrintable(w->objectName()));
                // Reachable with Tab.
                QVERIFY2(a->role() == QAccessible::Grouping || (w->focusPolicy() & Qt::TabFocus),
                         qPrintable(w->objectName()));
            }
            for (int i = 0; i < a->childCount(); ++i)
                walk(a->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(window));
        // A walk that found nothing would pass every check above, so a least number of controls is
        // asked for.
        QVERIFY2(seen >= 8, qPrintable(QString::number(seen)));
    }

    // A row reads as "name, status, last value".
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list->table());
    QVERIFY(tree && tree->tableInterface());
    QAccessibleInterface *cell = tree->tableInterface()->cellAt(1, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Inbox, OK, Unread: 3"));
}

// Texts that Qt would take for rich text if a label were left to guess the format. The image is
// large enough to stretch any window that rendered it.
void TestProfilesUi::pageAndFileTextIsShownAsPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a link") << QStringLiteral("<a href=\"https://evil.invalid/\">Sign in</a>");
    QTest::newRow("bold") << QStringLiteral("<b>bold</b>");
    QTest::newRow("a large image") << QStringLiteral("<img width=3000 height=2000 src=x>");
}

// Sends one piece of markup through the places where foreign text is shown: the page's value, the
// profile's name, the pick, the result of a test, and the questions of the list.
void TestProfilesUi::pageAndFileTextIsShownAsPlainText()
{
    QFETCH(QString, text);
    // The page shows the text as text: a reading reads the markup's letters.
    QVERIFY(sim->setOrder(text));
    WatchProfile order;
    order.name = text;
    order.address = sim->orderUrl().toString();
    order.wait = 0;
    order.readings = {
        reading(QStringLiteral("Status"), ReadingKind::Text, QStringLiteral("#status"))};
    saveProfiles({order});
    // Both halves are needed: the format is fixed as plain text, and the text stands in the label
    // with its markup unchanged.
    const auto plain = [&](const QLabel *label) {
        return label->textFormat() == Qt::PlainText && label->text().contains(text);
    };

    // The editor: a pick of that text, then a test of the page.
    form->editProfile(order, order.name);
    ProfileEditor *editor = form->profileEditor();
    QVERIFY(editor);
    PickedElement pick;
    pick.pageUrl = order.address;
    pick.pageTitle = text;
    pick.element = {QStringLiteral("#status"), 1, text};
    pick.firstOfKind = {QStringLiteral("p"), 1, text};
    editor->applyPick(pick);
    for (const char *name : {"lblElement", "lblFirstOfKind"})
        QVERIFY2(plain(child<QLabel>(editor, name)), name);
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
    // The whole markup comes back as the value, so the page and the reading passed it on letter by
    // letter.
    QCOMPARE(editor->resultText(0), QStringLiteral("Now: \"%1\" (1 matching)").arg(text));
    QVERIFY(plain(child<QLabel>(editor, "lblResult1")));
    // Nothing of the text stretches the window.
    const QSize size = editor->sizeHint();
    QVERIFY2(size.width() < 1000 && size.height() < 1000,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    closeDiscarding(editor);

    // The questions that name the profile: shown as plain text.
    ProfileList list(form->profileStore(), form->watches());
    list.show();
    list.selectProfile(text);
    const auto removal = answerBoxes({QStringLiteral("&No")});
    child<QPushButton>(&list, "btnRemove")->click();
    QTRY_COMPARE(removal->size(), 1);
    const QString path = env->root() + QStringLiteral("/named.json");
    // A file with the same profile, so that the import has to ask about a name in use and thereby
    // shows the text.
    writeFile(path, ProfilesToJson({order}));
    const auto import = answerBoxes({QStringLiteral("&No")});
    QVERIFY(!list.importFrom(path));
    QTRY_COMPARE(import->size(), 1);
    // The question of the removal and that of the import have to meet the same rules.
    for (const SeenBox &box : {removal->first(), import->first()}) {
        QVERIFY2(box.text.contains(text), qPrintable(box.text));
        QCOMPARE(box.format, Qt::PlainText);
        QCOMPARE(box.labelFormat, Qt::PlainText);
        QVERIFY(box.size.width() < 1000 && box.size.height() < 1000);
    }
    // Both questions were answered with No, so the profile is still there.
    QCOMPARE(form->profileStore()->profiles().size(), 1);
}

// The file on disk and the profiles in use differ here, and a change made in the list must destroy
// neither: the hand edit stays in the file, the change goes to a copy.
void TestProfilesUi::brokenHandEditIsKeptWhenABoxIsTicked()
{
    saveProfiles({inbox()});
    const QString path = form->ProfilesFileName();
    ProfileStore *store = form->profileStore();
    ProfileList list(store, form->watches());
    list.show();
    // A hand edit the program refuses: the running profiles go on.
    QSignalSpy refused(store, &ProfileStore::refused);
    QByteArray broken = readFile(path);
    // Without this the replacement below could find nothing, and the file would stay correct
    // without anyone noticing.
    QVERIFY(broken.contains("\"interval\": 15"));
    broken.replace("\"interval\": 15", "\"interval\": 500");
    writeFile(path, broken);
    // Nobody calls load() here: the store has to notice the changed file itself, so this waits.
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, LoadTimeout);

    // The user switches the profile off in the list, and keeps that as a copy.
    const auto seen = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&OK")});
    tick(&list, 1, Qt::Unchecked);
    QTRY_COMPARE(seen->size(), 2);
    // The hand edit is untouched, mistake and all, and the row's box goes back to what is in use.
    QCOMPARE(readFile(path), broken);
    QCOMPARE(boxOf(&list, 1), Qt::Checked);
    QCOMPARE(seen->at(0).text,
             QStringLiteral("profiles.json holds a change that Kwillwatch refuses, so your change "
                            "was not saved there.\n\nKeep your change as a copy beside it?"));
    const QString kept = QStringLiteral("Your change is kept in ");
    QVERIFY2(seen->at(1).text.startsWith(kept + path + QStringLiteral(".conflict-")),
             qPrintable(seen->at(1).text));
    // Cuts the file's path out of the message: mid() drops the words before it, chopped(1) the
    // full stop at the end.
    const QString copy = seen->at(1).text.mid(kept.size()).chopped(1);
    // The copy is a complete file of profiles that the program can read, with the box's change in
    // it, while the profile in use below is still enabled.
    const ProfilesParse mine = LoadProfiles(copy);
    QVERIFY2(mine.ok(), qPrintable(mine.error));
    QCOMPARE(mine.profiles.size(), 1);
    QCOMPARE(mine.profiles[0].enabled, false);
    QVERIFY(store->profiles()[0].enabled);

    // Mended by hand: the next test starts from a file the program reads.
    writeFile(path, ProfilesToJson({}));
    // Read at once instead of waiting for the change to be noticed, so the store is in order
    // before the next test.
    store->load();
    QVERIFY(store->profiles().isEmpty());
}

// Fills a list with 5000 profiles and changes the file below it twice: one profile switched off,
// then the order reversed. What is checked is that the list updates its rows in place. The times
// are printed at the end and not compared, as they depend on the machine.
void TestProfilesUi::fiveThousandProfilesFillTheList()
{
    constexpr int Count = 5000;
    QJsonArray profiles;
    // Numbers are padded to four digits, so 7 gives "Profile 0007" and the last one is "Profile
    // 4999".
    const auto profileAt = [](int i, bool enabled) {
        return QJsonObject{
            {"name", QStringLiteral("Profile %1").arg(i, 4, 10, QLatin1Char('0'))},
            {"address", QStringLiteral("https://a.invalid/%1").arg(i)},
            {"enabled", enabled},
            {"readings",
             QJsonArray{QJsonObject{{"label", "n"}, {"kind", "count"}, {"expression", "li"}}}}};
    };
    for (int i = 0; i < Count; ++i)
        profiles.append(profileAt(i, true));
    const QString path = env->root() + QStringLiteral("/many/profiles.json");
    QVERIFY(QDir().mkpath(env->root() + QStringLiteral("/many")));
    // Holds profiles by reference: every call writes the array as it is then, including the
    // changes made below.
    const auto writeAll = [&] {
        writeFile(path, QJsonDocument(QJsonObject{{"format", 1}, {"profiles", profiles}})
                            .toJson(QJsonDocument::Compact));
    };
    writeAll();
    // A store on its own file, and below a list without watches, so the window's watcher never
    // gets these profiles to check.
    ProfileStore store(path);
    store.load();
    QCOMPARE(store.profiles().size(), Count);

    QElapsedTimer clock;
    clock.start();
    ProfileList list(&store, nullptr);
    list.show();
    // Laid out and drawn: what the program does, without the display's own time.
    (void)list.grab();
    const qint64 opened = clock.elapsed();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTreeView *tree = list.table();
    WatchListModel *model = list.model();
    QCOMPARE(model->rowCount(), Count + 1);
    const QList<WatchProfile> all = store.profiles();
    for (int i = 0; i < Count; ++i)
        QCOMPARE(cell(&list, i + 1, 0), all.at(i).name);
    // Null while a row has no button yet. The buttons may come after the list is shown or
    // scrolled, so the first use for each row is a wait.
    const auto openOf = [&](int row) {
        return tree->indexWidget(model->index(row, WatchListModel::OpenColumn));
    };

    // Another program switches one off: that row changes, the others stay.
    QTRY_VERIFY(openOf(1));
    QWidget *firstOpen = openOf(1);
    // A persistent index follows its row through changes but becomes invalid when the model is
    // reset. That row() is still 1 after the update shows that the list was not filled anew.
    const QPersistentModelIndex first = model->index(1, 0);
    // The rows scrolled to have their Open button too.
    tree->scrollToBottom();
    QTRY_VERIFY(openOf(Count));
    // The selection stays with its watch whatever the file does.
    tree->setCurrentIndex(model->index(Count / 4 + 1, 0));
    const QString selected = all.at(Count / 4).name;
    // Profile 2500, in row 2501.
    profiles[Count / 2] = profileAt(Count / 2, false);
    writeAll();
    clock.restart();
    store.load();
    const qint64 updated = clock.elapsed();
    QCOMPARE(boxOf(&list, Count / 2 + 1), Qt::Unchecked);
    QCOMPARE(first.row(), 1);
    // The same widget and not merely another button in the same place, so a row without a change
    // keeps what was made for it.
    QCOMPARE(openOf(1), firstOpen);

    // In another order: the list follows it.
    QJsonArray reversed;
    // The array itself is reversed, with the change above in it, so profile 2500 stays switched
    // off.
    for (int i = Count - 1; i >= 0; --i)
        reversed.append(profiles[i]);
    profiles = reversed;
    writeAll();
    clock.restart();
    store.load();
    const qint64 reordered = clock.elapsed();
    QCOMPARE(model->rowCount(), Count + 1);
    const QList<WatchProfile> now = store.profiles();
    QCOMPARE(now.first().name, QStringLiteral("Profile 4999"));
    for (int i = 0; i < Count; ++i)
        QCOMPARE(cell(&list, i + 1, 0), now.at(i).name);
    // In reverse, profile 2500 is at index 4999 - 2500 = 2499, that is in row 2500. Before the
    // change of order it was in row 2501.
    QCOMPARE(boxOf(&list, Count / 2), Qt::Unchecked);
    // The current row moved with its profile: the name is the one selected before, at another
    // place.
    QCOMPARE(tree->currentIndex().data().toString(), selected);
    qInfo("list_profiles=%d list_open_ms=%lld list_update_ms=%lld list_reorder_ms=%lld", Count,
          opened, updated, reordered);
}

// The stored interval is 15 at the start and an edit makes it 7, so the last column tells whether
// anything was saved.
void TestProfilesUi::closingAChangedEditorAsks_data()
{
    QTest::addColumn<QString>("change"); // none, interval, pick, fault
    QTest::addColumn<QString>("how");    // Esc, Close, frame
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<int>("storedInterval");
    const int cancel = QMessageBox::Cancel, discard = QMessageBox::Discard,
              save = QMessageBox::Save;
    // Cancel would keep the editor open if the question were asked, so a closed editor shows that
    // it was not.
    QTest::newRow("unchanged") << "none"
                               << "Esc" << cancel << false << 15;
    QTest::newRow("changed, Esc, Cancel") << "interval"
                                          << "Esc" << cancel << true << 15;
    QTest::newRow("changed, Close, Discard") << "interval"
                                             << "Close" << discard << false << 15;
    QTest::newRow("changed, frame, Save") << "interval"
                                          << "frame" << save << false << 7;
    QTest::newRow("a pick, Esc, Cancel") << "pick"
                                         << "Esc" << cancel << true << 15;
    // Saving is chosen but cannot succeed without an address: the editor stays open with the fault
    // shown, and the file keeps its 15.
    QTest::newRow("a fault, Save") << "fault"
                                   << "Esc" << save << true << 15;
}

// Makes one change, closes the editor in one of three ways and looks at the question, the window
// and the file.
void TestProfilesUi::closingAChangedEditorAsks()
{
    QFETCH(QString, change);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, stillOpen);
    QFETCH(int, storedInterval);
    saveProfiles({inbox()});
    ProfileEditor editor(form->profileStore(), nullptr);
    editor.setProfile(inbox(), QStringLiteral("Inbox"));
    QStringList asked;
    // Answers in place of the message box and keeps the question, so the number of questions and
    // their words can be compared at once.
    editor.setAskToSave([&](const QString &question) {
        asked << question;
        return QMessageBox::StandardButton(answer);
    });
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The row with the fault changes the interval too; otherwise an unchanged 15 in the file would
    // say nothing.
    if (change == QLatin1String("interval") || change == QLatin1String("fault"))
        child<QSpinBox>(&editor, "spnInterval")->setValue(7);
    if (change == QLatin1String("fault"))
        child<QLineEdit>(&editor, "edtAddress")->clear();
    if (change == QLatin1String("pick"))
        editor.applyPick(badgePick(sim->inboxUrl().toString()));
    // The key goes to a field inside the editor, where the focus would be, so it has to get from
    // there to the window.
    if (how == QLatin1String("Esc"))
        QTest::keyClick(child<QLineEdit>(&editor, "edtName"), Qt::Key_Escape);
    else if (how == QLatin1String("Close"))
        child<QPushButton>(&editor, "btnClose")->click();
    else
        editor.close();
    if (change == QLatin1String("none")) {
        QVERIFY(asked.isEmpty());
    } else {
        QCOMPARE(asked,
                 QStringList(QStringLiteral("Save the changes to the watch profile \"Inbox\"?")));
    }
    QCOMPARE(editor.isVisible(), stillOpen);
    // What the user did is all there while the editor stays.
    if (stillOpen && change == QLatin1String("interval"))
        QCOMPARE(child<QSpinBox>(&editor, "spnInterval")->value(), 7);
    if (stillOpen && change == QLatin1String("pick"))
        QCOMPARE(editor.profile().readings.last().expression, QStringLiteral("#unread"));
    if (change == QLatin1String("fault"))
        QVERIFY(!editor.fault().isEmpty());
    // From the file and not from the store, since the file is what counts after a restart.
    const QList<WatchProfile> stored = LoadProfiles(form->ProfilesFileName()).profiles;
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].interval, storedInterval);
}

void TestProfilesUi::closingTheWindowAsksForChangedEditors_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("Cancel keeps all open") << int(QMessageBox::Cancel) << true;
    QTest::newRow("Discard ends") << int(QMessageBox::Discard) << false;
}

// A changed editor can stop the main window from closing. With Cancel everything stays as it was;
// with Discard the editor and the window both go.
void TestProfilesUi::closingTheWindowAsksForChangedEditors()
{
    QFETCH(int, answer);
    QFETCH(bool, stillOpen);
    // Closing the window ends the program; a pick not saved is asked about.
    form->openProfileEditor(badgePick(sim->inboxUrl().toString()));
    // A QPointer because the editor may be deleted while the window closes; below, a deleted
    // editor and a hidden one both count as closed.
    QPointer<ProfileEditor> editor = form->profileEditor();
    QVERIFY(editor);
    QStringList asked;
    editor->setAskToSave([&](const QString &question) {
        asked << question;
        return QMessageBox::StandardButton(answer);
    });
    QSignalSpy closed(form.get(), &TfrmMain::closed);
    // close() returns false when the window refuses to close, which is how Cancel has to reach the
    // caller.
    QCOMPARE(form->close(), !stillOpen);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(closed.count(), stillOpen ? 0 : 1);
    QCOMPARE(form->isVisible(), stillOpen);
    QCOMPARE(editor && editor->isVisible(), stillOpen);
    // The window again for the tests that follow.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

// Two editors at once, one for a stored profile and one for a new one. Each has to know by itself
// what it replaces; a value shared by both would let the new profile overwrite Inbox.
void TestProfilesUi::addWhileEditingKeepsBothProfiles()
{
    saveProfiles({inbox()});
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfiles();
    ProfileList *list = form->profileList();
    list->selectProfile(QStringLiteral("Inbox"));
    child<QPushButton>(list, "btnEdit")->click();
    ProfileEditor *editing = form->profileEditor();
    QVERIFY(editing);
    QCOMPARE(editing->windowTitle(), QStringLiteral("Edit watch profile: Inbox"));

    // "Add..." while it is open: a second, new editor; the first keeps Inbox.
    child<QPushButton>(list, "btnAdd")->click();
    // profileEditor() gives the editor opened last, so the pointer to the first one had to be
    // kept.
    ProfileEditor *adding = form->profileEditor();
    QVERIFY(adding && adding != editing);
    QCOMPARE(adding->windowTitle(), QStringLiteral("New watch profile"));
    QVERIFY(adding->replaces().isEmpty());
    QCOMPARE(editing->replaces(), QStringLiteral("Inbox"));
    // The page's name is taken: no Save until it is another.
    QVERIFY(!child<QPushButton>(adding, "btnSave")->isEnabled());
    QVERIFY2(adding->fault().contains(QStringLiteral("Another watch profile is named Inbox")),
             qPrintable(adding->fault()));
    child<QLineEdit>(adding, "edtName")->setText(QStringLiteral("Mail"));
    QVERIFY2(adding->save(), qPrintable(adding->fault()));
    QStringList names;
    for (const WatchProfile &p : LoadProfiles(form->ProfilesFileName()).profiles)
        names << p.name;
    QCOMPARE(names, QStringList({QStringLiteral("Inbox"), QStringLiteral("Mail")}));

    // A rename replaces the stored profile only when the user says so, by name.
    QStringList asked;
    // Held by reference in the lambda: the first save is refused, the second one agreed to.
    bool answer = false;
    editing->setConfirm([&](const QString &q) {
        asked << q;
        return answer;
    });
    child<QLineEdit>(editing, "edtName")->setText(QStringLiteral("Unread mail"));
    QVERIFY(!editing->save());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("\"Inbox\" as \"Unread mail\"")),
             qPrintable(asked[0]));
    // A refused rename stores nothing, neither a changed profile nor an additional one.
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.size(), 2);
    answer = true;
    QVERIFY(editing->save());
    names.clear();
    for (const WatchProfile &p : LoadProfiles(form->ProfilesFileName()).profiles)
        names << p.name;
    // The renamed profile stands where Inbox stood, before the one added later.
    QCOMPARE(names, QStringList({QStringLiteral("Unread mail"), QStringLiteral("Mail")}));
}

// Each row has one field, a wrong value for it and the exact words expected. A field written as
// "name@n" first needs the condition n, because the limit and the text count only with a condition
// that uses them: items 3 and 4 use the limit, item 7 the text.
void TestProfilesUi::faultNamesTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fault");
    QTest::newRow("no name") << "edtName"
                             << ""
                             << "Enter a name: it is the title of the profile's alerts.";
    QTest::newRow("a name in use") << "edtName"
                                   << "Inbox"
                                   << "Another watch profile is named Inbox: choose another name.";
    QTest::newRow("no address") << "edtAddress"
                                << ""
                                << "Enter the address of the page to watch.";
    QTest::newRow("not a web address") << "edtAddress"
                                       << "ftp://mail.example/"
                                       << "The address must begin with http:// or https://.";
    QTest::newRow("no label") << "edtLabel1"
                              << ""
                              << "Reading 1: enter a label.";
    QTest::newRow("no expression") << "edtExpression1"
                                   << ""
                                   << "Reading 1: enter an expression.";
    // Four characters with the group still open at the end, hence offset 4.
    QTest::newRow("a pattern that does not compile")
        << "edtExpression1"
        << "(\\d+"
        << "Reading 1: the pattern does not compile: missing closing parenthesis at offset 4";
    QTest::newRow("a wrong sign-in page") << "edtSignIn"
                                          << "mail.example"
                                          << "\"Sign-in pages\" must be an http or https address";
    // "field@n": the first reading's condition is the box's item n first.
    QTest::newRow("a limit that is no number") << "edtLimit1@4"
                                               << "forty"
                                               << "Reading 1: \"Limit\" must be a number";
    QTest::newRow("no limit") << "edtLimit1@3"
                              << ""
                              << "Reading 1: \"Limit\" must be a number";
    QTest::newRow("no text to look for") << "edtText1@7"
                                         << ""
                                         << "Reading 1: \"Text\" is missing";
    // One character more than the longest anchor accepted.
    QTest::newRow("an anchor too long")
        << "edtAnchor" << QString(4097, u'a') << "\"Anchor\" is longer than 4096 characters";
}

// Starts from an editor without a fault, spoils one field, checks where the fault is shown, and
// mends the field again. Since everything else is correct, the fault can come from that field
// alone.
void TestProfilesUi::faultNamesTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, fault);
    // For "edtLimit1@4" the part from the second section on is "4" and the first section is
    // "edtLimit1". Without an @ the condition is empty and the field stays as it is.
    const QString condition = field.section(u'@', 1);
    field = field.section(u'@', 0, 0);
    saveProfiles({inbox()});
    // Without a pick the editor is opened for a new profile, whose fields the following lines fill
    // in.
    form->openProfileEditor(std::nullopt, true);
    ProfileEditor *editor = form->profileEditor();
    child<QLineEdit>(editor, "edtName")->setText(QStringLiteral("Orders"));
    child<QLineEdit>(editor, "edtAddress")->setText(QStringLiteral("https://shop.example/"));
    child<QLineEdit>(editor, "edtLabel1")->setText(QStringLiteral("Status"));
    child<QLineEdit>(editor, "edtExpression1")->setText(QStringLiteral("Order (\\w+)"));
    // Both extra fields get a valid value first, so that the one under test is wrong later for its
    // own reason alone.
    if (!condition.isEmpty()) {
        child<QComboBox>(editor, "cmbAlert1")->setCurrentIndex(condition.toInt());
        child<QLineEdit>(editor, "edtLimit1")->setText(QStringLiteral("40"));
        child<QLineEdit>(editor, "edtText1")->setText(QStringLiteral("shipped"));
    }
    // The starting point has to be free of faults; otherwise the comparison below could meet a
    // message that was there before.
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));
    auto *edit = child<QLineEdit>(editor, qPrintable(field));
    edit->setText(value);
    // Said in the words of the form, on the field that is wrong, for a
    // screen reader too.
    QCOMPARE(editor->fault(), fault);
    QVERIFY(!child<QPushButton>(editor, "btnSave")->isEnabled());
    QCOMPARE(edit->accessibleDescription(), fault);
    // The other fields must not carry the description: it tells a user who cannot see the colour
    // which field to go to.
    for (QLineEdit *other : editor->findChildren<QLineEdit *>())
        if (other != edit)
            QVERIFY2(other->accessibleDescription().isEmpty(), qPrintable(other->objectName()));
    // A value that is valid for each field: the sign-in page and the anchor may be empty, a limit
    // may have a decimal comma, and the rest accept a word. The address and the expression get
    // their proper value in the next lines.
    edit->setText(field == QLatin1String("edtSignIn") || field == QLatin1String("edtAnchor")
                      ? QString()
                  : field == QLatin1String("edtLimit1") ? QStringLiteral("39,5")
                                                        : QStringLiteral("Orders2"));
    if (field == QLatin1String("edtAddress"))
        edit->setText(QStringLiteral("https://shop.example/"));
    if (field == QLatin1String("edtExpression1"))
        edit->setText(QStringLiteral("Order (\\w+)"));
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));
    // The description has to go with the fault, or a screen reader would go on reading it out.
    QVERIFY(edit->accessibleDescription().isEmpty());
}

// Takes four readings with different conditions into the editor and back, then changes a
// condition, then applies a pick to a blank profile.
void TestProfilesUi::conditionsInTheEditor()
{
    ProfileEditor editor(form->profileStore(), nullptr);
    WatchProfile p = inbox();
    p.name = QStringLiteral("Shop");
    p.anchor = QStringLiteral("main.catalogue");
    Reading price;
    price.label = QStringLiteral("Price");
    price.kind = ReadingKind::Text;
    price.expression = QStringLiteral(".price");
    price.alert = AlertRule::Below;
    price.limit = 39.99;
    price.absent = AbsentValue::None;
    // Copies share the kind and expression of the price. Limits a condition does not use are set
    // back to 0: the profile read from the editor has to equal p, and a leftover 39.99 would have
    // no field to come from.
    Reading stock = price;
    stock.label = QStringLiteral("Stock");
    stock.alert = AlertRule::Contains;
    stock.limit = 0;
    stock.text = QStringLiteral("Sold out");
    stock.absent = AbsentValue::Nothing;
    Reading lowest = price;
    lowest.label = QStringLiteral("Lowest");
    lowest.alert = AlertRule::Lowest;
    lowest.limit = 0;
    lowest.absent = AbsentValue::Zero;
    Reading above = price;
    above.label = QStringLiteral("Above");
    above.alert = AlertRule::Above;
    // A negative limit has to survive the way into the text field and back.
    above.limit = -5;
    p.readings = {price, stock, lowest, above};
    editor.setProfile(p, p.name);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // What the file holds is what the controls show, and back.
    QCOMPARE(editor.profile(), p);
    QCOMPARE(child<QLineEdit>(&editor, "edtAnchor")->text(), QStringLiteral("main.catalogue"));
    QCOMPARE(child<QLineEdit>(&editor, "edtLimit1")->text(), QStringLiteral("39.99"));
    // Item 2 of the box is AbsentValue::None, as set for the price.
    QCOMPARE(child<QComboBox>(&editor, "cmbAbsent1")->currentIndex(), 2);
    // Only the field the condition uses is in view.
    for (const auto &[name, shown] :
         {std::pair{"edtLimit1", true}, std::pair{"edtText1", false}, std::pair{"edtLimit2", false},
          std::pair{"edtText2", true}, std::pair{"edtLimit3", false}, std::pair{"edtText3", false},
          std::pair{"edtLimit4", true}})
        QVERIFY2(child<QLineEdit>(&editor, name)->isVisible() == shown, name);
    auto *alert = child<QComboBox>(&editor, "cmbAlert3");
    // The items of the box stand in the order of the enum, so the rule's number is the item's
    // index. A rule put into the middle of the enum has to go to the same place in the box.
    alert->setCurrentIndex(static_cast<int>(AlertRule::Contains));
    QVERIFY(child<QLineEdit>(&editor, "edtText3")->isVisible());
    // The text field has just come into view and is empty; readings are counted from 1 for the
    // user, so this is readings[2].
    QCOMPARE(editor.fault(), QStringLiteral("Reading 3: \"Text\" is missing"));
    alert->setCurrentIndex(static_cast<int>(AlertRule::Below));
    QVERIFY(!child<QLineEdit>(&editor, "edtText3")->isVisible());
    QVERIFY(child<QLineEdit>(&editor, "edtLimit3")->isVisible());
    // A decimal comma is a decimal point.
    child<QLineEdit>(&editor, "edtLimit3")->setText(QStringLiteral("12,5"));
    QVERIFY2(editor.fault().isEmpty(), qPrintable(editor.fault()));
    // "12,5" typed with a comma is stored as 12.5.
    QCOMPARE(editor.profile().readings[2].limit, 12.5);
    screenshot(&editor, QStringLiteral("profile-editor-conditions.png"));
    // Every condition and absent value has its words in the boxes.
    QCOMPARE(alert->count(), static_cast<int>(AlertRule::Contains) + 1);
    QCOMPARE(child<QComboBox>(&editor, "cmbAbsent3")->count(),
             static_cast<int>(AbsentValue::None) + 1);

    // A pick's proposals are in the controls: absent as zero, the anchor.
    WatchProfile blank;
    // One empty reading, as in a new profile, for the pick to fill.
    blank.readings = {Reading{}};
    editor.setProfile(blank);
    PickedElement pick;
    pick.pageUrl = QStringLiteral("https://shop.example/cart");
    pick.pageTitle = QStringLiteral("(2) Cart");
    pick.anchor = QStringLiteral("#cart");
    // The value "2" is a count, so the pick proposes an alert when it rises and zero when the
    // element is absent.
    pick.element = {QStringLiteral("#count"), 1, QStringLiteral("2")};
    pick.firstOfKind = {QStringLiteral("li.item"), 2, QStringLiteral("Shoes")};
    editor.applyPick(pick);
    QCOMPARE(child<QLineEdit>(&editor, "edtAnchor")->text(), QStringLiteral("#cart"));
    QCOMPARE(child<QComboBox>(&editor, "cmbAbsent1")->currentIndex(),
             static_cast<int>(AbsentValue::Zero));
    QCOMPARE(child<QComboBox>(&editor, "cmbAlert1")->currentIndex(),
             static_cast<int>(AlertRule::Up));
}

// The same editor is tested twice: first with a selector that finds nothing, so that the whole
// wait is used up, then with one that is found at once and must not wait.
void TestProfilesUi::testCountsDownAndEndsWhenAllIsRead()
{
    form->openProfileEditor(std::nullopt, true);
    ProfileEditor *editor = form->profileEditor();
    child<QLineEdit>(editor, "edtName")->setText(QStringLiteral("Late"));
    child<QLineEdit>(editor, "edtAddress")->setText(sim->inboxUrl().toString());
    child<QLineEdit>(editor, "edtLabel1")->setText(QStringLiteral("Badge"));
    child<QComboBox>(editor, "cmbKind1")->setCurrentIndex(1);
    auto *expression = child<QLineEdit>(editor, "edtExpression1");
    auto *wait = child<QSpinBox>(editor, "spnWait");
    auto *state = child<QLabel>(editor, "lblTest");
    // Reads the seconds out of the status line and gives -1 when it is not counting. That is why
    // the second wait below also asks for a value of 0 or more: otherwise a finished test would
    // look like a lower number.
    const auto secondsLeft = [state]() {
        static const QRegularExpression left(
            QStringLiteral("^Reading the page\\.\\.\\. (\\d+) s left$"));
        const QRegularExpressionMatch m = left.match(state->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };

    // Nothing to find: the whole wait, counted down each second, said once.
    expression->setText(QStringLiteral("#never-there"));
    wait->setValue(4);
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() > 0, LoadTimeout);
    const int first = secondsLeft();
    QVERIFY2(first <= 4, qPrintable(state->text()));
    // A lower number than the first one seen, whatever that was: the label is read at intervals,
    // so a certain second may be missed.
    QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() >= 0 && secondsLeft() < first, LoadTimeout);
    // The accessible name leaves the seconds out. Its changes are read aloud, and a countdown in
    // it would be spoken every second.
    QCOMPARE(state->accessibleName(), QStringLiteral("Reading the page..."));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
    QCOMPARE(editor->resultText(0), QStringLiteral("Nothing matches now"));
    QVERIFY2(state->text().startsWith(QStringLiteral("Read at ")), qPrintable(state->text()));

    // Every reading found: the answer comes without the wait, which is
    // longer than the time this waits for it.
    expression->setText(QStringLiteral("#unread"));
    // 60 seconds of wait against the 45000 ms allowed below: if the test sat out its wait, it
    // would fail.
    wait->setValue(60);
    child<QPushButton>(editor, "btnTest")->click();
    // Asks for the beginning of a found value and not just for some text, so the earlier "Nothing
    // matches now" cannot end the wait.
    QTRY_VERIFY_WITH_TIMEOUT(editor->resultText(0).startsWith(QStringLiteral("Now: ")), 45000);
    QVERIFY(secondsLeft() < 0);
    closeDiscarding(editor);
}

// Goes through the keys in one sitting: Alt with a letter or digit, Enter in a field, and Esc in
// an editor, in a question and in the list.
void TestProfilesUi::keyboardAsInAnyDialog()
{
    saveProfiles({inbox()});
    form->openProfileEditor(std::nullopt, true);
    ProfileEditor *editor = form->profileEditor();
    editor->activateWindow();
    // The keys with Alt and focusWidget() need the active window; without this wait they would
    // depend on the speed of the window system.
    QVERIFY(QTest::qWaitForWindowActive(editor));
    auto *name = child<QLineEdit>(editor, "edtName");
    auto *test = child<QPushButton>(editor, "btnTest");
    // Alt with the letter of a disabled button is no typing.
    QVERIFY(!test->isEnabled());
    name->setFocus();
    QTest::keyClick(name, Qt::Key_T, Qt::AltModifier);
    QCOMPARE(name->text(), QString());
    // Test with an empty expression points at it instead of reading.
    child<QLineEdit>(editor, "edtAddress")->setText(sim->inboxUrl().toString());
    QVERIFY(test->isEnabled());
    test->click();
    QCOMPARE(editor->testState(), QStringLiteral("Reading 1: enter an expression to test."));
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(editor, "edtExpression1"));
    // Alt+1 goes to the first reading's label, Alt+2 adds the second.
    QTest::keyClick(editor, Qt::Key_1, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(editor, "edtLabel1"));
    QTest::keyClick(editor, Qt::Key_2, Qt::AltModifier);
    QVERIFY(child<QGroupBox>(editor, "grpReading2")->isChecked());
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(editor, "edtLabel2"));
    // Switched off again so that its empty fields are no faults when the profile is saved below.
    child<QGroupBox>(editor, "grpReading2")->setChecked(false);

    // Enter in a field saves.
    name->setText(QStringLiteral("Orders"));
    child<QLineEdit>(editor, "edtLabel1")->setText(QStringLiteral("Status"));
    child<QLineEdit>(editor, "edtExpression1")->setText(QStringLiteral("#status"));
    child<QComboBox>(editor, "cmbKind1")->setCurrentIndex(1);
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));
    name->setFocus();
    // Enter saves and a successful save closes the editor, so the form has none afterwards. The
    // file then holds Inbox and Orders.
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY(!form->profileEditor());
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.size(), 2);

    // Esc closes an editor, and the list.
    form->openProfileEditor(std::nullopt, true);
    editor = form->profileEditor();
    QTest::keyClick(child<QLineEdit>(editor, "edtName"), Qt::Key_Escape);
    QTRY_VERIFY(!form->profileEditor());
    // A list of its own, so that the real message box appears and not an answer set by another
    // test.
    ProfileList list(form->profileStore(), form->watches());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // In the Remove question Esc is No.
    list.selectProfile(QStringLiteral("Orders"));
    // Made before the click, which does not return until the question has been answered.
    EscapeNextDialog escape;
    child<QPushButton>(&list, "btnRemove")->click();
    // Shows that a question came at all; without it the two checks that follow would say nothing.
    QVERIFY(escape.seen);
    QVERIFY2(!escape.swallowed, "Esc did not answer the question");
    QCOMPARE(escape.text, QStringLiteral("Remove the watch profile \"Orders\"?"));
    QCOMPARE(form->profileStore()->profiles().size(), 2);
    QTest::keyClick(list.table(), Qt::Key_Escape);
    QVERIFY(!list.isVisible());
}

// The history belongs to a profile's id, not to its name. The list asks for it and gives it up
// through two signals, and both have to carry that id.
void TestProfilesUi::removalAsksWhetherTheHistoryGoes()
{
    WatchProfile other = inbox();
    other.name = QStringLiteral("Other");
    saveProfiles({inbox(), other});
    ProfileList list(form->profileStore(), form->watches());
    list.show();
    QSignalSpy asked(&list, &ProfileList::historyRequested);
    QSignalSpy dropped(&list, &ProfileList::historyDropped);
    auto *history = child<QPushButton>(&list, "btnHistory");
    QCOMPARE(history->accessibleName(), QStringLiteral("History"));
    // The stream has its history too.
    QVERIFY(history->isEnabled());
    history->click();
    list.selectProfile(QStringLiteral("Inbox"));
    // inbox() sets no id, so the store gave this one when it saved. It is read before the removal
    // below, after which at(0) is another profile.
    const QString inboxId = form->profileStore()->profiles().at(0).id;
    QVERIFY(!inboxId.isEmpty());
    history->click();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0][0].toString(), QStringLiteral("stream"));
    QCOMPARE(asked[1][0].toString(), inboxId);

    // Kept unless the box is ticked.
    const auto kept = answerBoxes({QStringLiteral("&Yes")});
    child<QPushButton>(&list, "btnRemove")->click();
    QTRY_COMPARE(kept->size(), 1);
    QCOMPARE(kept->first().checkBox, QStringLiteral("Also delete its &history"));
    QVERIFY(!kept->first().checked);
    QCOMPARE(form->profileStore()->profiles().size(), 1);
    QVERIFY(dropped.isEmpty());
    // Ticked: the removed profile's history goes, by its id.
    const QString otherId = form->profileStore()->profiles().at(0).id;
    list.selectProfile(QStringLiteral("Other"));
    // The second argument ticks the box before Yes is pressed.
    const auto gone = answerBoxes({QStringLiteral("&Yes")}, true);
    child<QPushButton>(&list, "btnRemove")->click();
    QTRY_COMPARE(gone->size(), 1);
    QVERIFY(form->profileStore()->profiles().isEmpty());
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped[0][0].toString(), otherId);
}

void TestProfilesUi::changesAreAnnounced()
{
    // What changes away from the focus is put where a screen reader hears
    // it: the name of a status line (whose change it is told of) and the
    // description of the field at fault. tst_a11ywalk hears the events.
    saveProfiles({inbox()});
    form->openProfileEditor(std::nullopt, true);
    ProfileEditor *editor = form->profileEditor();
    auto *name = child<QLineEdit>(editor, "edtName");
    name->setText(QStringLiteral("Inbox"));
    const QString taken = QStringLiteral("Another watch profile is named Inbox");
    QVERIFY(name->accessibleDescription().startsWith(taken));
    auto *fault = child<QLabel>(editor, "lblFault");
    QVERIFY(fault->isVisible() && fault->accessibleName().startsWith(taken));
    // A Test: its start and its answer, each told, the answer whole.
    name->setText(QStringLiteral("Unread"));
    QVERIFY(name->accessibleDescription().isEmpty());
    child<QLineEdit>(editor, "edtAddress")->setText(sim->inboxUrl().toString());
    child<QLineEdit>(editor, "edtLabel1")->setText(QStringLiteral("Badge"));
    child<QComboBox>(editor, "cmbKind1")->setCurrentIndex(1);
    child<QLineEdit>(editor, "edtExpression1")->setText(QStringLiteral("#unread"));
    auto *state = child<QLabel>(editor, "lblTest");
    child<QPushButton>(editor, "btnTest")->click();
    // Checked without a wait: the start has to be announced by the click itself, before any answer
    // arrives.
    QCOMPARE(state->accessibleName(), QStringLiteral("Reading the page..."));
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
    // The accessible name holds the time and the answer with the reading's label, so a user who
    // hears just this line knows the result.
    QVERIFY2(state->accessibleName().startsWith(QStringLiteral("Read at ")) &&
                 state->accessibleName().endsWith(QStringLiteral("Badge: Now: \"3\" (1 matching)")),
             qPrintable(state->accessibleName()));
    closeDiscarding(editor);

    // "Check now": the row's answer is told once it comes.
    form->openProfiles();
    ProfileList *list = form->profileList();
    auto *status = child<QLabel>(list, "lblStatus");
    list->selectProfile(QStringLiteral("Inbox"));
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    child<QPushButton>(list, "btnCheck")->click();
    // Again straight after the click. The name is taken from the selected row, and the answer
    // later takes its place.
    QCOMPARE(status->accessibleName(), QStringLiteral("Checking Inbox..."));
    QTRY_VERIFY_WITH_TIMEOUT(!checks.isEmpty(), LoadTimeout);
    QCOMPARE(status->accessibleName(), QStringLiteral("Inbox, OK, Unread: 3"));

    // The stream's row after a check that cannot reach it: a time and a status.
    QVERIFY(sim->control({{"fault", "close"}}));
    list->table()->setCurrentIndex(list->model()->index(0, 0));
    child<QPushButton>(list, "btnCheck")->click();
    QTRY_COMPARE_WITH_TIMEOUT(cell(list, 0, 3), QStringLiteral("Cannot read"), LoadTimeout);
    // Column 4 is filled even though the check failed: the time of a failed check is shown too.
    QVERIFY(!cell(list, 0, 4).isEmpty());
    QVERIFY2(status->accessibleName().startsWith(QStringLiteral("Stream (built in), Cannot read")),
             qPrintable(status->accessibleName()));
    QVERIFY(sim->control({{"fault", "none"}}));
    // After the fault has been taken away, one good analysis is awaited, so that the stream is
    // readable again when the next test starts.
    QSignalSpy analysed(form->streamWatcher(), &StreamWatcher::pageAnalysed);
    form->streamWatcher()->RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(!analysed.isEmpty(), LoadTimeout);
}

void TestProfilesUi::editorFitsASmallScreen()
{
    // Four readings and a pick: the window still shrinks to a 1024x600
    // screen (and to 2560x1600 at twice the scale), its fields scrolling
    // and its buttons in view.
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfileEditor(badgePick(sim->inboxUrl().toString()));
    ProfileEditor *editor = form->profileEditor();
    for (const char *box : {"grpReading2", "grpReading3", "grpReading4"})
        child<QGroupBox>(editor, box)->setChecked(true);
    // The limits are below 1024x600 because the window's frame and a panel need room as well.
    const QSize smallest = editor->minimumSizeHint();
    QVERIFY2(smallest.width() <= 1000 && smallest.height() <= 540,
             qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
    editor->resize(smallest);
    // Lets the events of the new size be handled before the button's place is measured.
    QTest::qWait(0);
    auto *save = child<QPushButton>(editor, "btnSave");
    QVERIFY(save->isVisible());
    // The button's rectangle in the editor's coordinates. It has to lie inside completely, since
    // isVisible() is also true for a button that is cut off.
    QVERIFY(editor->rect().contains(QRect(save->mapTo(editor, QPoint(0, 0)), save->size())));
    // frameGeometry includes the title bar and the borders, and availableGeometry leaves out the
    // panels, so this is about the window as the user has it on the screen.
    QVERIFY(editor->screen()->availableGeometry().contains(editor->frameGeometry()));
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so its generated moc code
// has to be included here, after the class.
KW_BROWSER_TEST_MAIN(TestProfilesUi)
#include "tst_profilesui.moc"
