/*
 * Drives one real notifier window against a simulated web service and checks what the user gets to
 * see: balloons, log lines, tray menu, taskbar overlay, and the recovery from dead renderers, a
 * lost server or an expired session. One StreamFixture is built in initTestCase and shared by the
 * test functions, so browser, watcher, timer and signal spies carry their state from one function
 * to the next. For that reason init takes simulator and watcher back to the same stream (09:41,
 * count 3), except before the first function, which examines what the start left. A typical
 * function changes the simulator with control, calls refreshAndAnalyse, then compares the
 * balloons, the log and the values the watcher remembers.
 */
#include "guitest.h"
#include "notifier/autostart.h"
#include "notifier/browser.h"
#include "notifier/desktopintegration.h"
#include "notifier/frmmain.h"
#include "notifier/streamwatcher.h"
#include "notifier/trayicon.h"
#include "notifier/windowtimer.h"
#include "platform/desktopnotifications.h"
#include "platform/taskbar.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QWebEnginePage>

#include <functional>
#include <memory>

#include <csignal>

using namespace kwillwatch;

namespace {
// In milliseconds. It is an upper limit for waits on loads and analyses, not a delay: the waits
// return as soon as their condition holds.
constexpr int LoadTimeout = 30000;

// Counts what the alert draws on the taskbar button, where one exists.
class FakeTaskbar : public kw::platform::TaskbarList3
{
public:
    // Icons in the order they were set. A null icon stands for an overlay taken off again, which
    // the alert test looks for after ClearAlert.
    QList<QIcon> overlays;
    void SetOverlayIcon(QWidget *, const QIcon &icon, const QString &) override
    {
        overlays << icon;
    }
    // Buttons are ignored here, because thumbnailCommands hands its messages straight to
    // WMCommand.
    void ThumbBarAddButtons(QWidget *, const QList<QIcon> &, const QList<QString> &) override {}
};
} // namespace

// Finds a child by type and object name anywhere below the parent, since findChild searches
// recursively. A name that does not match ends the whole test program through qFatal, so callers
// use the result without a null check.
template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// One notifier window against one simulator for the whole test case; each
// function starts from the same stream, analysed, with nothing on show.
class StreamFixture
{
public:
    // Members are initialised in the order of their declaration, so env and sim exist before
    // config() reads sim and before form is built from the result. The references bind to objects
    // that belong to form. Both spies are connected before the window is shown, so analyses and
    // balloons that follow show() are counted.
    StreamFixture()
        : form(config(), &network), watcher(*form.streamWatcher()),
          desktop(*form.desktopIntegration()), tray(*child<TrayIcon>(form, "trycnNotify")),
          log(*child<QPlainTextEdit>(form, "mmoSource")),
          check(*child<QCheckBox>(form, "chkRefresh")),
          timer(*child<WindowTimer>(form, "tmrRefresh")),
          analysed(&watcher, &StreamWatcher::pageAnalysed), balloons(&tray, &TrayIcon::balloonShown)
    {
        // Sources lost with a killed renderer are given up sooner than in use.
        watcher.setSourceTimeout(5000);
        form.show();
    }

    // Waits for the next load of the main frame to end.
    bool nextLoadEnds(const std::function<void()> &start)
    {
        // The spy is attached before start() runs, so a load that ends at once still counts. A
        // load that fails ends the wait too, which serverAwayForThreeRefreshes needs for its error
        // pages.
        QSignalSpy loads(watcher.browser(), &Browser::loadEnd);
        start();
        return QTest::qWaitFor([&] { return loads.count() > 0; }, LoadTimeout);
    }

    // Asks the page afresh on each call, so the result follows a renderer that was replaced after
    // a kill.
    qint64 rendererPid() const { return watcher.browser()->view()->page()->renderProcessPid(); }

    // Balloons that were notices, not alerts, with the given text.
    int balloonsWith(const QString &text) const
    {
        // Argument 1 of balloonShown is the text and argument 2 the kind. The comparison adds 0 or
        // 1, and the count goes back to the last balloons.clear() in reset().
        int n = 0;
        for (const QList<QVariant> &b : balloons)
            n += b.at(1).toString() == text;
        return n;
    }

    // Runs from the initialiser list before form exists, so it may use only members declared above
    // form; it reads nothing but sim.
    Config config() { return StreamConfig(sim); }

    // Refreshes as the timer does and waits for the analysis of the new page.
    bool refreshAndAnalyse()
    {
        // The analysed spy is not cleared between functions, so a new analysis shows only as a
        // rise over this count. A page that is not analysed, such as one loaded while refreshing
        // is paused, makes the wait run out and the result false.
        const int before = analysed.count();
        watcher.RefreshStream();
        return QTest::qWaitFor(
            [&] { return analysed.count() > before && watcher.analysesPending() == 0; },
            LoadTimeout);
    }

