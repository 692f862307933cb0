/*
 * Shows the notifier outside its window: a tray icon with menu and balloons, and a taskbar button
 * with overlay pictures and thumbnail buttons. The constructor wires the tray part and shows the
 * icon; the taskbar object comes later, through setUpTaskbar() or setTaskbar(), and until then the
 * taskbar steps are skipped. startAlert() starts the icon animation and the overlay timer along
 * with a balloon, and clearAlert() stops the first two. The thumbnail buttons trigger the menu's
 * own actions, so Refresh and Exit behave alike from both places.
 */
#include "notifier/desktop/desktopintegration.h"

#include "locale/gettext.h"
#include "notifier/desktop/autostart.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/windowtimer.h"
#include "platform/desktopnotifications.h"
#include "platform/taskbar.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QWidget>

namespace kwillwatch {

namespace {
// Ties the button made in showBalloon() to the balloonAction handler in the constructor; both must
// use the same key.
const QString HistoryAction = QStringLiteral("history");

QIcon svgIcon(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}
} // namespace

DesktopIntegration::DesktopIntegration(QWidget *w, const QString &executablePath)
    : QObject(w), window(w), executable(executablePath), pmSystray(std::make_unique<QMenu>())
{
    setObjectName(QStringLiteral("desktopIntegration"));
    tmrOverlay = new WindowTimer(this, QStringLiteral("tmrOverlay"), 1000);
    connect(tmrOverlay, &QTimer::timeout, this, &DesktopIntegration::tmrOverlayTimer);

    imglIcons.images = {svgIcon(QStringLiteral("tray-rest")),
                        svgIcon(QStringLiteral("tray-alert"))};
    // Used by position: 0 show, 1 hide, 2 exit, 3 refresh. The menu items and addTaskbarButtons()
    // name these numbers, so a new picture goes at the end.
    imglSystray.images = {svgIcon(QStringLiteral("show")), svgIcon(QStringLiteral("hide")),
                          svgIcon(QStringLiteral("exit")), svgIcon(QStringLiteral("refresh"))};
    imglOverlay.images = {
        svgIcon(QStringLiteral("new-green")), svgIcon(QStringLiteral("new-orange")),
        svgIcon(QStringLiteral("new-magenta")), svgIcon(QStringLiteral("new-blue"))};

    pmSystray->setObjectName(QStringLiteral("pmSystray"));
    auto item = [this](const char *name, const QString &caption, int picture) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        // -1 stands for an item without a picture.
        if (picture >= 0)
            a->setIcon(imglSystray.images.at(picture));
        pmSystray->addAction(a);
        return a;
    };
    miRefresh = item("miRefresh", N_("&Refresh"), 3);
    pmSystray->addSeparator();
    miShow = item("miShow", N_("&Show Kwill"), 0);
    miHide = item("miHide", N_("&Hide Kwill"), 1);
    pmSystray->addSeparator();
    miProfiles = item("miProfiles", N_("&Watch profiles..."), -1);
    miStartAtLogin = item("miStartAtLogin", N_("Start at login"), -1);
    miStartAtLogin->setCheckable(true);
    pmSystray->addSeparator();
    miQuit = item("miQuit", N_("&Exit"), 2);
    pmSystray->setDefaultAction(miHide);
    connect(pmSystray.get(), &QMenu::aboutToShow, this, &DesktopIntegration::pmSystrayPopup);
    // triggered comes from a user's choice or trigger(), not from setChecked(), so correcting the
    // check mark in code does not write or remove the entry.
    connect(miStartAtLogin, &QAction::triggered, this, &DesktopIntegration::miStartAtLoginClick);

    trycnNotify = new TrayIcon(this);
    trycnNotify->setObjectName(QStringLiteral("trycnNotify"));
    trycnNotify->setIcons(imglIcons.images);
    trycnNotify->setHint(QStringLiteral("Kwill"));
    trycnNotify->setBalloonTitle(QStringLiteral("Kwill"));
    trycnNotify->setPopupMenu(pmSystray.get());
    trycnNotify->setBalloonActionLabel(_(QStringLiteral("Open")));
    connect(trycnNotify, &TrayIcon::click, this, &DesktopIntegration::trayClicked);
    connect(trycnNotify, &TrayIcon::dblClick, this, &DesktopIntegration::trayDoubleClicked);
    connect(trycnNotify, &TrayIcon::balloonClick, this,
            [this](int kind) { emit balloonClicked(BalloonKind(kind)); });
    connect(trycnNotify, &TrayIcon::balloonAction, this, [this](int, const QString &key) {
        // A balloon without a watch gets no history button, so the key is ignored when there is no
        // watch to name.
        if (key == HistoryAction && !balloonWatch.isEmpty())
            emit historyRequested(balloonWatch);
    });
    trycnNotify->systemTrayIcon()->show();
}

DesktopIntegration::~DesktopIntegration()
{
    // The tray icon refers to the menu: it goes first.
    delete trycnNotify;
}

void DesktopIntegration::setProgramName(const QString &name)
{
    trycnNotify->setHint(name);
    trycnNotify->setBalloonTitle(name);
    // The menu names the program as its window's title does.
    miShow->setText(_(QStringLiteral("&Show %1")).arg(name));
    miHide->setText(_(QStringLiteral("&Hide %1")).arg(name));
}

