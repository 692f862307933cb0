/*
 * Builds the main window in an isolated settings folder and checks what a user or the tray would
 * see: layout, stored interval and place, balloons, cookies and watch status. Tests that need real
 * pages start a simulator process and point the window's configuration at it; the others use a
 * loopback address. Settings and profile files are written before the window is constructed, and
 * spies are attached before it is shown, because construction reads the settings and showing it
 * sets off the deferred start. Waiting macros then run the event loop until the expected state
 * appears.
 */
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/profilesui/watchlistmodel.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/windowtimer.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWebEngineProfile>

#include <memory>

using namespace kwillwatch;

namespace {
// Milliseconds, so 30 seconds. It is an upper limit: the QTRY macros return as soon as their
// condition holds, and a passing run does not wait this long.
constexpr int LoadTimeout = 30000;

// Builds the configuration that a window under test gets. Without a simulator both server hosts
// point at loopback, so tests that don't look at pages still have a complete configuration. The
// host names are copied out, and the pointer isn't kept.
Config configFor(const SimulatorProcess *sim, const QStringList &args = {})
{
    Config c;
    c.serviceHost = sim ? sim->serviceHost() : QStringLiteral("127.0.0.1:9");
    // Stream and sign-in pages share one host here, which is why the sign-in test can build its
    // login address from the service host.
    c.accountsHost = c.serviceHost;
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.updateServerHost = sim ? sim->updateHost() : QStringLiteral("127.0.0.1:9");
    // Window title, tray hint and settings folder all derive from this program, so it has to be
    // built before these tests run.
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    c.arguments = args;
    return c;
}

// Finds a descendant by object name and type; an object of the right name but another type counts
// as missing. Callers use the result without a null check.
template <typename T> T *child(const TfrmMain &form, const char *name)
{
    T *found = form.findChild<T *>(QString::fromLatin1(name));
    // Ends the whole test program instead of failing one test, since a helper that returns a
    // pointer has no way to stop its caller.
    if (!found)
        qFatal("no child %s", name);
    return found;
}

Browser *browserOf(const TfrmMain &form)
{
    return form.streamWatcher()->browser();
}

TrayIcon *trayOf(const TfrmMain &form)
{
    return child<TrayIcon>(form, "trycnNotify");
}

// The path the window is expected to choose with the built program: a company folder, a product
// folder inside it, and a file named after the executable. With another executable both the
// product folder and the file name change, as executableNameNamesSettingsAndCache shows.
QString iniPath(const IsolatedEnvironment &env)
{
    return env.configHome() + QStringLiteral("/Tavrel/Tavrel Kwill/Kwillwatch.ini");
}

// Creates the parent folders as needed. The file is closed when the function returns, so a window
// constructed afterwards reads the full content. A failed QVERIFY leaves just this helper; the
// calling test is marked as failed but carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot whose name ends in
// _data supplies the rows for the slot without that ending. There is no common setup slot, so a
// new test has to create its own environment ahead of its window.
class TestFrmMain : public QObject
{
    Q_OBJECT
private slots:
    void controlsStartAsDesigned();
    void anchorsKeepTheRightColumnsWidth();
    void deferredStartLoadsTheStream();
    void storedIntervalIsBroughtIntoRange_data();
    void storedIntervalIsBroughtIntoRange();
    void closingWritesTheInterval();
    void sizeAndPlaceSurviveARestart();
    void unwritableSettingsKeepTheWindowOpen();
    void settingsPathIsComputedOnce();
    void executableNameNamesSettingsAndCache();
    void windowStateIsTrackedForTheTray_data();
    void windowStateIsTrackedForTheTray();
    void updatedArgumentReportsTheUpdate_data();
    void updatedArgumentReportsTheUpdate();
    void cookiesSurviveARestart();
    void profileAlertsBesideTheStreamWithoutMovingTheWindow();
    void streamRowReadsOkAfterASignIn();

private:
    // Passed by pointer to the windows, which are locals of the test functions and so are gone
    // before this member is.
    QNetworkAccessManager network;
};

// The window is never shown here, so what is compared is the state left by the constructor, before
// any deferred start.
void TestFrmMain::controlsStartAsDesigned()
{
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    QCOMPARE(form.windowTitle(), QStringLiteral("Kwillwatch v1.2.0.26"));
    QCOMPARE(trayOf(form)->hint(), QStringLiteral("Kwillwatch"));
    QCOMPARE(trayOf(form)->balloonTitle(), QStringLiteral("Kwillwatch"));
    QCOMPARE(form.size(), QSize(635, 348));

    // The name doubles as the failure message, so a missing control is reported by name.
    for (const char *name : {"pnlBrowser", "bbtnNavigateRoot", "lblLastUpdates", "mmoSource",
                             "chkRefresh", "lblInterval", "spedInterval", "stb1", "chrmGooglePlus"})
        QVERIFY2(form.findChild<QWidget *>(QString::fromLatin1(name)), name);
    for (const char *name : {"tmrRefresh", "tmrOverlay", "tmrRemoveUpdater"})
        QVERIFY2(!form.findChild<WindowTimer *>(QString::fromLatin1(name))->isActive(), name);
    QVERIFY(form.findChild<TrayIcon *>(QStringLiteral("trycnNotify")));

    auto *check = form.findChild<QCheckBox *>(QStringLiteral("chkRefresh"));
    QVERIFY(!check->isEnabled());
    QVERIFY(!check->isChecked());
    QCOMPARE(check->text(), QStringLiteral("Check G+:"));
    QCOMPARE(check->toolTip(),
             QStringLiteral("Refresh the page using the interval below when checked"));
    auto *spin = form.findChild<QSpinBox *>(QStringLiteral("spedInterval"));
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 120);
    QCOMPARE(spin->singleStep(), 15);
    // No settings file exists in the fresh environment, so the box holds its default, which is
    // also its minimum.
    QCOMPARE(spin->value(), 1);
    QCOMPARE(spin->toolTip(), QStringLiteral("(minutes)"));
    // The log is read-only, not disabled: Tab reaches it and a screen reader
    // reads it under its label's name, as it reads the interval box.
    auto *log = form.findChild<QPlainTextEdit *>(QStringLiteral("mmoSource"));
    QVERIFY(log->isEnabled() && log->isReadOnly() && (log->focusPolicy() & Qt::TabFocus));
    QCOMPARE(log->accessibleName(), QStringLiteral("Last updates"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblLastUpdates"))->buddy(), log);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblInterval"))->buddy(), spin);
    QCOMPARE(spin->accessibleName(), QStringLiteral("Interval in minutes"));
    QCOMPARE(form.desktopIntegration()->showItem()->text(), QStringLiteral("&Show Kwillwatch"));
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("bbtnNavigateRoot"))->text(),
             QStringLiteral("Go to G+"));
    // The refresh timer already follows the interval box.
    QCOMPARE(child<WindowTimer>(form, "tmrRefresh")->interval(), 60000);
}

