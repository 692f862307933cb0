#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kw::platform {

// Moments after which a watcher should look again at once: the network
// became reachable again, or the system woke from sleep. Each source is
// used where the system has it (Qt's network information backend, logind on
// the system bus); without them nothing is reported.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    explicit SystemEvents(QObject *parent = nullptr);
    // Tests hand in a private bus that plays the system bus.
    SystemEvents(const QDBusConnection &systemBus, QObject *parent = nullptr);

    // Whether logind's sleep signal is listened to.
    bool watchesSleep() const { return sleepWatched; }

signals:
    void networkReturned();
    void resumed();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void watchNetwork();

    bool sleepWatched = false;
    bool wasOnline = true;
};

} // namespace kw::platform