void DesktopIntegration::setUpTaskbar()
{
    tbl3 = kw::platform::CreateTaskbarList3();
}

void DesktopIntegration::setTaskbar(std::unique_ptr<kw::platform::TaskbarList3> taskbar)
{
    tbl3 = std::move(taskbar);
}

void DesktopIntegration::addTaskbarButtons()
{
    // Does nothing before a taskbar object is set, so setUpTaskbar() or setTaskbar() must come
    // first.
    if (tbl3) {
        // The order gives the buttons their numbers, 0 for Refresh and 1 for Exit, which
        // WMCommand() relies on.
        tbl3->ThumbBarAddButtons(window, {imglSystray.images.at(3), imglSystray.images.at(2)},
                                 {_(QStringLiteral("Refresh")), _(QStringLiteral("Exit"))});
    }
}

void DesktopIntegration::showBalloon(const QString &text, BalloonKind kind, const QString &title)
{
    showBalloon(text, kind, title, QString());
}

void DesktopIntegration::showBalloon(const QString &text, BalloonKind kind, const QString &title,
                                     const QString &historyWatch)
{
    // Each balloon replaces the one before, and its actions with it.
    balloonWatch = historyWatch;
    QList<kw::platform::NotificationAction> actions;
    if (!historyWatch.isEmpty())
        actions.append({HistoryAction, _(QStringLiteral("History"))});
    trycnNotify->setBalloonHint(text);
    if (title.isEmpty()) {
        trycnNotify->showBalloon(int(kind), actions);
        return;
    }
    // The title is swapped for this one balloon and put back, so that the next one without a title
    // carries the usual name again.
    const QString usual = trycnNotify->balloonTitle();
    trycnNotify->setBalloonTitle(title);
    trycnNotify->showBalloon(int(kind), actions);
    trycnNotify->setBalloonTitle(usual);
}

void DesktopIntegration::startAlert(const QString &text, BalloonKind kind, const QString &title,
                                    const QString &historyWatch)
{
    trycnNotify->setAnimate(true);
    showBalloon(text, kind, title, historyWatch);
    QApplication::alert(window);
    tmrOverlay->setEnabled(true);
    // Called at once so that the first picture does not wait for a tick; without a taskbar object
    // it also turns off the timer just enabled.
    tmrOverlayTimer();
}

void DesktopIntegration::clearAlert()
{
    stopAnimation();
    // Without a taskbar object there is no overlay to remove, and tmrOverlayTimer() stops the
    // timer itself. overlayIndex is left alone, so the next alert goes on with the next colour.
    if (tbl3) {
        tbl3->SetOverlayIcon(window, QIcon(), QString());
        tmrOverlay->setEnabled(false);
    }
}

void DesktopIntegration::stopAnimation()
{
    trycnNotify->setAnimate(false);
    trycnNotify->setImageIndex(0);
}

void DesktopIntegration::tmrOverlayTimer()
{
    if (!tbl3) {
        tmrOverlay->setEnabled(false);
        return;
    }
    tbl3->SetOverlayIcon(window, imglOverlay.images.at(overlayIndex), QStringLiteral("Tavrel"));
    // Points at the picture for the next tick; with four pictures it runs 0, 1, 2, 3 and back to
    // 0.
    overlayIndex = (overlayIndex + 1) % imglOverlay.images.size();
}

void DesktopIntegration::pmSystrayPopup()
{
    // A window minimized to the taskbar still counts as shown.
    const bool shown = window->isVisible();
    miShow->setVisible(!shown);
    miHide->setVisible(shown);
    // The entry may have been changed outside since the menu was last open.
    miStartAtLogin->setChecked(IsAutostartInstalled());
    QAction *offered = shown ? miHide : miShow;
    pmSystray->setDefaultAction(offered);
    // Both items are set each time, since the one offered at the last opening would otherwise stay
    // bold. font() returns a copy, which has to be set again after the change.
    for (QAction *a : {miShow, miHide}) {
        QFont f = a->font();
        f.setBold(a == offered);
        a->setFont(f);
    }
}

void DesktopIntegration::miStartAtLoginClick(bool checked)
{
    // A failure is raised to the error box; the item then shows what is true.
    const auto showTruth =
        qScopeGuard([this] { miStartAtLogin->setChecked(IsAutostartInstalled()); });
    // Qt has already flipped the check mark when triggered arrives, so checked is the state the
    // user wants, not the one before.
    if (checked)
        InstallAutostart(executable);
    else
        RemoveAutostart();
}

void DesktopIntegration::WMCommand(quint32 wParam)
{
    // The high half holds the notification code and the low half the button's number:
    // (THBN_CLICKED << 16) | 1 passes this test and leaves 1, Exit. Other notifications are
    // ignored.
    if ((wParam >> 16) != THBN_CLICKED)
        return;
    switch (wParam & 0xFFFF) {
    case 0:
        miRefresh->trigger();
        break;
    case 1:
        miQuit->trigger();
        break;
    default:
        break;
    }
}

} // namespace kwillwatch