// Growing the window must widen the browser panel and leave the right column 108 wide. At a width
// of 935 the panel spans 8 to 813, and the column runs from 819 to 927, which keeps a margin of 8
// on both sides. Vertically the log absorbs the extra height and ends at 464, while the check box
// and interval box move down; the interval box ends at 526, level with the panel.
void TestFrmMain::anchorsKeepTheRightColumnsWidth()
{
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(935, 548); // 300 wider, 200 taller
    auto *panel = child<QFrame>(form, "pnlBrowser");
    // A resize can take effect later, through the event loop, so the first comparison waits. Once
    // the panel has its final place, the rest is compared directly.
    QTRY_COMPARE(panel->geometry(), QRect(8, 8, 805, 518));
    QCOMPARE(child<QWidget>(form, "bbtnNavigateRoot")->geometry(), QRect(819, 8, 108, 25));
    QCOMPARE(child<QWidget>(form, "mmoSource")->geometry(), QRect(819, 55, 108, 409));
    QCOMPARE(child<QWidget>(form, "chkRefresh")->geometry(), QRect(819, 470, 108, 17));
    QCOMPARE(child<QWidget>(form, "spedInterval")->geometry(), QRect(819, 504, 108, 22));
    // The view's geometry is relative to the panel, as contentsRect is, so equality means that the
    // page fills the panel inside its frame.
    QCOMPARE(browserOf(form)->view()->geometry(), panel->contentsRect());
}

