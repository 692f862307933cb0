#pragma once

#include "state.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace kwsim {

class SimulatorServer;

struct SimulatorOptions
{
    quint16 httpsPort = 0;
    quint16 httpPort = 0;
    QString certOut;
    QString linkedHost = QStringLiteral("accounts.youtube.com");
    QString version;
    QString download;
    bool demo = false;
};

// The whole simulator: its state, both listening sides and the demo timer.
class SimulatorApp : public QObject
{
    Q_OBJECT
public:
    explicit SimulatorApp(const SimulatorOptions &options, QObject *parent = nullptr);
    ~SimulatorApp() override;

    // Makes the certificate, writes it out when asked and starts listening on 127.0.0.1.
    // Throws std::runtime_error on failure.
    void start();

    quint16 httpsPort() const { return httpsPortInUse; }
    quint16 httpPort() const { return httpPortInUse; }
    QString controlToken() const { return state.controlToken(); }

private:
    SimulatorOptions options;
    SimulatorState state;
    std::unique_ptr<SimulatorServer> service;
    std::unique_ptr<SimulatorServer> update;
    QTimer demoTimer;
    quint16 httpsPortInUse = 0;
    quint16 httpPortInUse = 0;
};

} // namespace kwsim