    // Back to the starting stream, analysed, with the log and the signs empty.
    bool reset()
    {
        // The fault is set back along with the values; otherwise a function that stopped half way
        // would hand a broken service to the next one.
        if (!sim.control(
                {{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}, {"fault", "none"}}))
            return false;
        // Undoes what earlier functions leave behind: a hidden window, an interval of 16, or
        // refreshing switched off. Refreshing has to be on before the loop below, which waits for
        // analyses.
        form.show();
        form.setWindowState(Qt::WindowNoState);
        child<QSpinBox>(form, "spedInterval")->setValue(1);
        if (!check.isChecked())
            check.click();
        // A count change waits one analysis behind a post change: at most twice.
        for (int i = 0; i < 2 && !atStart(); ++i)
            if (!refreshAndAnalyse())
                return false;
        // The refreshes above can raise alerts of their own on the way back to 09:41, so the signs
        // are emptied only after them. The analysed spy keeps its count, which is why tests note
        // it before they wait for more.
        log.clear();
        form.ClearAlert();
        balloons.clear();
        // The loop may have used both rounds without arriving; this last look turns that into a
        // failure of init.
        return atStart();
    }

    // lastTime and lastNotif are what the watcher compares the next page with, so a test's first
    // change is measured against 09:41 and 3. The address counts as well, because
    // loginFlagClearsOnAnyOtherLoad ends on the login page.
    bool atStart() const
    {
        return watcher.lastTime() == QStringLiteral("09:41") &&
               watcher.lastNotif() == QStringLiteral("3") &&
               watcher.browser()->url() == form.configuration().StreamPageUrl();
    }

    // Splitting an empty text gives one empty piece, so last() has something to return even when
    // the log is empty.
    QString lastLogLine() const { return log.toPlainText().split(u'\n').last(); }
    int logLines() const
    {
        // For the same reason an empty log has to be counted as 0 separately: its split would have
        // size 1.
        const QString text = log.toPlainText();
        return text.isEmpty() ? 0 : text.split(u'\n').size();
    }

    // The order of these members matters at the end too: destruction runs backwards, so the spies
    // and the form go before the network manager, the simulator and the environment they use.
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QNetworkAccessManager network;
    TfrmMain form;
    StreamWatcher &watcher;
    DesktopIntegration &desktop;
    TrayIcon &tray;
    QPlainTextEdit &log;
    QCheckBox &check;
    WindowTimer &timer;
    QSignalSpy analysed;
    QSignalSpy balloons;
};

// Qt Test runs the slots in the order declared here, and some depend on it. The first function
// needs the state of the start, and rendererThatKeepsDyingIsToldOnce allows for renderer deaths
// caused by the functions before it.
class TestStreamWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void firstAnalysableLoadStartsRefreshingSilently();
    void changesRaiseOneAlertEach();
    void unchangedPageRaisesNothing();
    void lowerCaseMarkerCounts();
    void loginDoneThenSettingsGoesToTheStream();
    void loginFlagClearsOnAnyOtherLoad();
    void uncheckingPausesAndCheckingWaitsAFullInterval();
    void faultsRaiseNothingAndRefreshGoesOn_data();
    void faultsRaiseNothingAndRefreshGoesOn();
    void trayMenuOffersShowOrHide();
    void hiddenMaximizedWindowComesBackMaximized();
    void startAtLoginItemWritesTheEntry();
    void hideDoesNotWaitForTheMinimizedState();
    void clickOrActivationClearsTheAlert();
    void alertsInARowKeepTheOverlayAdvancing();
    void thumbnailCommands_data();
    void thumbnailCommands();
    void alertBalloonClickShowsTheWindow();
    void balloonKindComesBackWithItsClick();
    void killedRendererBetweenRefreshes();
    void killedRendererDuringTheSourceRequest();
    void rendererThatKeepsDyingIsToldOnce();
    void serverAwayForThreeRefreshes();
    void changedMarkupIsToldOncePerEpisode();
    void expiredSessionIsToldOncePerEpisode();
    void networkReturnRefreshesSoon();
    void hiddenWindowLetsThePageGoBetweenRefreshes();

private:
    // Destroyed in cleanupTestCase rather than with this object, so the window and its browser are
    // gone before the test run returns.
    std::unique_ptr<StreamFixture> f;
};

