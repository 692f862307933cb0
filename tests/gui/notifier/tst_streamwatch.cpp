#include "browser.h"
#include "frmmain.h"
#include "guitest.h"
#include "simulator.h"
#include "taskbar.h"
#include "testenv.h"
#include "trayicon.h"
#include "windowtimer.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>

#include <memory>

using namespace kwillwatch;

namespace {
constexpr int LoadTimeout = 30000;

// Counts what the alert draws on the taskbar button, where one exists.
class FakeTaskbar : public kw::platform::TaskbarList3
{
public:
    QList<QIcon> overlays;
    void SetOverlayIcon(QWidget *, const QIcon &icon, const QString &) override
    {
        overlays << icon;
    }
    void ThumbBarAddButtons(QWidget *, const QList<QIcon> &, const QList<QString> &) override {}
};
} // namespace

// One notifier window against one simulator, with the stream shown and analysed once.
class StreamFixture
{
public:
    StreamFixture()
        : form(config(), &network), analysed(&form, &TfrmMain::pageAnalysed),
          balloons(form.trycnNotify, &TrayIcon::balloonShown)
    {
        form.show();
    }

    Config config()
    {
        Config c;
        c.serviceHost = sim.serviceHost();
        c.accountsHost = sim.serviceHost();
        c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
        c.updateServerHost = QStringLiteral("127.0.0.1:9");
        c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
        return c;
    }

    // Refreshes as the timer does and waits for the analysis of the new page.
    bool refreshAndAnalyse()
    {
        const int before = analysed.count();
        form.RefreshStream();
        return QTest::qWaitFor(
            [&] { return analysed.count() > before && form.analysesPending() == 0; }, LoadTimeout);
    }

    QString lastLogLine() const { return form.mmoSource->toPlainText().split(u'\n').last(); }
    int logLines() const
    {
        const QString text = form.mmoSource->toPlainText();
        return text.isEmpty() ? 0 : text.split(u'\n').size();
    }

    IsolatedEnvironment env;
    SimulatorProcess sim;
    QNetworkAccessManager network;
    TfrmMain form;
    QSignalSpy analysed;
    QSignalSpy balloons;
};

class TestStreamWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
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
    void clickOrActivationClearsTheAlert();
    void alertsInARowKeepTheOverlayAdvancing();
    void thumbnailCommands_data();
    void thumbnailCommands();
    void alertBalloonClickShowsTheWindow();

private:
    std::unique_ptr<StreamFixture> f;
};

