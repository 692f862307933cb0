// The windows "Watch profiles" and "Watch profile" on a notifier window that
// watches the simulator, in the real browser engine. KW_SCREENSHOTS=<folder>
// saves pictures of both windows there.
#include "notifier/desktop/singleinstance.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/profilewatcher.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QWebEngineView>

#include <memory>

using namespace kwillwatch;

namespace {
constexpr int LoadTimeout = 30000;

template <typename T> T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

Reading reading(const QString &label, ReadingKind kind, const QString &expression)
{
    Reading r;
    r.label = label;
    r.kind = kind;
    r.expression = expression;
    return r;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

PickedElement badgePick(const QString &pageUrl)
{
    PickedElement pick;
    pick.pageUrl = pageUrl;
    pick.pageTitle = QStringLiteral("(3) Inbox");
    pick.element = {QStringLiteral("#unread"), 1, QStringLiteral("3")};
    pick.firstOfKind = {QStringLiteral("tr.unread td:nth-child(2)"), 3,
                        QStringLiteral("Your order has shipped")};
    return pick;
}
} // namespace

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
    void importIsTakenWholeOrNotAtAll_data();
    void importIsTakenWholeOrNotAtAll();
    void everyControlHasANameAndARole();

private:
    bool loadInWindow(const QUrl &url);
    void saveProfiles(const QList<WatchProfile> &profiles);
    WatchProfile inbox() const;
    void screenshot(QWidget *window, const QString &name);

    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<TfrmMain> form;
};

void TestProfilesUi::initTestCase()
{
    env = std::make_unique<IsolatedEnvironment>();
    sim = std::make_unique<SimulatorProcess>();
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
    network = std::make_unique<QNetworkAccessManager>();
    form = std::make_unique<TfrmMain>(StreamConfig(*sim), network.get());
    // A saved profile is checked at once.
    form->profileWatcher()->setFirstCheckDelay(0);
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(form->streamWatcher()->browser()->url(),
                              form->configuration().StreamPageUrl(), LoadTimeout);
}

void TestProfilesUi::init()
{
    QVERIFY(sim->control({{"unread", "3"}, {"inboxlate", "0"}, {"pagefault", "same"}}));
    if (form->profileEditor())
        form->profileEditor()->close();
    QTRY_VERIFY(!form->profileEditor());
    saveProfiles({});
}

void TestProfilesUi::cleanupTestCase()
{
    form.reset();
    network.reset();
    sim.reset();
    env.reset();
}

bool TestProfilesUi::loadInWindow(const QUrl &url)
{
    Browser *browser = form->streamWatcher()->browser();
    QSignalSpy loads(browser, &Browser::loadEnd);
    browser->loadUrl(url.toString());
    return QTest::qWaitFor([&] { return !loads.isEmpty(); }, LoadTimeout) &&
           browser->url().startsWith(url.toString());
}

void TestProfilesUi::saveProfiles(const QList<WatchProfile> &profiles)
{
    QString error;
    QVERIFY2(form->profileStore()->save(profiles, &error), qPrintable(error));
}

WatchProfile TestProfilesUi::inbox() const
{
    WatchProfile p;
    p.name = QStringLiteral("Inbox");
    p.address = sim->inboxUrl().toString();
    p.wait = 0;
    p.readings = {
        reading(QStringLiteral("Unread"), ReadingKind::Title, QStringLiteral("\\((\\d+)\\)"))};
    return p;
}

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
    if (form->profileList())
        form->profileList()->close();
    // The socket as the program's main() serves it.
    SingleInstance instance;
    QCOMPARE(instance.claim(), SingleInstance::First);
    connect(&instance, &SingleInstance::profilesRequested, form.get(), &TfrmMain::openProfiles);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(builtProgram(QStringLiteral("Kwillwatch")), {QStringLiteral("--profiles")});
    QVERIFY(second.waitForFinished(LoadTimeout));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY(form->profileList() && form->profileList()->isVisible());
    QCOMPARE(form->profileList()->windowTitle(), QStringLiteral("Watch profiles"));
    // The stream first, read-only.
    const QTreeWidgetItem *stream = form->profileList()->table()->topLevelItem(0);
    QCOMPARE(stream->text(0), QStringLiteral("Stream (built in)"));
    QVERIFY(!(stream->flags() & Qt::ItemIsUserCheckable));

    // The tray menu's item opens the same window.
    form->profileList()->close();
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
    costly.name = QStringLiteral("Costly");
    costly.readings = {
        reading(QStringLiteral("Rows"), ReadingKind::Source, QStringLiteral("(.*)*<zx"))};
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    saveProfiles({inbox(), broken, costly});
    form->openProfiles();
    ProfileList *list = form->profileList();
    QCOMPARE(list->table()->topLevelItemCount(), 4);
    QCOMPARE(list->statusOf(QStringLiteral("Broken")), QStringLiteral("Not checked yet"));
    // All checked at once after the save, their rows following.
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 3, LoadTimeout);
    QCOMPARE(list->statusOf(QStringLiteral("Inbox")), QStringLiteral("OK"));
    QCOMPARE(list->statusOf(QStringLiteral("Broken")), QStringLiteral("Rule invalid"));
    QCOMPARE(list->statusOf(QStringLiteral("Costly")), QStringLiteral("Rule too costly"));
    // The row's box is the profile's "enabled", in the file.
    list->table()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.value(1).enabled, false);
    // Remove asks first.
    bool answer = false;
    list->setConfirm([&](const QString &) { return answer; });
    list->selectProfile(QStringLiteral("Broken"));
    child<QPushButton>(list, "btnRemove")->click();
    QCOMPARE(form->profileStore()->profiles().size(), 3);
    answer = true;
    child<QPushButton>(list, "btnRemove")->click();
    QCOMPARE(LoadProfiles(form->ProfilesFileName()).profiles.size(), 2);
    QCOMPARE(list->table()->topLevelItemCount(), 3);
    form->hide();
    auto *open =
        qobject_cast<QPushButton *>(list->table()->itemWidget(list->table()->topLevelItem(1), 5));
    QVERIFY(open);
    QSignalSpy loads(form->streamWatcher()->browser(), &Browser::loadEnd);
    open->click();
    QVERIFY(form->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), LoadTimeout);
    QVERIFY(form->streamWatcher()->browser()->url().startsWith(sim->inboxUrl().toString()));
}

