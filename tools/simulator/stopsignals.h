#pragma once

#include <QObject>

class QSocketNotifier;

namespace kwsim {

// Turns SIGTERM and SIGINT into a quit of the event loop, so the servers close their sockets
// and the program exits normally. One instance per process.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    QSocketNotifier *notifier = nullptr;
};

} // namespace kwsim