void TestFrmMain::deferredStartLoadsTheStream()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    TfrmMain form(configFor(&sim), &network);
    // Nothing is loaded before the window is on screen and the loop runs.
    QCOMPARE(browserOf(form)->url(), QString());
    form.show();
    // Waiting runs the event loop, which is what lets the deferred start happen at all.
    QTRY_COMPARE_WITH_TIMEOUT(browserOf(form)->url(), form.configuration().StreamPageUrl(),
                              LoadTimeout);
    // The simulator's own record shows that the request reached the server, which the browser's
    // address alone would not. The count is a lower bound because the page may be requested more
    // than once.
    const QJsonObject stream =
        sim.state()[QStringLiteral("requests")][QStringLiteral("/stream")].toObject();
    QVERIFY(stream[QStringLiteral("count")].toInt() >= 1);
}

// Whole numbers outside 1 to 120 move to the nearest limit, whereas text that isn't a whole number
// leaves the default: "2.5" gives 1, not 2.
void TestFrmMain::storedIntervalIsBroughtIntoRange_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("interval");
    // A null byte array, as opposed to one holding text, tells the test to write no file.
    QTest::newRow("no file") << QByteArray() << 1;
    QTest::newRow("46") << QByteArray("46") << 46;
    QTest::newRow("0 becomes 1") << QByteArray("0") << 1;
    QTest::newRow("negative becomes 1") << QByteArray("-5") << 1;
    QTest::newRow("500 becomes 120") << QByteArray("500") << 120;
    QTest::newRow("not a number keeps 1") << QByteArray("abc") << 1;
    QTest::newRow("fraction keeps 1") << QByteArray("2.5") << 1;
}

void TestFrmMain::storedIntervalIsBroughtIntoRange()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, interval);
    IsolatedEnvironment env;
    if (!stored.isNull())
        writeFile(iniPath(env), "[Kwill]\nInterval=" + stored + "\n");
    // The file has to be in place by now, because the constructor reads it; the window isn't shown
    // in this test.
    TfrmMain form(configFor(nullptr), &network);
    QCOMPARE(child<QSpinBox>(form, "spedInterval")->value(), interval);
    // Box and timer must agree after the correction: a stored 500 becomes 120 minutes, hence
    // 7200000 ms.
    QCOMPARE(child<WindowTimer>(form, "tmrRefresh")->interval(), interval * 60000);
    QVERIFY(!child<WindowTimer>(form, "tmrRefresh")->isActive());
}

void TestFrmMain::closingWritesTheInterval()
{
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    QSignalSpy closed(&form, &TfrmMain::closed);
    form.show();
    child<QSpinBox>(form, "spedInterval")->setValue(46);
    QVERIFY(form.close());
    QCOMPARE(closed.count(), 1);
    // Read while the window object still exists, so the settings must be on disk when close()
    // returns and not just after destruction.
    QFile ini(iniPath(env));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The interval as designed; the window's place follows in a group of its own.
    QVERIFY(ini.readAll().startsWith(QByteArray("[Kwill]\nInterval=46\n\n[Window]\n")));
}

void TestFrmMain::sizeAndPlaceSurviveARestart()
{
    IsolatedEnvironment env;
    // Differs from the designed 635 by 348 in both dimensions, so a window that ignored the stored
    // values could not pass.
    const QRect chosen(40, 30, 900, 620);
    {
        TfrmMain form(configFor(nullptr), &network);
        QCOMPARE(form.size(), QSize(635, 348)); // the designed size at first start
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setGeometry(chosen);
        // The window system may apply the new geometry with a delay. Closing earlier could store
        // the old rectangle.
        QTRY_COMPARE(form.geometry(), chosen);
        QVERIFY(form.close());
    }
    // Shares the environment with the first window, which is destroyed by now. It isn't shown, so
    // the stored geometry must already be applied by the constructor.
    TfrmMain again(configFor(nullptr), &network);
    QCOMPARE(again.geometry(), chosen);
}

