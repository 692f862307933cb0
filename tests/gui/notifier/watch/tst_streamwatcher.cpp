// The stream watcher in the window, against the simulator and the real browser.
#include "common/error.h"
#include "tests/support/streamfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QWebEnginePage>

#include <memory>

#include <csignal>

using namespace kwillwatch;
using namespace kwtest;

class TestStreamWatcher : public QObject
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
    void killedRendererBetweenRefreshes();
    void killedRendererDuringTheSourceRequest();
    void rendererThatKeepsDyingIsToldOnce();
    void deadPageWaitsLongerEachDeathInARow();
    void failingAlertListenerLeavesRefreshingOn();
    void serverAwayForThreeRefreshes();
    void changedMarkupIsToldOncePerEpisode();
    void expiredSessionIsToldOncePerEpisode();
    void networkReturnRefreshesSoon();
    void refreshWaitsForTheUsersPick();
    void hiddenWindowLetsThePageGoBetweenRefreshes();
    void watcherWithoutAWindowAnalysesAndAlerts();

private:
    std::unique_ptr<StreamFixture> f;
};

void TestStreamWatcher::initTestCase()
{
    f = std::make_unique<StreamFixture>();
    QVERIFY2(f->sim.isReady(), qPrintable(f->sim.error()));
    QVERIFY(f->sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    QVERIFY(QTest::qWaitFor(
        [&] { return f->analysed.count() >= 1 && f->watcher.analysesPending() == 0; },
        LoadTimeout));
}

void TestStreamWatcher::init()
{
    if (QTest::currentTestFunction() == QLatin1String("watcherWithoutAWindowAnalysesAndAlerts"))
        return;
    // The first function sees the stream as the start left it.
    if (QTest::currentTestFunction() !=
        QLatin1String("firstAnalysableLoadStartsRefreshingSilently"))
        QVERIFY(f->reset());
}

void TestStreamWatcher::cleanupTestCase()
{
    f.reset();
}

void TestStreamWatcher::firstAnalysableLoadStartsRefreshingSilently()
{
    TfrmMain &form = f->form;
    QCOMPARE(f->watcher.browser()->url(), form.configuration().StreamPageUrl());
    QVERIFY(f->check.isEnabled());
    QVERIFY(f->check.isChecked());
    QVERIFY(f->timer.isActive());
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    QCOMPARE(f->logLines(), 0);
    QCOMPARE(f->balloons.count(), 0);
    // The analysis takes the keyboard focus into the browser: the page
    // itself, or the view's proxy that stands for it.
    QWidget *view = f->watcher.browser()->view();
    // The window's focus child, whether or not the window is active now.
    QWidget *focused = form.focusWidget();
    QVERIFY(focused);
    QVERIFY(focused == view || focused == view->focusProxy() || view->isAncestorOf(focused));
}

void TestStreamWatcher::changesRaiseOneAlertEach()
{
    TfrmMain &form = f->form;
    // A new post and a new count at once: the post wins, the count waits.
    QVERIFY(f->sim.control({{"time", "10:15"}, {"count", "5"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:15"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    QVERIFY(f->tray.animate());

    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Notification has changed!"));
    QVERIFY(f->lastLogLine().startsWith(u'+'));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("5"));

    QVERIFY(f->sim.control({{"count", "0"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2); // down to 0 is no news
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("0"));

    QVERIFY(f->sim.control({{"count", "1"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 3);
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(child<QStatusBar>(form, "stb1")
                 ->currentMessage()
                 .startsWith(QStringLiteral("Latest refresh: ")),
             true);
}

void TestStreamWatcher::unchangedPageRaisesNothing()
{
    for (int i = 0; i < 3; ++i) {
        QVERIFY(f->refreshAndAnalyse());
        f->form.miRefreshClick();
    }
    QVERIFY(QTest::qWaitFor([&] { return f->watcher.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(f->logLines(), 0);
}

void TestStreamWatcher::lowerCaseMarkerCounts()
{
    QVERIFY(f->sim.control({{"marker", "stream"}, {"time", "11:00"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:00"));
    QVERIFY(f->sim.control({{"marker", "Flux"}, {"time", "11:05"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:05"));
}

void TestStreamWatcher::loginDoneThenSettingsGoesToTheStream()
{
    TfrmMain &form = f->form;
    const int before = f->analysed.count();
    // The login-done page moves on to the settings page by itself.
    f->watcher.browser()->loadUrl(form.configuration().LoginDoneUrl());
    QTRY_VERIFY_WITH_TIMEOUT(f->watcher.authenticating(), LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QCOMPARE(f->watcher.browser()->url(), form.configuration().StreamPageUrl());
    QVERIFY(!f->watcher.authenticating());
}

void TestStreamWatcher::loginFlagClearsOnAnyOtherLoad()
{
    TfrmMain &form = f->form;
    f->watcher.browser()->loadUrl(form.configuration().LoginDoneUrl());
    QTRY_VERIFY_WITH_TIMEOUT(f->watcher.authenticating(), LoadTimeout);
    const QString login =
        QStringLiteral("https://") + f->sim.serviceHost() + QStringLiteral("/login");
    f->watcher.browser()->loadUrl(login);
    QTRY_COMPARE_WITH_TIMEOUT(f->watcher.browser()->url(), login, LoadTimeout);
    QTRY_VERIFY(!f->watcher.authenticating());
    QTest::qWait(1500);
    QCOMPARE(f->watcher.browser()->url(), login); // not sent on to the stream
}

void TestStreamWatcher::uncheckingPausesAndCheckingWaitsAFullInterval()
{
    TfrmMain &form = f->form;
    f->check.click();
    QVERIFY(!f->timer.isActive());
    const int before = f->analysed.count();
    QSignalSpy loads(f->watcher.browser(), &Browser::loadEnd);
    QVERIFY(f->sim.control({{"time", "12:00"}}));
    f->watcher.RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(loads.count() > 0, LoadTimeout);
    QTest::qWait(200);
    QCOMPARE(f->analysed.count(), before); // paused: no analysis
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    // Changing the interval while paused only stores it.
    child<QSpinBox>(form, "spedInterval")->setValue(16);
    QVERIFY(!f->timer.isActive());
    QCOMPARE(f->timer.interval(), 16 * 60000);
    f->check.click();
    QVERIFY(f->timer.isActive());
    QVERIFY(f->timer.remainingTime() > 16 * 60000 - 2000);
    // The change made during the pause is reported against the old values.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("12:00"));
}

void TestStreamWatcher::faultsRaiseNothingAndRefreshGoesOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("server error") << "500";
    QTest::newRow("no markers") << "nomarkers";
    QTest::newRow("slow answer") << "slow";
    QTest::newRow("closed connection") << "close";
}

void TestStreamWatcher::faultsRaiseNothingAndRefreshGoesOn()
{
    QFETCH(QString, fault);
    QVERIFY(f->sim.control({{"fault", fault}, {"slow", "5"}, {"time", "13:13"}, {"count", "9"}}));
    f->watcher.RefreshStream();
    QVERIFY(QTest::qWaitFor([&] { return f->watcher.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("09:41"));
    QCOMPARE(f->watcher.lastNotif(), QStringLiteral("3"));
    QVERIFY(f->timer.isActive());
    // The next tick finds the service well again.
    QVERIFY(f->sim.control({{"fault", "none"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("13:13"));
}

void TestStreamWatcher::killedRendererBetweenRefreshes()
{
    const qint64 pid = f->rendererPid();
    QVERIFY(pid > 0);
    QVERIFY(f->sim.control({{"time", "10:30"}}));
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // The stream comes back by itself, and with it the change, once.
    QTRY_VERIFY_WITH_TIMEOUT(f->balloons.count() >= 1, LoadTimeout);
    QTest::qWait(500);
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:30"));
    QVERIFY(f->rendererPid() != pid);
    QVERIFY(f->timer.isActive());
    // The next refresh finds what the page brought back told already.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
}

void TestStreamWatcher::killedRendererDuringTheSourceRequest()
{
    QVERIFY(f->sim.control({{"time", "10:35"}}));
    // Right behind the watcher's own handler, which has just asked for the source.
    bool killed = false;
    const auto connection = connect(f->watcher.browser(), &Browser::loadEnd, this, [&] {
        if (!killed && f->watcher.analysesPending() > 0)
            killed = ::kill(pid_t(f->rendererPid()), SIGKILL) == 0;
    });
    f->watcher.RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(killed, LoadTimeout);
    disconnect(connection);
    QTRY_VERIFY_WITH_TIMEOUT(f->balloons.count() >= 1, LoadTimeout);
    QTest::qWait(500);
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:35"));
    // Refreshing goes on: the countdown runs, nothing waits for the lost source.
    QTRY_COMPARE_WITH_TIMEOUT(f->watcher.analysesPending(), 0, LoadTimeout);
    QVERIFY(f->timer.isActive());
}

void TestStreamWatcher::rendererThatKeepsDyingIsToldOnce()
{
    const QString told =
        QStringLiteral("The stream page keeps crashing; Kwillwatch loads it again each time.");
    for (int i = 0; i < StreamWatcher::RendererDeathsBeforeNotice + 1; ++i) {
        const int before = f->analysed.count();
        QTRY_VERIFY_WITH_TIMEOUT(f->rendererPid() > 0, LoadTimeout);
        QCOMPARE(::kill(pid_t(f->rendererPid()), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
        // Deaths earlier in this run may count towards the same interval.
        QVERIFY(f->balloonsWith(told) <= 1);
        if (i + 1 >= StreamWatcher::RendererDeathsBeforeNotice)
            QCOMPARE(f->balloonsWith(told), 1);
    }
    QCOMPARE(f->balloons.count(), 1); // no alert: nothing changed
    QCOMPARE(f->balloons.last().at(2).toInt(), int(BalloonKind::Information));
}

// Deaths as the browser reports them, faster than real renderers die: the
// pause before the next load doubles up to the refresh interval, and one
// page that is read brings it back to the start.
void TestStreamWatcher::deadPageWaitsLongerEachDeathInARow()
{
    QTimer *recovery = f->watcher.recoveryTimer();
    const int interval = f->timer.interval();
    QCOMPARE(interval, 60000);
    const QList<int> pauses{2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int pause : pauses) {
        emit f->watcher.browser()->rendererEnded(true);
        QVERIFY(recovery->isActive());
        QCOMPARE(recovery->interval(), pause);
    }
    // A renderer that merely ended (a page replaced) is no death.
    emit f->watcher.browser()->rendererEnded(false);
    QCOMPARE(recovery->interval(), 60000);

    recovery->stop();
    QVERIFY(f->refreshAndAnalyse());
    emit f->watcher.browser()->rendererEnded(true);
    QCOMPARE(recovery->interval(), 2000);
    // The pause ends in a load of the stream, which is read again.
    const int before = f->analysed.count();
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QVERIFY(!recovery->isActive());
    QVERIFY(f->timer.isActive());
}

// An alert's listener that throws ends the analysis half-way: the error box
// says what failed, and the next refresh is still counted down.
void TestStreamWatcher::failingAlertListenerLeavesRefreshingOn()
{
    bool thrown = false;
    const auto connection = connect(&f->watcher, &StreamWatcher::alert, this, [&] {
        if (!std::exchange(thrown, true))
            throw kw::Error(QStringLiteral("the listener failed"));
    });
    DialogAnswer box;
    answerNextDialog(&box);
    QVERIFY(f->sim.control({{"time", "12:34"}}));
    f->watcher.RefreshStream();
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, LoadTimeout);
    disconnect(connection);
    QVERIFY(thrown);
    QCOMPARE(box.text, QStringLiteral("the listener failed"));
    QVERIFY(f->timer.isActive());
    QCOMPARE(f->watcher.lastTime(), QStringLiteral("12:34"));
}

void TestStreamWatcher::serverAwayForThreeRefreshes()
{
    const int analysedBefore = f->analysed.count();
    QVERIFY(f->sim.stop());
    for (int i = 0; i < 3; ++i)
        QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
    QVERIFY(f->sim.restart());
    // Error pages are neither analysed nor told.
    QCOMPARE(f->analysed.count(), analysedBefore);
    QCOMPARE(f->balloons.count(), 0);
    QVERIFY(f->timer.isActive());
    QVERIFY(f->sim.control({{"time", "10:45"}, {"count", "3"}, {"marker", "Stream"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:45"));
}

void TestStreamWatcher::changedMarkupIsToldOncePerEpisode()
{
    const QString told = QStringLiteral("Kwillwatch cannot read the stream page any more.");
    QVERIFY(f->sim.control({{"fault", "markup"}, {"time", "11:11"}}));
    for (int i = 1; i <= StreamWatcher::BlindAnalysesBeforeNotice + 2; ++i) {
        QVERIFY(f->refreshAndAnalyse());
        QCOMPARE(f->balloonsWith(told), i >= StreamWatcher::BlindAnalysesBeforeNotice ? 1 : 0);
    }
    QCOMPARE(f->logLines(), 0);
    // Readable again: the change made meanwhile is alerted.
    QVERIFY(f->sim.control({{"fault", "none"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("11:11"));
    // A later episode is told again.
    QVERIFY(f->sim.control({{"fault", "nomarkers"}}));
    for (int i = 0; i < StreamWatcher::BlindAnalysesBeforeNotice; ++i)
        QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloonsWith(told), 2);
}

void TestStreamWatcher::expiredSessionIsToldOncePerEpisode()
{
    const QString told =
        QStringLiteral("You are signed out. Sign in again in the Kwillwatch window.");
    const QString login =
        QStringLiteral("https://") + f->sim.serviceHost() + QStringLiteral("/login");
    QVERIFY(f->sim.control({{"fault", "signedout"}}));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
        QTRY_VERIFY_WITH_TIMEOUT(f->watcher.browser()->url().startsWith(login), LoadTimeout);
        QCOMPARE(f->balloonsWith(told), 1);
    }
    QVERIFY(f->timer.isActive());
    // Signing in again through the login road leads back to the stream.
    const int before = f->analysed.count();
    f->watcher.browser()->loadUrl(login + QStringLiteral("/submit"));
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QCOMPARE(f->watcher.browser()->url(), f->form.configuration().StreamPageUrl());
    // A later expiry is told again.
    QVERIFY(f->sim.control({{"fault", "signedout"}}));
    QVERIFY(f->nextLoadEnds([&] { f->watcher.RefreshStream(); }));
    QCOMPARE(f->balloonsWith(told), 2);
    QCOMPARE(f->logLines(), 0);
}

void TestStreamWatcher::networkReturnRefreshesSoon()
{
    auto *status = child<QStatusBar>(f->form, "stb1");
    status->clearMessage();
    const int before = f->analysed.count();
    f->watcher.catchUp();
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QVERIFY(status->currentMessage().startsWith(QStringLiteral("Latest refresh: ")));
    // Paused: nothing is refreshed.
    f->check.click();
    status->clearMessage();
    f->watcher.catchUp();
    QTest::qWait(StreamWatcher::CatchUpDelayMs + 1000);
    QCOMPARE(status->currentMessage(), QString());
}

void TestStreamWatcher::refreshWaitsForTheUsersPick()
{
    Browser *browser = f->watcher.browser();
    QSignalSpy refreshes(&f->watcher, &StreamWatcher::refreshStarted);
    QSignalSpy ticks(&f->timer, &QTimer::timeout);
    auto *catchUp = f->watcher.findChild<QTimer *>(QStringLiteral("tmrCatchUp"));
    QVERIFY(catchUp);
    QSignalSpy caughtUp(catchUp, &QTimer::timeout);
    browser->startPicking();
    QVERIFY(browser->isPicking());
    // The timer and a return of the network come while the user picks: the
    // page stays, and so does the pick.
    f->timer.changeInterval(200);
    f->watcher.catchUp();
    QVERIFY(
        QTest::qWaitFor([&] { return ticks.count() >= 2 && caughtUp.count() >= 1; }, LoadTimeout));
    QCOMPARE(refreshes.count(), 0);
    QVERIFY(browser->isPicking());
    // Once the pick is over, the refresh comes at once, one for all.
    const int before = f->analysed.count();
    browser->stopPicking();
    QCOMPARE(refreshes.count(), 1);
    f->timer.changeInterval(60000);
    QVERIFY(QTest::qWaitFor([&] { return f->analysed.count() > before; }, LoadTimeout));
    QCOMPARE(refreshes.count(), 1);

    // A pick left open holds the refresh only so long; then the refresh
    // comes and ends it.
    f->watcher.setPickHold(1000);
    browser->startPicking();
    QVERIFY(browser->isPicking());
    refreshes.clear();
    f->timer.changeInterval(200);
    QVERIFY(QTest::qWaitFor([&] { return refreshes.count() >= 1; }, LoadTimeout));
    f->timer.changeInterval(60000);
    f->watcher.setPickHold(StreamWatcher::PickHoldMs);
    QVERIFY(QTest::qWaitFor([&] { return !browser->isPicking(); }, LoadTimeout));
    QVERIFY(QTest::qWaitFor(
        [&] { return f->analysed.count() > before + 1 && f->watcher.analysesPending() == 0; },
        LoadTimeout));
}

void TestStreamWatcher::hiddenWindowLetsThePageGoBetweenRefreshes()
{
    Browser *browser = f->watcher.browser();
    QSignalSpy loads(browser, &Browser::loadEnd);
    f->form.miHideClick();
    QTRY_VERIFY(!f->form.isVisible());
    QVERIFY(f->refreshAndAnalyse());
    QTRY_VERIFY(browser->isDiscarded());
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
    const int analysedBefore = f->analysed.count();
    f->form.miShowClick();
    QTRY_VERIFY_WITH_TIMEOUT(!browser->isDiscarded(), LoadTimeout);
    QTest::qWait(1500);
    QCOMPARE(f->analysed.count(), analysedBefore);
    QCOMPARE(f->balloons.count(), 1);
}

void TestStreamWatcher::watcherWithoutAWindowAnalysesAndAlerts()
{
    // The window and its browser go first: one browser profile at a time.
    f.reset();
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    QWidget panel;
    StreamWatcher watcher(StreamConfig(sim));
    QSignalSpy available(&watcher, &StreamWatcher::refreshAvailable);
    QSignalSpy analysed(&watcher, &StreamWatcher::pageAnalysed);
    QSignalSpy alerts(&watcher, &StreamWatcher::alert);
    watcher.createBrowser(&panel, env.root() + QStringLiteral("/cache"));
    QVERIFY(!watcher.refreshing());
    watcher.loadStream();
    QTRY_COMPARE_WITH_TIMEOUT(analysed.count(), 1, LoadTimeout);
    QCOMPARE(available.count(), 1);
    QVERIFY(watcher.refreshing());
    QVERIFY(watcher.refreshTimer()->isActive());
    QCOMPARE(watcher.lastTime(), QStringLiteral("09:41"));
    QCOMPARE(alerts.count(), 0);

    QVERIFY(sim.control({{"time", "12:34"}}));
    watcher.RefreshStream();
    QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, LoadTimeout);
    QCOMPARE(alerts.first().at(0).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(alerts.first().at(1).toString(), QStringLiteral("12:34"));
    QCOMPARE(available.count(), 1); // offered once
    watcher.shutdown();
}

KW_BROWSER_TEST_MAIN(TestStreamWatcher)
#include "tst_streamwatcher.moc"
