// The notifier on a Wayland compositor (run by wayland.sh inside a headless
// weston, with a notification service on a private session bus).
#include "notifier/desktop/desktopintegration.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QWindow>

using namespace kwillwatch;

namespace {
// In milliseconds. It is an upper bound: the waits return as soon as their condition holds.
constexpr int LoadTimeout = 30000;

// Shown: visible and drawn by the compositor. (A minimized window is
// visible, just not drawn.)
bool onScreen(const TfrmMain &form)
{
    // windowHandle() is null until the native window exists, so it is tested before isExposed() is
    // called on it.
    return form.isVisible() && form.windowHandle() && form.windowHandle()->isExposed();
}
QString dunstctl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("dunstctl"), args);
    // This is false on a timeout and also when dunstctl cannot be started. In the second case the
    // result is an empty string, which the caller's retried comparison treats as not there yet.
    if (!p.waitForFinished(10000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

// The set-up shared by the tests that need a window: each builds one on its stack, so every test
// gets a simulator, a form and signal counts of its own.
class StreamOnWayland
{
public:
    StreamOnWayland()
        : form(config(), &network), analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed),
          balloons(form.desktopIntegration()->trayIcon(), &TrayIcon::balloonShown)
    {
    }
    // Called from the constructor's initializer list before form exists, so it may use nothing but
    // the members declared above form.
    Config config() { return StreamConfig(sim); }
    // Pass the number of analyses already counted: 0 waits for the first page, 1 for a second
    // signal after a refresh. Pending analyses must also have drained.
    bool analysedOnce(int before)
    {
        return QTest::qWaitFor(
            [&] {
                return analysed.count() > before && form.streamWatcher()->analysesPending() == 0;
            },
            LoadTimeout);
    }

    // Members are built in this order and destroyed in reverse. sim must come before form, whose
    // config is made from it, and form before the two spies, which connect to its objects.
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QNetworkAccessManager network;
    TfrmMain form;
    QSignalSpy analysed;
    QSignalSpy balloons;
};

class TestWayland : public QObject
{
    Q_OBJECT
private slots:
    void runsOnWaylandWithANotificationService();
    void watchesAndAlertsThroughTheNotificationService();
    void hideFromTheTrayMenu();
    void showFromTheTrayMenu();
};

void TestWayland::runsOnWaylandWithANotificationService()
{
    // Were another platform plugin in use, the other tests could pass without touching Wayland at
    // all.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
}

void TestWayland::watchesAndAlertsThroughTheNotificationService()
{
    StreamOnWayland s;
    QVERIFY2(s.sim.isReady(), qPrintable(s.sim.error()));
    QVERIFY(s.sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    s.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.form));
    QVERIFY(s.analysedOnce(0));
    QCOMPARE(s.form.streamWatcher()->lastTime(), QStringLiteral("09:41"));

    // The time goes from 09:41 to 10:15 and the count stays 3, so the message must be the one
    // about the last post.
    QVERIFY(s.sim.control({{"time", "10:15"}}));
    s.form.streamWatcher()->RefreshStream();
    QVERIFY(s.analysedOnce(1));
    QTRY_COMPARE_WITH_TIMEOUT(s.balloons.count(), 1, LoadTimeout);
    QCOMPARE(s.balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    // The spy proves just that the tray icon emitted its signal; dunst's own count proves that the
    // notification arrived. The macro evaluates its expression anew on each try, so dunstctl is
    // run again until it prints 1.
    QTRY_COMPARE_WITH_TIMEOUT(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}),
                              QStringLiteral("1"), LoadTimeout);

    // The compositor's own picture of it, for a person to look at.
    const QString shot = qEnvironmentVariable("KW_WAYLAND_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(1000); // the page and the log drawn
        QTemporaryDir dir;
        QProcess shooter;
        // The picture lands in the working folder. An empty temporary one lets it be found by its
        // ending, whatever its name is.
        shooter.setWorkingDirectory(dir.path());
        shooter.setProcessChannelMode(QProcess::ForwardedChannels);
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        QVERIFY(shooter.waitForFinished(30000));
        QCOMPARE(shooter.exitCode(), 0);
        const QStringList taken = QDir(dir.path()).entryList({QStringLiteral("*.png")});
        QCOMPARE(taken.size(), 1);
        // QFile::copy does not overwrite, so an earlier picture has to go first. The result is
        // ignored because there may be none.
        QFile::remove(shot);
        QVERIFY(QDir().mkpath(QFileInfo(shot).path()));
        QVERIFY(QFile::copy(dir.filePath(taken.first()), shot));
    }
}

void TestWayland::hideFromTheTrayMenu()
{
    StreamOnWayland s;
    s.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.form));
    // Called directly in place of a click on the icon; the visibility of miHide and miShow is read
    // after it.
    s.form.desktopIntegration()->pmSystrayPopup();
    QVERIFY(s.form.findChild<QAction *>(QStringLiteral("miHide"))->isVisible());
    s.form.findChild<QAction *>(QStringLiteral("miHide"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!s.form.isVisible(), 5000);
    s.form.desktopIntegration()->pmSystrayPopup();
    QVERIFY(s.form.findChild<QAction *>(QStringLiteral("miShow"))->isVisible());
}

void TestWayland::showFromTheTrayMenu()
{
    StreamOnWayland s;
    s.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.form));
    s.form.hide();
    s.form.desktopIntegration()->pmSystrayPopup();
    QVERIFY(s.form.findChild<QAction *>(QStringLiteral("miShow"))->isVisible());
    s.form.findChild<QAction *>(QStringLiteral("miShow"))->trigger();
    // isVisible() turns true before the compositor has drawn anything, so the wait is for the
    // exposed window.
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(s.form), 5000);
    s.form.desktopIntegration()->pmSystrayPopup();
    QVERIFY(s.form.findChild<QAction *>(QStringLiteral("miHide"))->isVisible());
}

KW_BROWSER_TEST_MAIN(TestWayland)
#include "tst_wayland.moc"