void TestFrmMain::unwritableSettingsKeepTheWindowOpen()
{
    IsolatedEnvironment env;
    // A folder below a regular file can be made by nobody, root included.
    writeFile(env.root() + QStringLiteral("/plainfile"), "x");
    // Comes before the window is constructed, because the settings path is kept once it has been
    // found.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(env.root() + QStringLiteral("/plainfile/cfg")));
    TfrmMain form(configFor(nullptr), &network);
    QSignalSpy closed(&form, &TfrmMain::closed);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DialogAnswer box;
    // Has to be armed before close(), since the message box appears during that call and would
    // otherwise wait for a user.
    answerNextDialog(&box);
    // A false result means that the close was refused. The window then stays visible and must not
    // announce itself as closed.
    QVERIFY(!form.close());
    QVERIFY(box.seen);
    QCOMPARE(box.caption, QStringLiteral("Kwillwatch"));
    QCOMPARE(box.text, QStringLiteral("Unable to write to ") + form.GetIniFileName());
    QVERIFY(form.isVisible());
    QCOMPARE(closed.count(), 0);
}

void TestFrmMain::settingsPathIsComputedOnce()
{
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    const QString first = form.GetIniFileName();
    QCOMPARE(first, iniPath(env));
    // The folder exists once the path has been handed out, so saving later needs no separate step
    // to create it.
    QVERIFY(QFileInfo(QFileInfo(first).path()).isDir());
    // Another configuration folder from now on: the path already found stays,
    // and nothing is made in the new place.
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(elsewhere));
    QCOMPARE(form.GetIniFileName(), first);
    QVERIFY(!QFileInfo::exists(elsewhere));
}

// Shows which parts of the title and the paths come from the executable. The title joins product
// name, " v" and version, so with both empty just " v" remains. The settings file takes its base
// name from notes.exe, and the browser's storage sits in the same folder.
void TestFrmMain::executableNameNamesSettingsAndCache()
{
    IsolatedEnvironment env;
    Config c = configFor(nullptr);
    // No version block: no product name, so the folder is Tavrel/ itself.
    c.executablePath = env.root() + QStringLiteral("/notes.exe");
    TfrmMain form(c, &network);
    QCOMPARE(form.windowTitle(), QStringLiteral(" v"));
    QCOMPARE(trayOf(form)->hint(), QString());
    QCOMPARE(form.GetIniFileName(), env.configHome() + QStringLiteral("/Tavrel/notes.ini"));
    QCOMPARE(browserOf(form)->profile()->persistentStoragePath(),
             env.configHome() + QStringLiteral("/Tavrel/cache"));
}

// Test columns pass through Qt's meta-type system, which needs these types declared before their
// first use. The macro belongs at global scope, hence the qualified name; declaring the element
// type also covers a QList of it.
Q_DECLARE_METATYPE(Qt::WindowStates)
Q_DECLARE_METATYPE(kwillwatch::TWindowState)

void TestFrmMain::windowStateIsTrackedForTheTray_data()
{
    // The expected value is the state to return to, not the one on screen: minimizing must leave
    // the remembered state alone. In the second row max sets wsMaximized, normal sets wsNormal,
    // and min changes nothing, so wsNormal remains.
    QTest::addColumn<QList<Qt::WindowStates>>("steps");
    QTest::addColumn<TWindowState>("expected");
    const Qt::WindowStates normal = Qt::WindowNoState, min = Qt::WindowMinimized,
                           max = Qt::WindowMaximized;
    using L = QList<Qt::WindowStates>;
    // Qt keeps the maximized flag beside the minimized one, so a window minimized from maximized
    // carries both.
    QTest::newRow("minimized from maximized") << L{max, min | max} << wsMaximized;
    QTest::newRow("minimized from normal") << L{max, normal, min} << wsNormal;
    QTest::newRow("maximized") << L{max} << wsMaximized;
    QTest::newRow("restored from maximized") << L{max, normal} << wsNormal;
    QTest::newRow("restored from minimized keeps it") << L{max, min | max, max} << wsMaximized;
}

