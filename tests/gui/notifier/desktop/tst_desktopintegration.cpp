// The tray icon, its menu, the alert's signs and the taskbar extras of a
// window that watches the simulator's stream.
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

// Runs the main window, its tray icon and its menu against a simulated page, all held in one
// fixture. initTestCase builds the fixture and waits for a first analysis, init resets it between
// functions, and cleanupTestCase destroys it. The tests call the handlers directly or emit the
// signals a desktop would cause, then read the effects from the menu items, the tray's picture, a
// fake taskbar or the recorded balloons. Hiding takes effect after a pause, so those tests poll
// for it instead of checking at once.
class TestDesktopIntegration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void trayMenuOffersShowOrHide();
    void hiddenMaximizedWindowComesBackMaximized();
    void startAtLoginItemWritesTheEntry();
    void startAtLoginRefusedLeavesTheItemUnchecked();
    void hideDoesNotWaitForTheMinimizedState();
    void clickOrActivationClearsTheAlert();
    void alertsInARowKeepTheOverlayAdvancing();
    void thumbnailCommands_data();
    void thumbnailCommands();
    void alertBalloonClickShowsTheWindow();
    void balloonClickRestoresAHiddenWindow_data();
    void balloonClickRestoresAHiddenWindow();
    void balloonKindComesBackWithItsClick();

private:
    // Created in initTestCase, not in a constructor, so that QVERIFY can report a simulator that
    // did not start.
    std::unique_ptr<StreamFixture> f;
};

void TestDesktopIntegration::initTestCase()
{
    f = std::make_unique<StreamFixture>();
    QVERIFY2(f->sim.isReady(), qPrintable(f->sim.error()));
    QVERIFY(f->sim.control({{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}}));
    // Waiting for an empty queue as well as a first analysis gives later counts a settled start.
    // An analysis still pending could be taken for the effect of a command in thumbnailCommands.
    QVERIFY(QTest::qWaitFor(
        [&] { return f->analysed.count() >= 1 && f->watcher.analysesPending() == 0; },
        LoadTimeout));
}

void TestDesktopIntegration::init()
{
    // The first function sees the stream as the start left it.
    if (QTest::currentTestFunction() !=
        QLatin1String("firstAnalysableLoadStartsRefreshingSilently"))
        QVERIFY(f->reset());
}

void TestDesktopIntegration::cleanupTestCase()
{
    f.reset();
}

void TestDesktopIntegration::trayMenuOffersShowOrHide()
{
    TfrmMain &form = f->form;
    // The items are brought up to date when the menu is about to open, so emitting the signal is
    // enough and no menu has to appear on the screen.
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
    // Bold has to leave the old item as well as reach the new one, or both would look like the
    // default after a hide.
    QVERIFY(!child<QAction>(form, "miHide")->font().bold());
}

void TestDesktopIntegration::hiddenMaximizedWindowComesBackMaximized()
{
    TfrmMain &form = f->form;
    form.setWindowState(Qt::WindowMaximized);
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    // Hiding passes through the minimized state, so the state to return to must be the one from
    // before it. Reading wsMaximized here shows that minimizing did not overwrite it.
    QCOMPARE(form.lastState(), wsMaximized);
    form.miShowClick();
    QVERIFY(form.isVisible());
    QVERIFY(form.isMaximized());
    QVERIFY(!form.isMinimized());

    // The second round starts from a normal window: a maximized state still remembered from the
    // first round would bring it back too large.
    form.setWindowState(Qt::WindowNoState);
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    form.miShowClick();
    QVERIFY(!form.isMaximized());
}

void TestDesktopIntegration::startAtLoginItemWritesTheEntry()
{
    auto *item = child<QAction>(f->form, "miStartAtLogin");
    const QString entry = AutostartEntryPath();
    // Checked before the item is triggered: the entry must lie in the fixture's own configuration
    // folder, or the steps below would write and delete in the user's real one.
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
    // Triggering a checked item unchecks it, and that must delete the entry, not just change the
    // mark.
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(entry));
    // Written elsewhere meanwhile: the menu shows the truth when it opens.
    InstallAutostart(QStringLiteral("/usr/bin/Kwillwatch"));
    emit f->desktop.trayMenu()->aboutToShow();
    QVERIFY(item->isChecked());
    // This entry was made outside the menu, so it is removed by hand. The next function expects no
    // file at the same path.
    RemoveAutostart();
}