void TestStreamWatch::init()
{
    f = std::make_unique<StreamFixture>();
    QVERIFY2(f->sim.isReady(), qPrintable(f->sim.error()));
    QVERIFY(f->sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    QVERIFY(QTest::qWaitFor(
        [&] { return f->analysed.count() >= 1 && f->form.analysesPending() == 0; }, LoadTimeout));
}

void TestStreamWatch::cleanup()
{
    f.reset();
}

void TestStreamWatch::firstAnalysableLoadStartsRefreshingSilently()
{
    TfrmMain &form = f->form;
    QCOMPARE(form.chrmGooglePlus->url(), form.configuration().StreamPageUrl());
    QVERIFY(form.chkRefresh->isEnabled());
    QVERIFY(form.chkRefresh->isChecked());
    QVERIFY(form.tmrRefresh->isActive());
    QCOMPARE(form.sLastTime, QStringLiteral("09:41"));
    QCOMPARE(form.sLastNotif, QStringLiteral("3"));
    QCOMPARE(f->logLines(), 0);
    QCOMPARE(f->balloons.count(), 0);
    // The analysis takes the keyboard focus to the browser.
    QVERIFY(form.chrmGooglePlus->view()->hasFocus() || form.chrmGooglePlus->view()->focusProxy());
}

void TestStreamWatch::changesRaiseOneAlertEach()
{
    TfrmMain &form = f->form;
    // A new post and a new count at once: the post wins, the count waits.
    QVERIFY(f->sim.control({{"time", "10:15"}, {"count", "5"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 1);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(f->lastLogLine(), QStringLiteral("10:15"));
    QCOMPARE(form.sLastNotif, QStringLiteral("3"));
    QCOMPARE(form.trycnNotify->Tag, 0);
    QVERIFY(form.trycnNotify->animate());

    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("Notification has changed!"));
    QVERIFY(f->lastLogLine().startsWith(u'+'));
    QCOMPARE(form.sLastNotif, QStringLiteral("5"));

    QVERIFY(f->sim.control({{"count", "0"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 2); // down to 0 is no news
    QCOMPARE(form.sLastNotif, QStringLiteral("0"));

    QVERIFY(f->sim.control({{"count", "1"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->balloons.count(), 3);
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(form.stb1->currentMessage().startsWith(QStringLiteral("Latest refresh: ")), true);
}

void TestStreamWatch::unchangedPageRaisesNothing()
{
    for (int i = 0; i < 3; ++i) {
        QVERIFY(f->refreshAndAnalyse());
        f->form.ReloadBrowser();
    }
    QVERIFY(QTest::qWaitFor([&] { return f->form.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(f->logLines(), 0);
}

void TestStreamWatch::lowerCaseMarkerCounts()
{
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
    form.chrmGooglePlus->loadUrl(form.configuration().LoginDoneUrl());
    QTRY_VERIFY_WITH_TIMEOUT(form.bAuthentificationProcess, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    QCOMPARE(form.chrmGooglePlus->url(), form.configuration().StreamPageUrl());
    QVERIFY(!form.bAuthentificationProcess);
}

void TestStreamWatch::loginFlagClearsOnAnyOtherLoad()
{
    TfrmMain &form = f->form;
    form.chrmGooglePlus->loadUrl(form.configuration().LoginDoneUrl());
    QTRY_VERIFY_WITH_TIMEOUT(form.bAuthentificationProcess, LoadTimeout);
    const QString login =
        QStringLiteral("https://") + f->sim.serviceHost() + QStringLiteral("/login");
    form.chrmGooglePlus->loadUrl(login);
    QTRY_COMPARE_WITH_TIMEOUT(form.chrmGooglePlus->url(), login, LoadTimeout);
    QTRY_VERIFY(!form.bAuthentificationProcess);
    QTest::qWait(1500);
    QCOMPARE(form.chrmGooglePlus->url(), login); // not sent on to the stream
}

void TestStreamWatch::uncheckingPausesAndCheckingWaitsAFullInterval()
{
    TfrmMain &form = f->form;
    form.chkRefresh->click();
    QVERIFY(!form.tmrRefresh->isActive());
    const int before = f->analysed.count();
    QVERIFY(f->sim.control({{"time", "12:00"}}));
    form.RefreshStream();
    QTest::qWait(1500);
    QCOMPARE(f->analysed.count(), before); // paused: no analysis
    QCOMPARE(form.sLastTime, QStringLiteral("09:41"));
    // Changing the interval while paused only stores it.
    form.spedInterval->setValue(16);
    QVERIFY(!form.tmrRefresh->isActive());
    QCOMPARE(form.tmrRefresh->interval(), 16 * 60000);
    form.chkRefresh->click();
    QVERIFY(form.tmrRefresh->isActive());
    QVERIFY(form.tmrRefresh->remainingTime() > 16 * 60000 - 2000);
    // The change made during the pause is reported against the old values.
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("12:00"));
}

void TestStreamWatch::faultsRaiseNothingAndRefreshGoesOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("server error") << "500";
    QTest::newRow("no markers") << "nomarkers";
    QTest::newRow("slow answer") << "slow";
    QTest::newRow("closed connection") << "close";
}

void TestStreamWatch::faultsRaiseNothingAndRefreshGoesOn()
{
    QFETCH(QString, fault);
    TfrmMain &form = f->form;
    QVERIFY(f->sim.control({{"fault", fault}, {"slow", "5"}, {"time", "13:13"}, {"count", "9"}}));
    form.RefreshStream();
    // The window answers meanwhile.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::qWait(300);
        QVERIFY(t.elapsed() < 2000);
    }
    QVERIFY(QTest::qWaitFor([&] { return form.analysesPending() == 0; }, LoadTimeout));
    QCOMPARE(f->balloons.count(), 0);
    QCOMPARE(form.sLastTime, QStringLiteral("09:41"));
    QCOMPARE(form.sLastNotif, QStringLiteral("3"));
    QVERIFY(form.tmrRefresh->isActive());
    // The next tick finds the service well again.
    QVERIFY(f->sim.control({{"fault", "none"}}));
    QVERIFY(f->refreshAndAnalyse());
    QCOMPARE(f->lastLogLine(), QStringLiteral("13:13"));
}

void TestStreamWatch::trayMenuOffersShowOrHide()
{
    TfrmMain &form = f->form;
    emit form.pmSystray->aboutToShow();
    QVERIFY(form.miHide->isVisible());
    QVERIFY(!form.miShow->isVisible());
    QCOMPARE(form.pmSystray->defaultAction(), form.miHide);
    QVERIFY(form.miHide->font().bold());
    QVERIFY(form.miRefresh->isVisible() && form.miQuit->isVisible());

    form.hide();
    emit form.pmSystray->aboutToShow();
    QVERIFY(form.miShow->isVisible());
    QVERIFY(!form.miHide->isVisible());
    QCOMPARE(form.pmSystray->defaultAction(), form.miShow);
    QVERIFY(form.miShow->font().bold());
    QVERIFY(!form.miHide->font().bold());
}

void TestStreamWatch::hiddenMaximizedWindowComesBackMaximized()
{
    TfrmMain &form = f->form;
    form.setWindowState(Qt::WindowMaximized);
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.wsLastState, wsMaximized);
    form.miShowClick();
    QVERIFY(form.isVisible());
    QVERIFY(form.isMaximized());
    QVERIFY(!form.isMinimized());

    form.setWindowState(Qt::WindowNoState);
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    form.miShowClick();
    QVERIFY(!form.isMaximized());
}

void TestStreamWatch::clickOrActivationClearsTheAlert()
{
    TfrmMain &form = f->form;
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    QVERIFY(form.trycnNotify->animate());
    QTRY_COMPARE_WITH_TIMEOUT(form.trycnNotify->imageIndex(), 1, 2500);
    form.trycnNotifyClick();
    QVERIFY(!form.trycnNotify->animate());
    QCOMPARE(form.trycnNotify->imageIndex(), 0);

    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    form.aplctnvnts1Activate();
    QVERIFY(!form.trycnNotify->animate());

    // A double click clears the animation and toggles the window.
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    form.trycnNotifyDblClick();
    QVERIFY(!form.trycnNotify->animate());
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
    QVERIFY(!form.tmrOverlay->isActive());

    auto *taskbar = new FakeTaskbar;
    form.tbl3.reset(taskbar);
    form.Notify(QStringLiteral("a"), QStringLiteral("2"));
    form.Notify(QStringLiteral("b"), QStringLiteral("3"));
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("b"));
    QVERIFY(form.tmrOverlay->isActive());
    QCOMPARE(form.imglOverlay.Tag, 2); // green, then orange
    form.ClearAlert();
    QVERIFY(!form.tmrOverlay->isActive());
    QVERIFY(taskbar->overlays.last().isNull());
    form.Notify(QStringLiteral("c"), QStringLiteral("4"));
    QCOMPARE(taskbar->overlays.last().cacheKey(),
             form.imglOverlay.images.at(2).cacheKey()); // magenta
    form.tmrOverlayTimer();
    form.tmrOverlayTimer();
    QCOMPARE(form.imglOverlay.Tag, 1); // wrapped after blue
}

void TestStreamWatch::thumbnailCommands_data()
{
    QTest::addColumn<quint32>("wParam");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<bool>("closes");
    QTest::newRow("refresh button") << (TfrmMain::THBN_CLICKED << 16 | 0u) << true << false;
    QTest::newRow("exit button") << (TfrmMain::THBN_CLICKED << 16 | 1u) << false << true;
    QTest::newRow("unknown button") << (TfrmMain::THBN_CLICKED << 16 | 2u) << false << false;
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
    form.WMCommand(wParam);
    QTest::qWait(reloads ? 0 : 500);
    if (reloads)
        QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    else
        QCOMPARE(f->analysed.count(), before);
    QCOMPARE(closed.count(), closes ? 1 : 0);
}

void TestStreamWatch::alertBalloonClickShowsTheWindow()
{
    TfrmMain &form = f->form;
    form.hide();
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    form.hide();
    form.trycnNotifyBalloonClick();
    QVERIFY(form.isVisible());
    QVERIFY(!form.trycnNotify->animate());
}

KW_BROWSER_TEST_MAIN(TestStreamWatch)
#include "tst_streamwatch.moc"