void TestFrmMain::windowStateIsTrackedForTheTray()
{
    QFETCH(QList<Qt::WindowStates>, steps);
    QFETCH(TWindowState, expected);
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The steps follow one another without returning to the event loop, and the result is compared
    // at once. The tracking therefore has to react during setWindowState itself.
    for (Qt::WindowStates s : steps)
        form.setWindowState(s);
    QCOMPARE(form.lastState(), expected);
}

void TestFrmMain::updatedArgumentReportsTheUpdate_data()
{
    // The report depends on an exact match, including letter case, and on there being no other
    // argument.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("reported");
    QTest::newRow("/updated alone") << QStringList{"/updated"} << true;
    QTest::newRow("other letter case") << QStringList{"/UPDATED"} << false;
    QTest::newRow("with a second argument") << QStringList{"/updated", "x"} << false;
    QTest::newRow("no argument") << QStringList{} << false;
}

void TestFrmMain::updatedArgumentReportsTheUpdate()
{
    QFETCH(QStringList, args);
    QFETCH(bool, reported);
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr, args), &network);
    QSignalSpy balloons(trayOf(form), &TrayIcon::balloonShown);
    // Signals the start of a load, not its success, so it serves as a sign that the deferred start
    // ran even though no simulator is behind the address.
    QSignalSpy started(browserOf(form)->view(), &QWebEngineView::loadStarted);
    form.show();
    // The deferred start runs from the event loop; its first step loads the stream.
    QTRY_VERIFY_WITH_TIMEOUT(started.count() > 0, LoadTimeout);
    if (reported) {
        QTRY_COMPARE_WITH_TIMEOUT(balloons.count(), 1, LoadTimeout);
        QCOMPARE(balloons.at(0).at(0).toString(), QStringLiteral("Kwillwatch"));
        QCOMPARE(balloons.at(0).at(1).toString(), QStringLiteral("Kwillwatch has been updated!"));
        // An information: its click shows the window, it offers nothing.
        QCOMPARE(balloons.at(0).at(2).toInt(), int(BalloonKind::Information));
    } else {
        // Whatever the deferred start shows comes by now; nothing may.
        QTest::qWait(100);
        QCOMPARE(balloons.count(), 0);
    }
}

void TestFrmMain::cookiesSurviveARestart()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    // Asks the simulator anew on every call, which lets the waiting macros see a change. A missing
    // entry yields an empty string rather than an error.
    auto lastStreamCookie = [&sim] {
        return sim.state()[QStringLiteral("requests")][QStringLiteral("/stream")]
            .toObject()[QStringLiteral("cookie")]
            .toString();
    };
    QString first;
    {
        auto form = std::make_unique<TfrmMain>(configFor(&sim), &network);
        form->show();
        // Waits for a request that carries the session cookie, so the value saved below can't be
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(lastStreamCookie().contains(QStringLiteral("kwsid=")),
                                 LoadTimeout);
        first = lastStreamCookie();
    }
    QTest::qWait(500); // let the profile write its files
    TfrmMain second(configFor(&sim), &network);
    second.show();
    // Until the second window has reached the stream page, the simulator still reports the first
    // window's cookie, and comparing earlier could pass without testing anything.
    QTRY_COMPARE_WITH_TIMEOUT(browserOf(second)->url(), second.configuration().StreamPageUrl(),
                              LoadTimeout);
    // Equality shows that the stored session was sent again; lost cookies would give no value or a
    // different one.
    QCOMPARE(lastStreamCookie(), first);
}