// A program whose path no entry can name: the user is told, nothing is
// written and the item stays unchecked.
void TestDesktopIntegration::startAtLoginRefusedLeavesTheItemUnchecked()
{
    QWidget window;
    // The program's path is given at construction, so this case needs an object of its own. The
    // line feed in the path is what makes it unusable. The window is declared first and so
    // outlives the object that was given its address.
    DesktopIntegration desktop(&window, QStringLiteral("/opt/a\nb/Kwillwatch"));
    QAction *item = nullptr;
    for (QAction *a : desktop.trayMenu()->actions())
        if (a->objectName() == QLatin1String("miStartAtLogin"))
            item = a;
    QVERIFY(item);
    emit desktop.trayMenu()->aboutToShow();
    QVERIFY(!item->isChecked());
    QString told;
    try {
        // The handler runs inside trigger(), so its exception arrives here. If none were thrown,
        // told would stay empty and the check after the block would fail.
        item->trigger();
    } catch (const kw::Error &e) {
        told = e.message();
    }
    QVERIFY2(told.contains(QLatin1String("cannot start at login")), qPrintable(told));
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(AutostartEntryPath()));
    emit desktop.trayMenu()->aboutToShow();
    QVERIFY(!item->isChecked());
}

void TestDesktopIntegration::hideDoesNotWaitForTheMinimizedState()
{
    TfrmMain &form = f->form;
    // A Wayland compositor never confirms the minimized state: the window
    // reads normal again at once.
    form.miHideClick();
    // Plays the compositor's part by taking the minimized state away at once. The window must
    // still disappear, so hiding cannot depend on seeing that state.
    form.setWindowState(Qt::WindowNoState);
    QTRY_VERIFY(!form.isVisible());
    // Shown again within the pause: it stays.
    form.miShowClick();
    form.miHideClick();
    form.miShowClick();
    // Gives a hide still pending the time to fire. Checked at once, the window would be visible
    // even if the second miShowClick had not cancelled the hide.
    QTest::qWait(800);
    QVERIFY(form.isVisible());
}