void TestProfilesUi::profileAddedFromThePageIsTestedSavedAndWatched()
{
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfiles();
    ProfileList *list = form->profileList();
    child<QPushButton>(list, "btnAdd")->click();
    ProfileEditor *editor = form->profileEditor();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Watch profile"));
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
    child<QComboBox>(editor, "cmbKind2")->setCurrentIndex(1);
    child<QLineEdit>(editor, "edtExpression2")->setText(QStringLiteral("div["));
    QVERIFY(sim->setUnread(4));
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(0).isEmpty(), LoadTimeout);
    QCOMPARE(editor->resultText(0), QStringLiteral("Now: \"4\""));
    QCOMPARE(editor->resultText(1), QStringLiteral("'div[' is not a valid selector"));
    child<QLineEdit>(editor, "edtExpression2")->setText(QStringLiteral("#unread"));
    child<QPushButton>(editor, "btnTest")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(1).isEmpty(), LoadTimeout);
    QCOMPARE(editor->resultText(1), QStringLiteral("Now: \"4\" (1 matching)"));
    QVERIFY(!form->profileWatcher()->state(QStringLiteral("Inbox"))); // nothing kept

    // Saved: in the file, and checked by the running watch at once.
    QSignalSpy checks(form->profileWatcher(), &ProfileWatcher::checked);
    child<QPushButton>(editor, "btnSave")->click();
    QTRY_VERIFY(!form->profileEditor());
    const ProfilesParse file = LoadProfiles(form->ProfilesFileName());
    QVERIFY2(file.ok(), qPrintable(file.error));
    QCOMPARE(file.profiles.size(), 1);
    QCOMPARE(file.profiles[0].readings.size(), 2);
    QCOMPARE(file.profiles[0].readings[1].expression, QStringLiteral("#unread"));
    QTRY_VERIFY_WITH_TIMEOUT(checks.contains(QVariantList{QStringLiteral("Inbox")}), LoadTimeout);
    QCOMPARE(list->statusOf(QStringLiteral("Inbox")), QStringLiteral("OK"));
    QCOMPARE(list->table()->topLevelItem(1)->text(2), QStringLiteral("Title: 4; Badge: 4"));

    // A test of the saved profile leaves its baseline alone: the check after
    // it still sees the change.
    QVERIFY(sim->setUnread(6));
    form->editProfile(file.profiles[0], QStringLiteral("Inbox"));
    child<QPushButton>(form->profileEditor(), "btnTest")->click();
    QTRY_COMPARE_WITH_TIMEOUT(form->profileEditor()->resultText(0), QStringLiteral("Now: \"6\""),
                              LoadTimeout);
    QCOMPARE(form->profileWatcher()->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("4")));
    QSignalSpy balloons(child<TrayIcon>(form.get(), "trycnNotify"), &TrayIcon::balloonShown);
    list->selectProfile(QStringLiteral("Inbox"));
    child<QPushButton>(list, "btnCheck")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!balloons.isEmpty(), LoadTimeout);
    QCOMPARE(balloons.last().at(0).toString(), QStringLiteral("Kwillwatch: Inbox"));
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Title: 6"));
    QTRY_COMPARE(list->table()->topLevelItem(1)->text(2), QStringLiteral("Title: 6; Badge: 6"));
}

void TestProfilesUi::pickFillsAReading_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("label");
    QTest::newRow("this element") << "rdoElement" << int(ReadingKind::Text) << "#unread"
                                  << "Value";
    QTest::newRow("the first of its kind")
        << "rdoFirstOfKind" << int(ReadingKind::Text) << "tr.unread td:nth-child(2)"
        << "Value";
    QTest::newRow("how many of its kind")
        << "rdoCount" << int(ReadingKind::Count) << "tr.unread td:nth-child(2)"
        << "Count";
}