void TestStreamWatch::initTestCase()
{
    f = std::make_unique<StreamFixture>();
    QVERIFY2(f->sim.isReady(), qPrintable(f->sim.error()));
    QVERIFY(f->sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    // Nothing here asks for a refresh: the first analysis has to come from the window's own start,
    // which the first function then examines.
    QVERIFY(QTest::qWaitFor(
        [&] { return f->analysed.count() >= 1 && f->watcher.analysesPending() == 0; },
        LoadTimeout));
}

// Runs before each data row as well, so the fault rows do not see one another's values. If the
// reset fails, Qt Test skips the function instead of running it from an unknown state.
void TestStreamWatch::init()
{
    // The first function sees the stream as the start left it.
    if (QTest::currentTestFunction() !=
        QLatin1String("firstAnalysableLoadStartsRefreshingSilently"))
        QVERIFY(f->reset());
}

void TestStreamWatch::cleanupTestCase()
{
    // This is the reset of the unique_ptr, which destroys the fixture; f->reset() in init is the
    // fixture's own.
    f.reset();
}

void TestStreamWatch::firstAnalysableLoadStartsRefreshingSilently()
{
    TfrmMain &form = f->form;
    QCOMPARE(f->watcher.browser()->url(), form.configuration().StreamPageUrl());
    QVERIFY(f->check.isEnabled());
    QVERIFY(f->check.isChecked());
    QVERIFY(f->timer.isActive());
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    // The first values read have nothing to be compared with. They are stored as the starting
    // point, without a log line or a balloon.
    QCOMPARE(f->logLines(), 0);
    QCOMPARE(f->balloons.count(), 0);
    // The analysis takes the keyboard focus into the browser: the page
    // itself, or the view's proxy that stands for it.
    QWidget *view = f->watcher.browser()->view();
    // The window's focus child, whether or not the window is active now.
    QWidget *focused = form.focusWidget();
    // Checked first because focusProxy() can be null as well, and two null pointers would compare
    // equal below.
    QVERIFY(focused);
    QVERIFY(focused == view || focused == view->focusProxy() || view->isAncestorOf(focused));
}

void TestStreamWatch::changesRaiseOneAlertEach()
{
    TfrmMain &form = f->form;
    // A new post and a new count at once: the post wins, the count waits.
    QVERIFY(f->sim.control({{"time", "10:15"}, {"count", "5"}}));
    // One analysis reports one change at most: 10:15 is alerted and stored, while the 5 is left
    // alone, so lastNotif still reads 3.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:15"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    QVERIFY(f->tray.animate());

    // The page is the same as before, but its 5 still differs from the stored 3, so this analysis
    // raises the alert that was put off.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Notification has changed!"));
    // The log line of a count alert starts with a plus sign, whereas that of a post alert is the
    // time alone.
    QVERIFY(f->lastLogLine().startsWith(u'+'));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("5"));

    QVERIFY(f->sim.control({{"count", "0"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2); // down to 0 is no news
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("0"));

    // Going up from the stored 0 is news again. The log then has one line for each balloon: the
    // post at 10:15, the count 5 and the count 1.
    QVERIFY(f->sim.control({{"count", "1"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 3);
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(child<QStatusBar>(form, "stb1")
                 ->currentMessage()
                 .startsWith(QStringLiteral("Latest refresh: ")),
             true);
}

void TestStreamWatch::unchangedPageRaisesNothing()
{
    // Refreshes as the timer does them alternate with those of the menu. The menu's refresh is not
    // waited for, so the next round may fall into its load, and even then the same page must not
    // pass for a change.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(f->refreshAndAnalyse());
        f->form.miRefreshClick();
    }
    // An analysis still pending could raise a balloon after the comparison, so it is waited out
    // first.
    QVERIFY(QTest::qWaitFor([&] { return f->watcher.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(f->logLines(), 0);
}

void TestStreamWatch::lowerCaseMarkerCounts()
{
    // The time changes together with the marker. A marker that was not recognised would leave the
    // log without the new time, so the log line proves that the page was read.
    QVERIFY(f->sim.control({{"marker", "stream"}, {"time", "11:00"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:00"));
    QVERIFY(f->sim.control({{"marker", "Flux"}, {"time", "11:05"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:05"));
}

void TestStreamWatch::loginDoneThenSettingsGoesToTheStream()
{
    TfrmMain &form = f->form;
    const int before = f->analysed.count();
    // The login-done page moves on to the settings page by itself.
    f->watcher.browser()->loadUrl(form.configuration().LoginDoneUrl());
    // The flag is up only on the way to the stream and is down again at the end of this function,
    // so it has to be caught here, before the analysis is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(f->watcher.authenticating(), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QCOMPARE(f->watcher.browser()->url(), form.configuration().StreamPageUrl());
    QVERIFY(!f->watcher.authenticating());
}

void TestStreamWatch::loginFlagClearsOnAnyOtherLoad()
{
    TfrmMain &form = f->form;
    f->watcher.browser()->loadUrl(form.configuration().LoginDoneUrl());
    QTRY_VERIFY_WITH_TIMEOUT(f->watcher.authenticating(), LoadTimeout);
    const QString login =
        QStringLiteral("https://") + f->sim.serviceHost() + QStringLiteral("/login");
    // Started while the flag is up, ahead of the settings page that would follow by itself. A load
    // of any other page has to drop the flag, and with it the redirect to the stream.
    f->watcher.browser()->loadUrl(login);
    QTRY_COMPARE_WITH_TIMEOUT(f->watcher.browser()->url(), login, LoadTimeout);
    QTRY_VERIFY(!f->watcher.authenticating());
    // A redirect would come some time after the address first matched, so the address is compared
    // once more after a pause.
    QTest::qWait(1500);
    QCOMPARE(f->watcher.browser()->url(), login); // not sent on to the stream
}

void TestStreamWatch::uncheckingPausesAndCheckingWaitsAFullInterval()
{
    TfrmMain &form = f->form;
    f->check.click();
    QVERIFY(!f->timer.isActive());
    const int before = f->analysed.count();
    // While paused, analysed must not rise and cannot be waited for; the end of the load is the
    // sign that the refresh took place.
    QSignalSpy loads(f->watcher.browser(), &Browser::loadEnd);
    QVERIFY(f->sim.control({{"time", "12:00"}}));
    f->watcher.RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(loads.count() > 0, LoadTimeout);
    // Gives an analysis that wrongly followed the load time to show itself.
    QTest::qWait(200);
    QCOMPARE(f->analysed.count(), before); // paused: no analysis
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    // Changing the interval while paused only stores it.
    child<QSpinBox>(form, "spedInterval")->setValue(16);
    QVERIFY(!f->timer.isActive());
    // The box counts minutes and the timer milliseconds: 16 minutes are 960000.
    QCOMPARE(f->timer.interval(), 16 * 60000);
    f->check.click();
    QVERIFY(f->timer.isActive());
    // Checking the box starts a full countdown. With 2 seconds allowed for the test itself, more
    // than 958000 of the 960000 ms must be left.
    QVERIFY(f->timer.remainingTime() > 16 * 60000 - 2000);
    // The change made during the pause is reported against the old values.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("12:00"));
}

void TestStreamWatch::faultsRaiseNothingAndRefreshGoesOn_data()
{
    QTest::addColumn<QString>("fault");
    // The values go to the simulator as its fault setting; the row titles serve the test report
    // only.
    QTest::newRow("server error") << "500";
    QTest::newRow("no markers") << "nomarkers";
    QTest::newRow("slow answer") << "slow";
    QTest::newRow("closed connection") << "close";
}

void TestStreamWatch::faultsRaiseNothingAndRefreshGoesOn()
{
    QFETCH(QString, fault);
    // Time and count change along with the fault, so an answer that was taken over in part would
    // show below, where the old 09:41 and 3 are expected.
    QVERIFY(f->sim.control({{"fault", fault}, {"slow", "5"}, {"time", "13:13"}, {"count", "9"}}));
    // refreshAndAnalyse would not do here, as it demands a finished analysis and an error page
    // brings none.
    f->watcher.RefreshStream();
    QVERIFY(QTest::qWaitFor([&] { return f->watcher.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    QVERIFY(f->timer.isActive());
    // The next tick finds the service well again.
    QVERIFY(f->sim.control({{"fault", "none"}}));
    QVERIFY(f->refreshAndAnalyse());
    // The new post is still measured against 09:41, so the fault delays its alert but does not
    // lose it.
    QCOMPARE(f->lastLogLine(), QStringLiteral("13:13"));
}

void TestStreamWatch::trayMenuOffersShowOrHide()
{
    TfrmMain &form = f->form;
    // The menu picks its items at the moment it is about to open. The signal is emitted by hand,
    // so no menu has to be opened on the screen.
    emit f->desktop.trayMenu()->aboutToShow();
    QVERIFY(child<QAction>(form, "miHide")->isVisible());
    QVERIFY(!child<QAction>(form, "miShow")->isVisible());
    QCOMPARE(f->desktop.trayMenu()->defaultAction(), child<QAction>(form, "miHide"));
    QVERIFY(child<QAction>(form, "miHide")->font().bold());
    QVERIFY(child<QAction>(form, "miRefresh")->isVisible() &&
            child<QAction>(form, "miQuit")->isVisible());

    form.hide();
    emit f->desktop.trayMenu()->aboutToShow();
    QVERIFY(child<QAction>(form, "miShow")->isVisible());
    QVERIFY(!child<QAction>(form, "miHide")->isVisible());
    QCOMPARE(f->desktop.trayMenu()->defaultAction(), child<QAction>(form, "miShow"));
    QVERIFY(child<QAction>(form, "miShow")->font().bold());
    // The bold font has to move along with the default action; left on miHide, it would mark two
    // items as the default.
    QVERIFY(!child<QAction>(form, "miHide")->font().bold());
}

void TestStreamWatch::hiddenMaximizedWindowComesBackMaximized()
{
    TfrmMain &form = f->form;
    form.setWindowState(Qt::WindowMaximized);
    form.miHideClick();
    // Hiding is completed after a pause and not within miHideClick, so the test has to wait for
    // it.
    QTRY_VERIFY(!form.isVisible());
    // The state kept for later is the one before hiding, not the minimized state the window passes
    // through on its way.
    QCOMPARE(form.lastState(), wsMaximized);
    form.miShowClick();
    QVERIFY(form.isVisible());
    QVERIFY(form.isMaximized());
    QVERIFY(!form.isMinimized());

    // The same road again from a normal window: the maximized state of the first round must not be
    // brought back.
    form.setWindowState(Qt::WindowNoState);
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    form.miShowClick();
    QVERIFY(!form.isMaximized());
}

void TestStreamWatch::startAtLoginItemWritesTheEntry()
{
    auto *item = child<QAction>(f->form, "miStartAtLogin");
    const QString entry = AutostartEntryPath();
    // Checked before anything is written: the entry has to lie in the isolated configuration
    // folder, not in that of the person running the test.
    QVERIFY(entry.startsWith(f->env.configHome() + QStringLiteral("/autostart/")));
    emit f->desktop.trayMenu()->aboutToShow();
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());
    item->trigger();
    QVERIFY(item->isChecked());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("--tray"), content.constData());
    file.close();
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(entry));
    // Written elsewhere meanwhile: the menu shows the truth when it opens.
    InstallAutostart(QStringLiteral("/usr/bin/Kwillwatch"));
    emit f->desktop.trayMenu()->aboutToShow();
    QVERIFY(item->isChecked());
    // The environment is shared with the later functions and reset() does not touch the entry, so
    // it is removed here.
    RemoveAutostart();
}

void TestStreamWatch::hideDoesNotWaitForTheMinimizedState()
{
    TfrmMain &form = f->form;
    // A Wayland compositor never confirms the minimized state: the window
    // reads normal again at once.
    form.miHideClick();
    // Plays the part of such a compositor: the minimized state is gone before the hide is
    // completed, and the window must be hidden nevertheless.
    form.setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(!form.isVisible());
    // Shown again within the pause: it stays.
    form.miShowClick();
    form.miHideClick();
    form.miShowClick();
    // Long enough for a hide left over from miHideClick to strike; showing the window has to have
    // called it off.
    QTest::qWait(800);
    QVERIFY(form.isVisible());
}

void TestStreamWatch::clickOrActivationClearsTheAlert()
{
    TfrmMain &form = f->form;
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    QVERIFY(f->tray.animate());
    // Waits until the animation has moved on to image 1. Only then does the 0 after the click
    // prove that the first image was put back.
    QTRY_COMPARE_WITH_TIMEOUT(f->tray.imageIndex(), 1, 2500);
    form.trycnNotifyClick();
    QVERIFY(!f->tray.animate());
    QCOMPARE(f->tray.imageIndex(), 0);

    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    // Bringing the application to the front counts as having seen the alert, just like a click on
    // the tray icon.
    form.aplctnvnts1Activate();
    QVERIFY(!f->tray.animate());

    // A double click clears the animation and toggles the window.
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    form.trycnNotifyDblClick();
    QVERIFY(!f->tray.animate());
    QVERIFY(!form.isVisible());
    form.trycnNotifyDblClick();
    QVERIFY(form.isVisible());
    // An alert brings a hidden window back.
    form.hide();
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    QVERIFY(form.isVisible());
}

void TestStreamWatch::alertsInARowKeepTheOverlayAdvancing()
{
    TfrmMain &form = f->form;
    // Without a taskbar the first tick stops the overlay timer.
    form.Notify(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(!child<WindowTimer>(form, "tmrOverlay")->isActive());

    // The desktop integration takes ownership; the raw pointer is kept to read the recorded icons
    // and is valid as long as this taskbar stays set. It remains in place for the functions that
    // follow.
    auto *taskbar = new FakeTaskbar;
    f->desktop.setTaskbar(std::unique_ptr<kw::platform::TaskbarList3>(taskbar));
    form.Notify(QStringLiteral("a"), QStringLiteral("2"));
    form.Notify(QStringLiteral("b"), QStringLiteral("3"));
    // The alert raised before there was a taskbar is logged as well, hence three lines for two
    // overlays.
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("b"));
    QVERIFY(child<WindowTimer>(form, "tmrOverlay")->isActive());
    // overlayFrame is the picture to be drawn next. Each of the two alerts drew one, pictures 0
    // and 1, without waiting for the timer.
    QCOMPARE(f->desktop.overlayFrame(), 2); // green, then orange
    form.ClearAlert();
    QVERIFY(!child<WindowTimer>(form, "tmrOverlay")->isActive());
    QVERIFY(taskbar->overlays.last().isNull());
    form.Notify(QStringLiteral("c"), QStringLiteral("4"));
    // ClearAlert took the overlay off but left the frame at 2, so the next alert goes on from
    // there. QIcon has no equality operator; copies of one icon share their cacheKey.
    QCOMPARE(taskbar->overlays.last().cacheKey(),
             f->desktop.overlayPictures().at(2).cacheKey()); // magenta
    // The third alert left the frame after picture 2. The first tick draws picture 3, the second
    // starts over with picture 0, and picture 1 is next.
    f->desktop.tmrOverlayTimer();
    f->desktop.tmrOverlayTimer();
    QCOMPARE(f->desktop.overlayFrame(), 1); // wrapped after blue
}

void TestStreamWatch::thumbnailCommands_data()
{
    QTest::addColumn<quint32>("wParam");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<bool>("closes");
    // As in a WM_COMMAND message, the upper 16 bits carry the notification code and the lower 16
    // the button: THBN_CLICKED << 16 | 1 is a click on button 1.
    QTest::newRow("refresh button")
        << (DesktopIntegration::THBN_CLICKED << 16 | 0u) << true << false;
    QTest::newRow("exit button") << (DesktopIntegration::THBN_CLICKED << 16 | 1u) << false << true;
    QTest::newRow("unknown button")
        << (DesktopIntegration::THBN_CLICKED << 16 | 2u) << false << false;
    // Button 0 with a different code: the button number alone must not start a refresh.
    QTest::newRow("other notification") << (0x1234u << 16 | 0u) << false << false;
}

void TestStreamWatch::thumbnailCommands()
{
    QFETCH(quint32, wParam);
    QFETCH(bool, reloads);
    QFETCH(bool, closes);
    TfrmMain &form = f->form;
    QSignalSpy closed(&form, &TfrmMain::closed);
    const int before = f->analysed.count();
    f->desktop.WMCommand(wParam);
    // That nothing happens can only be seen by waiting a while. A reload needs no fixed wait, as
    // its analysis is waited for below.
    QTest::qWait(reloads ? 0 : 500);
    if (reloads)
        QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    else
        QCOMPARE(f->analysed.count(), before);
    // Exit closes the window without destroying form, so the next reset() can show it again.
    QCOMPARE(closed.count(), closes ? 1 : 0);
}

void TestStreamWatch::alertBalloonClickShowsTheWindow()
{
    TfrmMain &form = f->form;
    form.hide();
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    // Notify has just shown the window by itself. It is hidden once more so that its return can
    // only be due to the click.
    form.hide();
    form.trycnNotifyBalloonClick(BalloonKind::Information);
    QVERIFY(form.isVisible());
    QVERIFY(!f->tray.animate());
}

void TestStreamWatch::balloonKindComesBackWithItsClick()
{
    // The clicks below are emitted on the platform's balloon itself, so the whole road from there
    // through the desktop integration to the form is covered.
    auto *balloon = f->tray.findChild<kw::platform::TrayBalloon *>();
    QVERIFY(balloon);
    QSignalSpy clicks(&f->desktop, &DesktopIntegration::balloonClicked);
    f->desktop.showBalloon(QStringLiteral("offer"), BalloonKind::UpdateOffer);
    DialogAnswer consent;
    // The click opens a modal dialog and emit returns only after it is answered, so the answer is
    // arranged beforehand. Ignore ends the update at that point.
    answerNextDialog(&consent, QStringLiteral("Ignore"));
    emit balloon->clicked();
    QVERIFY(consent.seen); // the offer asks before anything else
    QCOMPARE(consent.text, QStringLiteral("Do you want to update?"));
    // A newer balloon replaces the offer, and its kind with it.
    f->desktop.showBalloon(QStringLiteral("news"), BalloonKind::Information);
    f->form.hide();
    emit balloon->clicked();
    QVERIFY(f->form.isVisible());
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(qvariant_cast<BalloonKind>(clicks.at(0).at(0)), BalloonKind::UpdateOffer);
    QCOMPARE(qvariant_cast<BalloonKind>(clicks.at(1).at(0)), BalloonKind::Information);
}

void TestStreamWatch::killedRendererBetweenRefreshes()
{
    const qint64 pid = f->rendererPid();
    // The page reports 0 while it has no renderer, and kill with 0 would signal the test's own
    // process group.
    QVERIFY(pid > 0);
    // Changed before the kill, so the page loaded in recovery already has the new post.
    QVERIFY(f->sim.control({{"time", "10:30"}}));
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // The stream comes back by itself, and with it the change, once.
    QTRY_VERIFY_WITH_TIMEOUT(f->balloons.count() >= 1, LoadTimeout);
    // Leaves time for a second balloon to turn up before exactly one is demanded.
    QTest::qWait(500);
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:30"));
    QVERIFY(f->rendererPid() != pid);
    QVERIFY(f->timer.isActive());
}

void TestStreamWatch::killedRendererDuringTheSourceRequest()
{
    QVERIFY(f->sim.control({{"time", "10:35"}}));
    // Right behind the watcher's own handler, which has just asked for the source.
    bool killed = false;
    // Slots run in the order they were connected, so the watcher's handler has already raised
    // analysesPending() when this one looks. The killed flag spares the renderer of the recovery
    // load.
    const auto connection = connect(f->watcher.browser(), &Browser::loadEnd, this, [&] {
        if (!killed && f->watcher.analysesPending() > 0)
            killed = ::kill(pid_t(f->rendererPid()), SIGKILL) == 0;
    });
    f->watcher.RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(killed, LoadTimeout);
    // The lambda refers to a local variable while the browser lives on in the fixture, so the
    // connection is cut here.
    disconnect(connection);
    QTRY_VERIFY_WITH_TIMEOUT(f->balloons.count() >= 1, LoadTimeout);
    QTest::qWait(500);
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:35"));
    // Refreshing goes on: the countdown runs, nothing waits for the lost source.
    QTRY_COMPARE_WITH_TIMEOUT(f->watcher.analysesPending(), 0, LoadTimeout);
    QVERIFY(f->timer.isActive());
}

void TestStreamWatch::rendererThatKeepsDyingIsToldOnce()
{
    const QString told =
        QStringLiteral("The stream page keeps crashing; Kwillwatch loads it again each time.");
    // One round more than the notice needs, to see that it is not repeated.
    for (int i = 0; i < StreamWatcher::RendererDeathsBeforeNotice + 1; ++i) {
        // The stream's values stay the same, so a recovery ends in an analysis without an alert.
        // That analysis is the sign that the page is back and the next kill may follow.
        const int before = f->analysed.count();
        QTRY_VERIFY_WITH_TIMEOUT(f->rendererPid() > 0, LoadTimeout);
        QCOMPARE(::kill(pid_t(f->rendererPid()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
        // Deaths earlier in this run may count towards the same interval.
        QVERIFY(f->balloonsWith(told) <= 1);
        // i starts at 0: with a limit of 3, for example, the notice is due from i = 2 on.
        if (i + 1 >= StreamWatcher::RendererDeathsBeforeNotice)
            QCOMPARE(f->balloonsWith(told), 1);
    }
    QCOMPARE(f->balloons.count(), 1); // no alert: nothing changed
    QCOMPARE(f->balloons.last().at(2).toInt(), int(BalloonKind::Information));
}

void TestStreamWatch::serverAwayForThreeRefreshes()
{
    const int analysedBefore = f->analysed.count();
    QVERIFY(f->sim.stop());
    // A load against the stopped server still ends, with an error page, so the ends of loads are
    // counted here instead of analyses.
    for (int i = 0; i < 3; ++i)
        QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
    QVERIFY(f->sim.restart());
    // Error pages are neither analysed nor told.
    QCOMPARE(f->analysed.count(), analysedBefore);
    QCOMPARE(f->balloons.count(), 0);
    QVERIFY(f->timer.isActive());
    // The restarted simulator is given the full set of values, so that the time is the one
    // difference from the stored 09:41 and 3.
    QVERIFY(f->sim.control({{"time", "10:45"}, {"count", "3"}, {"marker", "Stream"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:45"));
}

void TestStreamWatch::changedMarkupIsToldOncePerEpisode()
{
    const QString told = QStringLiteral("Kwillwatch cannot read the stream page any more.");
    QVERIFY(f->sim.control({{"fault", "markup"}, {"time", "11:11"}}));
    // Pages that cannot be read still count as analysed, so refreshAndAnalyse works here. With a
    // limit of 3, for example, rounds 1 and 2 expect no notice and rounds 3 to 5 exactly one.
    for (int i = 1; i <= StreamWatcher::BlindAnalysesBeforeNotice + 2; ++i) {
        QVERIFY(f->refreshAndAnalyse());
        QCOMPARE(f->balloonsWith(told), i >= StreamWatcher::BlindAnalysesBeforeNotice ? 1 : 0);
    }
    // The notice is a balloon only; the log is kept for changes of the stream.
    QCOMPARE(f->logLines(), 0);
    // Readable again: the change made meanwhile is alerted.
    QVERIFY(f->sim.control({{"fault", "none"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:11"));
    // A later episode is told again.
    QVERIFY(f->sim.control({{"fault", "nomarkers"}}));
    // This time the markers are missing, which leads to the same notice. The spy was not cleared
    // in between, so the second episode raises the count from 1 to 2.
    for (int i = 0; i < StreamWatcher::BlindAnalysesBeforeNotice; ++i)
        QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloonsWith(told), 2);
}

void TestStreamWatch::expiredSessionIsToldOncePerEpisode()
{
    const QString told =
        QStringLiteral("You are signed out. Sign in again in the Kwillwatch window.");
    const QString login =
        QStringLiteral("https://") + f->sim.serviceHost() + QStringLiteral("/login");
    QVERIFY(f->sim.control({{"fault", "signedout"}}));
    // Both refreshes end on the login page. The second belongs to the same episode, so the count
    // has to stay at 1.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
        QTRY_VERIFY_WITH_TIMEOUT(f->watcher.browser()->url().startsWith(login), LoadTimeout);
        QCOMPARE(f->balloonsWith(told), 1);
    }
    QVERIFY(f->timer.isActive());
    // Signing in again through the login road leads back to the stream.
    const int before = f->analysed.count();
    // The test does not take the fault back itself: signing in at the simulator ends it, which is
    // why signedout is set a second time below.
    f->watcher.browser()->loadUrl(login + QStringLiteral("/submit"));
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QCOMPARE(f->watcher.browser()->url(), f->form.configuration().StreamPageUrl());
    // A later expiry is told again.
    QVERIFY(f->sim.control({{"fault", "signedout"}}));
    QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
    QCOMPARE(f->balloonsWith(told), 2);
    QCOMPARE(f->logLines(), 0);
}

void TestStreamWatch::networkReturnRefreshesSoon()
{
    auto *status = child<QStatusBar>(f->form, "stb1");
    // Emptied so that the text found afterwards must come from this refresh and not from an
    // earlier one.
    status->clearMessage();
    const int before = f->analysed.count();
    f->watcher.catchUp();
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QVERIFY(status->currentMessage().startsWith(QStringLiteral("Latest refresh: ")));
    // Paused: nothing is refreshed.
    f->check.click();
    status->clearMessage();
    f->watcher.catchUp();
    // Outlasts the delay of catchUp by a second, so a refresh it had scheduled would have left its
    // text in the status bar by now.
    QTest::qWait(StreamWatcher::CatchUpDelayMs + 1000);
    QCOMPARE(status->currentMessage(), QString());
}

void TestStreamWatch::hiddenWindowLetsThePageGoBetweenRefreshes()
{
    Browser *browser = f->watcher.browser();
    QSignalSpy loads(browser, &Browser::loadEnd);
    f->form.miHideClick();
    QTRY_VERIFY(!f->form.isVisible());
    QVERIFY(f->refreshAndAnalyse());
    // The page is let go only after the refresh has been analysed, and a little later, hence the
    // wait.
    QTRY_VERIFY(browser->isDiscarded());
    // Counted after the discard, because the spy also holds the load of the refresh just done.
    const int loadsAfterDiscard = loads.count();
    // Letting it go is no crash: nothing reloads it, nothing is told.
    QTest::qWait(StreamWatcher::RecoveryDelayMs + 1000);
    QCOMPARE(loads.count(), loadsAfterDiscard);
    QCOMPARE(f->balloons.count(), 0);
    // The next refresh loads it again and reports as ever.
    QVERIFY(f->sim.control({{"time", "12:34"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("12:34"));
    QCOMPARE(f->balloons.count(), 1);
    // The alert showed the window again: its page stays.
    QVERIFY(f->form.isVisible());
    QVERIFY(!browser->isDiscarded());
    // Shown while let go, the page comes back by itself and is not analysed again.
    f->form.miHideClick();
    QTRY_VERIFY(!f->form.isVisible());
    QVERIFY(f->refreshAndAnalyse());
    QTRY_VERIFY(browser->isDiscarded());
    // The load that follows is for display only and must leave this count unchanged.
    const int analysedBefore = f->analysed.count();
    f->form.miShowClick();
    QTRY_VERIFY_WITH_TIMEOUT(!browser->isDiscarded(), LoadTimeout);
    QTest::qWait(1500);
    QCOMPARE(f->analysed.count(), analysedBefore);
    QCOMPARE(f->balloons.count(), 1);
}

KW_BROWSER_TEST_MAIN(TestStreamWatch)
#include "tst_streamwatch.moc"
