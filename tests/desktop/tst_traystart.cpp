// Started from the login entry the window is never shown: the notifier must
// watch the stream all the same.
#include "notifier/desktop/desktopintegration.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/windowtimer.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace kwillwatch;

class TestTrayStart : public QObject
{
    Q_OBJECT
private slots:
    void hiddenWindowWatchesAndAlerts();
};

void TestTrayStart::hiddenWindowWatchesAndAlerts()
{
    // Construction order matters here: the simulator's address goes into the form's config, and
    // the form holds a pointer to network, so both are declared before it and outlive it.
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    QNetworkAccessManager network;
    TfrmMain form(StreamConfig(sim), &network);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    QSignalSpy balloons(form.desktopIntegration()->trayIcon(), &TrayIcon::balloonShown);

    // The signal alone is not enough, since another analysis may still be pending. Waiting for
    // zero pending ones as well lets the values read below settle.
    QVERIFY(QTest::qWaitFor(
        [&] { return analysed.count() >= 1 && form.streamWatcher()->analysesPending() == 0; },
        30000));
    QCOMPARE(form.streamWatcher()->lastTime(), QStringLiteral("09:41"));
    QVERIFY(form.streamWatcher()->refreshTimer()->isActive());

    // Just the count moves, from 3 to 4, while the time stays 09:41. The one balloon expected is
    // therefore about the notification count and not about the last post.
    QVERIFY(sim.control({{"count", "4"}}));
    form.streamWatcher()->RefreshStream();
    QTRY_COMPARE_WITH_TIMEOUT(balloons.count(), 1, 30000);
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Notification has changed!"));
}

KW_BROWSER_TEST_MAIN(TestTrayStart)
#include "tst_traystart.moc"
