#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusMessage;
class QSystemTrayIcon;

namespace kw::platform {

// An action beside the default one, offered where the service shows actions.
struct NotificationAction
{
    QString key;
    QString label;
    bool operator==(const NotificationAction &) const = default;
};

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) with a default action, so
// that a click on one reaches the program. Each notification this object shows
// replaces the one it showed before. No call waits long on the GUI thread: the
// service is asked asynchronously, the bus daemon with a short bounded wait.
class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject *parent = nullptr);
    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Whether a notification service owns its name on the bus right now.
    bool isAvailable();

    // Sends a notification with the information icon, replacing the previous
    // one. False when no service is there (nothing is sent). A request made
    // while an earlier one is still on its way waits for it and supersedes
    // any other waiting one, so only the newest text is shown.
    bool show(const QString &title, const QString &text, int timeoutMs);
    // The same with actions beside the default one; a service without
    // "actions" among its capabilities is sent the default one alone.
    bool show(const QString &title, const QString &text, int timeoutMs,
              const QList<NotificationAction> &actions);

    // The service's id of the notification on show; 0 when none.
    uint currentId() const { return id; }

    // Label of the default action, where the service shows one.
    void setActionLabel(const QString &label) { actionLabel = label; }
    QString currentActionLabel() const { return actionLabel; }

signals:
    // The default action of the notification on show was invoked.
    void clicked();
    // One of the other actions of the notification on show was invoked.
    void actionInvoked(const QString &key);
    // The service accepted a notification and gave it this id.
    void shown(uint id);
    // The service refused a notification or did not answer in time.
    void failed(const QString &title, const QString &text, int timeoutMs);

private slots:
    void onActionInvoked(const QDBusMessage &message);
    void onNotificationClosed(const QDBusMessage &message);
    void onOwnerChanged();

private:
    struct Request
    {
        QString title;
        QString text;
        int timeoutMs = 0;
        QList<NotificationAction> actions;
        quint64 serial = 0;
    };

    void refreshOwner();
    void setOwner(const QString &uniqueName);
    void sendNext();
    void askCapabilities();
    void sendNotify(const Request &request);
    bool fromService(const QDBusMessage &message) const;

    QDBusConnection bus;
    QString owner; // unique bus name of the service; signals count only from it
    quint64 generation =
        0; // bumped when the owner changes; late answers of the old one are dropped
    std::optional<bool> bodyMarkup; // known once the capabilities are
    bool serviceActions = false;
    std::optional<Request> waiting;
    bool busy = false;
    quint64 lastSerial = 0;
    uint id = 0;
    QStringList shownActions; // keys of the other actions of the one on show
    QString actionLabel;
};

// The tray balloon: a desktop notification where a notification service runs,
// Qt's own balloon from the tray icon where none does (or when the service
// refuses). A click on either is clicked().
class TrayBalloon : public QObject
{
    Q_OBJECT
public:
    explicit TrayBalloon(QSystemTrayIcon *tray, QObject *parent = nullptr);
    TrayBalloon(QSystemTrayIcon *tray, const QDBusConnection &bus, QObject *parent = nullptr);
    ~TrayBalloon() override;

    // Shows title and text with the information icon for timeoutMs; the
    // actions only where a desktop notification offers them.
    void show(const QString &title, const QString &text, int timeoutMs,
              const QList<NotificationAction> &actions = {});

    DesktopNotifications *desktopNotifications() const { return desktop; }

signals:
    void clicked();
    void actionInvoked(const QString &key);

private:
    void showInTray(const QString &title, const QString &text, int timeoutMs);

    QPointer<QSystemTrayIcon> tray;
    DesktopNotifications *desktop;
};

} // namespace kw::platform
