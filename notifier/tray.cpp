/*
 * Turns clicks on the notification-area icon, its menu and its balloons, and command messages,
 * into actions on the main window. They clear an alert, show or hide the window, reload the page
 * or close the form. Visibility decides what a double click or the menu offers, and the icon's Tag
 * decides what a balloon click does.
 */
#include "frmmain.h"

#include "browser.h"
#include "trayicon.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QTimer>

namespace kwillwatch {

void TfrmMain::trycnNotifyClick()
{
    ClearAlert();
}

void TfrmMain::aplctnvnts1Activate()
{
    ClearAlert();
}

void TfrmMain::trycnNotifyDblClick()
{
    // The animation stops first, as a further step could replace picture 0.
    trycnNotify->setAnimate(false);
    trycnNotify->setImageIndex(0);
    if (isVisible()) {
        showMinimized();
        hide();
    } else {
        show();
        // Clears only the minimized flag, so a maximized window stays maximized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    }
}

void TfrmMain::trycnNotifyBalloonClick()
{
    switch (trycnNotify->Tag) {
    case 0:
        ClearAlert();
        show();
        raise();
        activateWindow();
        break;
    case 1:
        ConfirmUpdate();
        break;
    default:
        break;
    }
}

void TfrmMain::pmSystrayPopup()
{
    // A window minimized to the taskbar still counts as shown.
    const bool shown = isVisible();
    miShow->setVisible(!shown);
    miHide->setVisible(shown);
    QAction *offered = shown ? miHide : miShow;
    pmSystray->setDefaultAction(offered);
    for (QAction *a : {miShow, miHide}) {
        QFont f = a->font();
        f.setBold(a == offered);
        a->setFont(f);
    }
}

void TfrmMain::miHideClick()
{
    // Minimize with the desktop's animation, then leave the taskbar.
    showMinimized();
    // With this form as context, the call lapses if the form is destroyed within the half second.
    QTimer::singleShot(500, this, [this] {
        if (isMinimized()) // not shown again meanwhile
            hide();
    });
}

void TfrmMain::miShowClick()
{
    show();
    // wsLastState alone decides about maximizing, not the flag the window carries now.
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (wsLastState == wsMaximized)
        state |= Qt::WindowMaximized;
    setWindowState(state);
    raise();
    activateWindow();
}

void TfrmMain::miRefreshClick()
{
    ReloadBrowser();
}

void TfrmMain::miQuitClick()
{
    close();
}

void TfrmMain::ReloadBrowser()
{
    if (chrmGooglePlus && chrmGooglePlus->hasBrowser())
        chrmGooglePlus->reload();
}

void TfrmMain::WMCommand(quint32 wParam)
{
    // The high word carries the notification code, the low word the button: 0 reloads, 1 closes.
    if ((wParam >> 16) != THBN_CLICKED)
        return;
    switch (wParam & 0xFFFF) {
    case 0:
        ReloadBrowser();
        break;
    case 1:
        close();
        break;
    default:
        break;
    }
}

} // namespace kwillwatch