void TestFrmMain::profileAlertsBesideTheStreamWithoutMovingTheWindow()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    // Set before the window exists, so that the first check finds 3 and the later 5 counts as a
    // change.
    QVERIFY(sim.setUnread(3));
    // After C++ unescaping the pattern is \((\d+)\), which captures the digits between
    // parentheses: a title containing (5) reads as 5.
    const QJsonObject reading{
        {"label", "Unread"}, {"kind", "title"}, {"expression", "\\((\\d+)\\)"}};
    const QJsonObject inbox{{"name", "Inbox"},
                            {"address", sim.inboxUrl().toString()},
                            {"wait", 0},
                            {"readings", QJsonArray{reading}}};
    writeFile(env.configHome() + QStringLiteral("/Tavrel/Tavrel Kwill/profiles.json"),
              QJsonDocument(QJsonObject{{"format", 1}, {"profiles", QJsonArray{inbox}}}).toJson());
    TfrmMain form(configFor(&sim), &network);
    QSignalSpy balloons(trayOf(form), &TrayIcon::balloonShown);
    QSignalSpy checks(form.profileWatcher(), &ProfileWatcher::checked);
    QStringList shown; // every address the window's browser went to
    connect(browserOf(form)->view(), &QWebEngineView::urlChanged, this,
            [&](const QUrl &url) { shown << url.toString(); });
    form.show();
    // The first check, soon after the start, only remembers the value.
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 1, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(browserOf(form)->url(), form.configuration().StreamPageUrl(),
                              LoadTimeout);
    QVERIFY(sim.setUnread(5));
    // Further checks may have run by now, so progress is measured from this count instead of an
    // absolute number.
    const int before = checks.count();
    form.RefreshAll();
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() > before, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!balloons.isEmpty(), LoadTimeout);
    // The arguments are title, text and kind. The kind matters because it is handed back when the
    // balloon is clicked, and it decides what the click does.
    const QList<QVariant> alert = balloons.last();
    QCOMPARE(alert.at(0).toString(), QStringLiteral("Kwillwatch: Inbox"));
    QCOMPARE(alert.at(1).toString(), QStringLiteral("Unread: 5"));
    QCOMPARE(alert.at(2).toInt(), int(BalloonKind::ProfileAlert));
    QVERIFY(child<QPlainTextEdit>(form, "mmoSource")
                ->toPlainText()
                .endsWith(QStringLiteral("Inbox: Unread: 5")));
    // The checks never took the window's page away from the user.
    for (const QString &url : std::as_const(shown))
        QVERIFY2(!url.startsWith(sim.inboxUrl().toString()), qPrintable(url));
    // The alert's click shows the profile's page in the window.
    emit form.desktopIntegration()->balloonClicked(BalloonKind::ProfileAlert);
    QTRY_VERIFY_WITH_TIMEOUT(browserOf(form)->url().startsWith(sim.inboxUrl().toString()),
                             LoadTimeout);
}

// The list's stream row shows what the watch concluded: signed out while the
// session has ended, OK again once the stream is read after a sign-in.
void TestFrmMain::streamRowReadsOkAfterASignIn()
{
    QNetworkAccessManager network;
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    TfrmMain form(configFor(&sim), &network);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(analysed.count() >= 1, LoadTimeout);
    form.openProfiles();
    // Row 0 is the stream's row. Reading it through a function gives the waiting comparison below
    // a fresh value on every try.
    const auto status = [&] { return form.profileList()->model()->statusText(0); };
    QCOMPARE(status(), QStringLiteral("OK"));

    const QString login = QStringLiteral("https://") + sim.serviceHost() + QStringLiteral("/login");
    // Makes the simulator treat the session as ended, so the next refresh lands on the login page.
    QVERIFY(sim.control({{"fault", "signedout"}}));
    form.streamWatcher()->RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(browserOf(form)->url().startsWith(login), LoadTimeout);
    // Waited for separately, because the address can change before the watch has drawn its
    // conclusion.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Signed out"), LoadTimeout);
    // Taken before the sign-in, so that the wait below needs a new analysis and isn't satisfied by
    // an older one.
    const int before = analysed.count();
    browserOf(form)->loadUrl(login + QStringLiteral("/submit"));
    QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > before, LoadTimeout);
    QCOMPARE(status(), QStringLiteral("OK"));
}

// The class is declared in a source file, so its generated meta-object code has to be included
// here, after the declaration.
KW_BROWSER_TEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
