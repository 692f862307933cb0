/*
 * Raises the window's alert and takes it back. Notify() adds the line to the text box, animates
 * the tray icon, shows a balloon and starts the overlay timer, whose handler puts the next picture
 * on the taskbar button until ClearAlert() stops it. Without a taskbar object the handler turns
 * its own timer off.
 */
#include "frmmain.h"

#include "taskbar.h"
#include "trayicon.h"
#include "windowtimer.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace kwillwatch {

void TfrmMain::Notify(const QString &title, const QString &line)
{
    mmoSource->appendPlainText(line);
    trycnNotify->setAnimate(true);
    trycnNotify->setBalloonHint(title);
    // Shown again if hidden, but neither restored nor brought to the front.
    if (!isVisible()) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    trycnNotify->Tag = 0;
    trycnNotify->showBalloon();
    QApplication::alert(this);
    tmrOverlay->setEnabled(true);
    // Called directly so that the first picture does not wait for a tick.
    tmrOverlayTimer();
}

void TfrmMain::tmrOverlayTimer()
{
    if (!tbl3) {
        tmrOverlay->setEnabled(false);
        return;
    }
    tbl3->SetOverlayIcon(this, imglOverlay.images.at(imglOverlay.Tag), QStringLiteral("Tavrel"));
    imglOverlay.Tag = (imglOverlay.Tag + 1) % imglOverlay.images.size();
}

void TfrmMain::ClearAlert()
{
    trycnNotify->setAnimate(false);
    trycnNotify->setImageIndex(0);
    if (tbl3) {
        tbl3->SetOverlayIcon(this, QIcon(), QString());
        tmrOverlay->setEnabled(false);
    }
}

} // namespace kwillwatch
