#include "platform/desktopnotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <utility>

namespace kw::platform {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = Service;
const QString DefaultAction = QStringLiteral("default");

// The bus daemon answers at once; the bound only keeps a wedged bus from
// freezing the window.
constexpr int BusDaemonTimeout = 1000;
constexpr int ServiceTimeout = 5000;

// Servers that announce "body-markup" read the body as markup; the text is
// ours to show as it stands, so its markup characters are escaped there.
QString bodyFor(const QString &text, bool markup)
{
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (markup) {
        body.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        body.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        body.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    }
    return body;
}
} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifications::DesktopNotifications(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), bus(connection), actionLabel(QStringLiteral("Open"))
{
    // Any sender is let through here and checked against the service's owner
    // in the slot, so a signal forged by another client counts for nothing.
    bus.connect(QString(), ObjectPath, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(QDBusMessage)));
    bus.connect(QString(), ObjectPath, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(QDBusMessage)));
    auto *watcher =
        new QDBusServiceWatcher(Service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DesktopNotifications::onOwnerChanged);
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::isAvailable()
{
    refreshOwner();
    return !owner.isEmpty();
}

void DesktopNotifications::refreshOwner()
{
    if (!bus.isConnected()) {
        setOwner(QString());
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << Service;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, BusDaemonTimeout);
    const bool owned = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    setOwner(owned ? reply.arguments().constFirst().toString() : QString());
}

bool DesktopNotifications::show(const QString &title, const QString &text, int timeoutMs)
{
    return show(title, text, timeoutMs, {});
}

bool DesktopNotifications::show(const QString &title, const QString &text, int timeoutMs,
                                const QList<NotificationAction> &actions)
{
    // Counted even when refused here: whatever is still on its way is older.
    const quint64 serial = ++lastSerial;
    if (!isAvailable())
        return false;
    waiting = Request{title, text, timeoutMs, actions, serial};
    sendNext();
    return true;
}

void DesktopNotifications::setOwner(const QString &uniqueName)
{
    if (uniqueName == owner)
        return;
    // Another service (or none): what the old one said no longer holds, and
    // its ids may name other programs' notifications in the new one.
    owner = uniqueName;
    ++generation;
    bodyMarkup.reset();
    serviceActions = false;
    id = 0;
    shownActions.clear();
    busy = false;
    if (owner.isEmpty() && waiting) {
        const Request lost = *std::exchange(waiting, std::nullopt);
        if (lost.serial == lastSerial)
            emit failed(lost.title, lost.text, lost.timeoutMs);
    }
}

void DesktopNotifications::sendNext()
{
    if (busy || !waiting || owner.isEmpty())
        return;
    if (!bodyMarkup) {
        askCapabilities();
        return;
    }
    const Request request = *std::exchange(waiting, std::nullopt);
    sendNotify(request);
}

void DesktopNotifications::askCapabilities()
{
    busy = true;
    const QDBusMessage ask = QDBusMessage::createMethodCall(owner, ObjectPath, Interface,
                                                            QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, ServiceTimeout), this);
    const quint64 askedOf = generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, askedOf] {
        watcher->deleteLater();
        if (askedOf != generation)
            return;
        const QDBusPendingReply<QStringList> reply = *watcher;
        // A service that cannot say is taken to read markup: an escaped
        // character shown as an entity is better than text read as markup.
        bodyMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
        // One that cannot say gets no actions it may not show: the default
        // one is sent either way, as always.
        serviceActions = !reply.isError() && reply.value().contains(QStringLiteral("actions"));
        busy = false;
        sendNext();
    });
}

void DesktopNotifications::sendNotify(const Request &request)
{
    busy = true;
    QStringList actions{DefaultAction, actionLabel};
    QStringList others;
    if (serviceActions) {
        for (const NotificationAction &a : request.actions) {
            if (a.key == DefaultAction || others.contains(a.key))
                continue;
            actions << a.key << a.label;
            others << a.key;
        }
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(owner, ObjectPath, Interface, QStringLiteral("Notify"));
    notify << QCoreApplication::applicationName() << id << QStringLiteral("dialog-information")
           << request.title << bodyFor(request.text, *bodyMarkup) << actions << QVariantMap()
           << request.timeoutMs;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, ServiceTimeout), this);
    const quint64 sentTo = generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, sentTo, request, others] {
                watcher->deleteLater();
                if (sentTo != generation) {
                    // The service changed meanwhile, so this one is not on show;
                    // it still matters unless something newer was asked for.
                    if (request.serial != lastSerial || waiting)
                        return;
                    if (owner.isEmpty()) {
                        emit failed(request.title, request.text, request.timeoutMs);
                    } else {
                        waiting = request;
                        sendNext();
                    }
                    return;
                }
                busy = false;
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    // A newer request waiting here supersedes this one either way.
                    if (request.serial == lastSerial)
                        emit failed(request.title, request.text, request.timeoutMs);
                } else {
                    id = reply.value();
                    shownActions = others;
                    emit shown(id);
                }
                sendNext();
            });
}

bool DesktopNotifications::fromService(const QDBusMessage &message) const
{
    return !owner.isEmpty() && message.service() == owner;
}

void DesktopNotifications::onActionInvoked(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (!fromService(message) || args.size() < 2 || id == 0)
        return;
    const QString key = args.at(1).toString();
    if (args.at(0).toUInt() != id || (key != DefaultAction && !shownActions.contains(key)))
        return;
    // A clicked balloon goes away, as it does in a tray; forgetting the id
    // first keeps a repeated action from counting twice.
    const uint clickedId = std::exchange(id, 0u);
    shownActions.clear();
    QDBusMessage close = QDBusMessage::createMethodCall(owner, ObjectPath, Interface,
                                                        QStringLiteral("CloseNotification"));
    close << clickedId;
    bus.asyncCall(close, ServiceTimeout);
    if (key == DefaultAction)
        emit clicked();
    else
        emit actionInvoked(key);
}

void DesktopNotifications::onNotificationClosed(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (!fromService(message) || args.isEmpty() || id == 0)
        return;
    if (args.at(0).toUInt() == id) {
        id = 0;
        shownActions.clear();
    }
}

void DesktopNotifications::onOwnerChanged()
{
    // The change may be older news than what show() has just asked the bus
    // daemon, so ask again rather than take the signal's word.
    refreshOwner();
    sendNext();
}

TrayBalloon::TrayBalloon(QSystemTrayIcon *trayIcon, QObject *parent)
    : TrayBalloon(trayIcon, QDBusConnection::sessionBus(), parent)
{
}

TrayBalloon::TrayBalloon(QSystemTrayIcon *trayIcon, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), tray(trayIcon), desktop(new DesktopNotifications(bus, this))
{
    connect(desktop, &DesktopNotifications::clicked, this, &TrayBalloon::clicked);
    connect(desktop, &DesktopNotifications::actionInvoked, this, &TrayBalloon::actionInvoked);
    connect(desktop, &DesktopNotifications::failed, this, &TrayBalloon::showInTray);
    if (tray)
        connect(tray, &QSystemTrayIcon::messageClicked, this, &TrayBalloon::clicked);
}

TrayBalloon::~TrayBalloon() = default;

void TrayBalloon::show(const QString &title, const QString &text, int timeoutMs,
                       const QList<NotificationAction> &actions)
{
    if (!desktop->show(title, text, timeoutMs, actions))
        showInTray(title, text, timeoutMs);
}

void TrayBalloon::showInTray(const QString &title, const QString &text, int timeoutMs)
{
    if (tray)
        tray->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

} // namespace kw::platform
