/*
 * Turns two system sources, Qt's reachability information and logind's PrepareForSleep signal,
 * into networkReturned and resumed. The constructor tries to set up both, and either may be
 * missing without affecting the other. From then on the work is driven by their signals, with
 * wasOnline carrying the last reachability from one change to the next.
 */
#include "platform/systemevents.h"

#include <QNetworkInformation>

namespace kw::platform {

SystemEvents::SystemEvents(QObject *parent) : SystemEvents(QDBusConnection::systemBus(), parent) {}

SystemEvents::SystemEvents(const QDBusConnection &systemBus, QObject *parent) : QObject(parent)
{
    watchNetwork();
    // Only logind's own signal counts: the sender must own its name.
    if (systemBus.isConnected()) {
        sleepWatched = QDBusConnection(systemBus).connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(prepareForSleep(bool)));
    }
}

void SystemEvents::watchNetwork()
{
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    // Taken before connecting, so a start while offline makes the first Online count as a return.
    wasOnline = info->reachability() == QNetworkInformation::Reachability::Online;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = reachability == QNetworkInformation::Reachability::Online;
                if (online && !wasOnline)
                    emit networkReturned();
                wasOnline = online;
            });
}

void SystemEvents::prepareForSleep(bool sleeping)
{
    // logind sends true before the system sleeps and false after it wakes.
    if (!sleeping)
        emit resumed();
}

} // namespace kw::platform