void TestDesktopIntegration::clickOrActivationClearsTheAlert()
{
    TfrmMain &form = f->form;
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    QVERIFY(f->tray.animate());
    // Waiting for picture 1 shows that the animation really runs, and gives the return to picture
    // 0 after the click a meaning.
    QTRY_COMPARE_WITH_TIMEOUT(f->tray.imageIndex(), 1, 2500);
    form.trycnNotifyClick();
    QVERIFY(!f->tray.animate());
    QCOMPARE(f->tray.imageIndex(), 0);

    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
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

void TestDesktopIntegration::alertsInARowKeepTheOverlayAdvancing()
{
    TfrmMain &form = f->form;
    // Without a taskbar the first tick stops the overlay timer.
    form.Notify(QStringLiteral("a"), QStringLiteral("1"));
    // The timer is already stopped when Notify returns, so Notify runs the first tick itself.
    QVERIFY(!child<WindowTimer>(form, "tmrOverlay")->isActive());

    auto *taskbar = new FakeTaskbar;
    // The desktop object takes ownership; the plain pointer is kept only to read the overlays the
    // fake records, and is valid while that object holds it.
    f->desktop.setTaskbar(std::unique_ptr<kw::platform::TaskbarList3>(taskbar));
    form.Notify(QStringLiteral("a"), QStringLiteral("2"));
    form.Notify(QStringLiteral("b"), QStringLiteral("3"));
    QCOMPARE(f->logLines(), 3);
    QCOMPARE(f->balloons.last().at(1).toString(), QStringLiteral("b"));
    QVERIFY(child<WindowTimer>(form, "tmrOverlay")->isActive());
    // The index names the picture due next: two alerts with a taskbar move it from 0 to 2.
    // ClearAlert does not set it back, so the next alert shows picture 2 and moves it to 3. Of the
    // two ticks after that, one shows picture 3 and wraps to 0, the other shows picture 0 and
    // leaves 1.
    QCOMPARE(f->desktop.overlayFrame(), 2); // green, then orange
    form.ClearAlert();
    QVERIFY(!child<WindowTimer>(form, "tmrOverlay")->isActive());
    QVERIFY(taskbar->overlays.last().isNull());
    form.Notify(QStringLiteral("c"), QStringLiteral("4"));
    QCOMPARE(taskbar->overlays.last().cacheKey(),
             f->desktop.overlayPictures().at(2).cacheKey()); // magenta
    f->desktop.tmrOverlayTimer();
    f->desktop.tmrOverlayTimer();
    QCOMPARE(f->desktop.overlayFrame(), 1); // wrapped after blue
}

void TestDesktopIntegration::thumbnailCommands_data()
{
    QTest::addColumn<quint32>("wParam");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<bool>("closes");
    QTest::newRow("refresh button")
        << (DesktopIntegration::THBN_CLICKED << 16 | 0u) << true << false;
    QTest::newRow("exit button") << (DesktopIntegration::THBN_CLICKED << 16 | 1u) << false << true;
    QTest::newRow("unknown button")
        << (DesktopIntegration::THBN_CLICKED << 16 | 2u) << false << false;
    // The upper 16 bits carry the notification and the lower 16 the button. This row keeps the
    // refresh button's number, so only the notification can be the reason for ignoring it.
    QTest::newRow("other notification") << (0x1234u << 16 | 0u) << false << false;
}

void TestDesktopIntegration::thumbnailCommands()
{
    QFETCH(quint32, wParam);
    QFETCH(bool, reloads);
    QFETCH(bool, closes);
    TfrmMain &form = f->form;
    QSignalSpy closed(&form, &TfrmMain::closed);
    const int before = f->analysed.count();
    f->desktop.WMCommand(wParam);
    // A reload is polled for below, but its absence can only be shown by letting time pass in
    // which a wrong one would be analysed.
    QTest::qWait(reloads ? 0 : 500);
    if (reloads)
        QTRY_VERIFY_WITH_TIMEOUT(f->analysed.count() > before, LoadTimeout);
    else
        QCOMPARE(f->analysed.count(), before);
    QCOMPARE(closed.count(), closes ? 1 : 0);
}

void TestDesktopIntegration::alertBalloonClickShowsTheWindow()
{
    TfrmMain &form = f->form;
    form.hide();
    form.Notify(QStringLiteral("t"), QStringLiteral("l"));
    // Notify has just brought the window back, so it is hidden again; otherwise the check would
    // pass whatever the click did.
    form.hide();
    form.trycnNotifyBalloonClick(BalloonKind::Information);
    QVERIFY(form.isVisible());
    QVERIFY(!f->tray.animate());
}

void TestDesktopIntegration::balloonClickRestoresAHiddenWindow_data()
{
    QTest::addColumn<BalloonKind>("kind");
    QTest::newRow("information") << BalloonKind::Information;
    QTest::newRow("profile alert") << BalloonKind::ProfileAlert;
}

void TestDesktopIntegration::balloonClickRestoresAHiddenWindow()
{
    // The tray's Hide minimizes the window before it hides it: a balloon's
    // click brings it back to view, not back minimized.
    QFETCH(BalloonKind, kind);
    TfrmMain &form = f->form;
    // Shown first, so that the hide starts from a visible window whatever state the row before
    // left.
    form.miShowClick();
    form.miHideClick();
    QTRY_VERIFY(!form.isVisible());
    form.trycnNotifyBalloonClick(kind);
    QVERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
}

void TestDesktopIntegration::balloonKindComesBackWithItsClick()
{
    auto *balloon = f->tray.findChild<kw::platform::TrayBalloon *>();
    QVERIFY(balloon);
    // The balloon's own click carries no kind, so the desktop object has to remember the kind of
    // the last balloon shown and add it to its signal.
    QSignalSpy clicks(&f->desktop, &DesktopIntegration::balloonClicked);
    f->desktop.showBalloon(QStringLiteral("offer"), BalloonKind::UpdateOffer);
    DialogAnswer consent;
    // Arranged before the click, because the question is asked and answered before emit returns.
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

KW_BROWSER_TEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
