/*
 * Joins a system tray icon, a frame timer and a balloon into one object. The owner sets texts,
 * pictures and menu first and then asks for a show; texts are cut as they come in and kept, so a
 * balloon carries whatever was set last. The kind given with a balloon is remembered and handed
 * back with its click or action. Timer ticks and direct calls both change the picture through
 * setImageIndex.
 */
#include "notifier/desktop/trayicon.h"

#include "platform/desktopnotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kwillwatch {

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent), tray(new QSystemTrayIcon(this)), animation(new QTimer(this)),
      balloon(new kw::platform::TrayBalloon(tray, this))
{
    animation->setInterval(AnimationInterval);
    // The remainder wraps the last picture round to the first: with 3 icons, index 2 gives (2 + 1)
    // % 3 = 0. The empty check also prevents a division by zero.
    connect(animation, &QTimer::timeout, this, [this] {
        if (!icons.isEmpty())
            setImageIndex((index + 1) % icons.size());
    });
    tray->setObjectName(QStringLiteral("trycnNotifyIcon"));
    // Desktops with a StatusNotifierItem host send one activation for a left
    // click and never a double click: there it does what a double click does
    // elsewhere, after the click it is too.
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Asked once and captured below, so a host that appears later does not change what a click
    // does. Without a session bus this is false.
    const bool itemHost =
        bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    connect(tray, &QSystemTrayIcon::activated, this,
            [this, itemHost](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger) {
                    emit click();
                    if (itemHost)
                        emit dblClick();
                } else if (r == QSystemTrayIcon::DoubleClick) {
                    emit dblClick();
                }
            });
    // A desktop notification where a service runs, else the tray's own balloon.
    connect(balloon, &kw::platform::TrayBalloon::clicked, this,
            [this] { emit balloonClick(shownKind); });
    connect(balloon, &kw::platform::TrayBalloon::actionInvoked, this,
            [this](const QString &key) { emit balloonAction(shownKind, key); });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcons(const QList<QIcon> &frames)
{
    icons = frames;
    // The index is kept across lists. If it lies beyond a shorter new list, the old picture stays
    // until the index is back in range.
    setImageIndex(index);
}

void TrayIcon::setPopupMenu(QMenu *menu)
{
    tray->setContextMenu(menu);
}

void TrayIcon::setHint(const QString &value)
{
    hintText = value.left(HintLimit);
    tray->setToolTip(hintText);
}

void TrayIcon::setBalloonTitle(const QString &value)
{
    title = value.left(BalloonTitleLimit);
}

void TrayIcon::setBalloonHint(const QString &value)
{
    text = value.left(BalloonHintLimit);
}

void TrayIcon::showBalloon(int kind)
{
    showBalloon(kind, {});
}

void TrayIcon::showBalloon(int kind, const QList<kw::platform::NotificationAction> &actions)
{
    shownKind = kind;
    balloon->show(title, text, BalloonTimeout, actions);
    emit balloonShown(title, text, kind);
}

void TrayIcon::setBalloonActionLabel(const QString &label)
{
    if (auto *desktop = balloon->desktopNotifications())
        desktop->setActionLabel(label);
}

QString TrayIcon::balloonActionLabel() const
{
    auto *desktop = balloon->desktopNotifications();
    return desktop ? desktop->currentActionLabel() : QString();
}

bool TrayIcon::animate() const
{
    return animation->isActive();
}

void TrayIcon::setAnimate(bool on)
{
    // Starting a running QTimer would begin its interval again and delay the next picture.
    if (on && !animation->isActive())
        animation->start();
    else if (!on)
        animation->stop();
}

void TrayIcon::setImageIndex(int i)
{
    index = i;
    if (i >= 0 && i < icons.size())
        tray->setIcon(icons.at(i));
}

} // namespace kwillwatch