void TestProfilesUi::pickFillsAReading()
{
    QFETCH(QString, choice);
    QFETCH(int, kind);
    QFETCH(QString, expression);
    QFETCH(QString, label);
    QVERIFY(loadInWindow(sim->inboxUrl()));
    form->openProfileEditor(badgePick(sim->inboxUrl().toString()));
    ProfileEditor *editor = form->profileEditor();
    QVERIFY(editor);
    // The offered selectors with their counts and values.
    QCOMPARE(child<QLabel>(editor, "lblElement")->text(),
             QStringLiteral("#unread (1 matching): \"3\""));
    QCOMPARE(child<QLabel>(editor, "lblCount")->text(),
             QStringLiteral("tr.unread td:nth-child(2) (3 matching)"));
    child<QRadioButton>(editor, qPrintable(choice))->setChecked(true);
    // After the title's reading, in the next one.
    const WatchProfile p = editor->profile();
    QCOMPARE(p.readings.size(), 2);
    QCOMPARE(p.readings[0].kind, ReadingKind::Title);
    QCOMPARE(int(p.readings[1].kind), kind);
    QCOMPARE(p.readings[1].expression, expression);
    QCOMPARE(p.readings[1].label, label);
    QVERIFY2(editor->fault().isEmpty(), qPrintable(editor->fault()));
    // Another pick takes the same reading's place.
    editor->applyPick(badgePick(sim->inboxUrl().toString()));
    QCOMPARE(editor->profile().readings.size(), 2);
    QCOMPARE(editor->profile().readings[1].expression, QStringLiteral("#unread"));
    if (choice == QLatin1String("rdoElement") && qEnvironmentVariableIsSet("KW_SCREENSHOTS")) {
        child<QPushButton>(editor, "btnTest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->resultText(1).isEmpty(), LoadTimeout);
        editor->resize(editor->sizeHint().expandedTo(QSize(640, 0)));
        QTest::qWait(200);
        screenshot(editor, QStringLiteral("profile-editor.png"));
    }
}

void TestProfilesUi::importIsTakenWholeOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("names"); // the profiles afterwards
    QTest::addColumn<QString>("inboxAddress");
    const QByteArray good = "{\"format\": 1, \"profiles\": ["
                            "{\"name\": \"Orders\", \"address\": \"https://o.example/\", "
                            "\"readings\": [{\"label\": \"S\", \"kind\": \"text\", \"expression\": "
                            "\"#status\"}]},"
                            "{\"name\": \"Inbox\", \"address\": \"https://mail.example/\", "
                            "\"readings\": [{\"label\": \"U\", \"kind\": \"title\", "
                            "\"expression\": \"\\\\d+\"}]}]}";
    QByteArray broken = good;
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
    QCOMPARE(list->importFrom(path), message.isEmpty() && answer);
    QCOMPARE(told, message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(asked.size(), message.isEmpty() ? 1 : 0);
    if (!asked.isEmpty())
        QVERIFY2(asked[0].contains(QStringLiteral("same name: Inbox")), qPrintable(asked[0]));
    QStringList now;
    for (const WatchProfile &p : form->profileStore()->profiles())
        now << p.name;
    QCOMPARE(now, names);
    if (inboxAddress.isEmpty())
        QCOMPARE(readFile(form->ProfilesFileName()), before);
    else
        QCOMPARE(form->profileStore()->profiles()[0].address, inboxAddress);
    QCOMPARE(list->table()->topLevelItemCount(), names.size() + 1);

    // What is exported imports as the same profiles.
    const QString out = env->root() + QStringLiteral("/export.json");
    QVERIFY(list->exportTo(out));
    const ProfilesParse back = ParseProfiles(readFile(out));
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.profiles, form->profileStore()->profiles());
}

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
    QCOMPARE(list->table()->topLevelItem(0)->text(3), QStringLiteral("OK"));
    QVERIFY(list->table()->topLevelItem(0)->text(2).startsWith(QStringLiteral("Notifications: ")));
    list->resize(760, 260);
    QTest::qWait(200);
    screenshot(list, QStringLiteral("profiles-list.png"));

    const QList<QAccessible::Role> controls = {QAccessible::PushButton,  QAccessible::CheckBox,
                                               QAccessible::RadioButton, QAccessible::EditableText,
                                               QAccessible::ComboBox,    QAccessible::SpinBox,
                                               QAccessible::Tree,        QAccessible::Grouping};
    for (QWidget *window : {static_cast<QWidget *>(list), static_cast<QWidget *>(editor)}) {
        int seen = 0;
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
            if (!a)
                return;
            auto *w = qobject_cast<QWidget *>(a->object());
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
        QVERIFY2(seen >= 8, qPrintable(QString::number(seen)));
    }

    // A row reads as "name, status, last value".
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list->table());
    QVERIFY(tree && tree->tableInterface());
    QAccessibleInterface *cell = tree->tableInterface()->cellAt(1, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Inbox, OK, Unread: 3"));
}

KW_BROWSER_TEST_MAIN(TestProfilesUi)
#include "tst_profilesui.moc"
