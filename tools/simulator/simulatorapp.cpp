/*
 * Builds the simulator around one state object that both servers hold by reference, so a control
 * request to either side changes what both answer. start() runs once: it checks the host, gets an
 * identity, then opens HTTPS before HTTP and throws at the first step that fails.
 */
#include "simulatorapp.h"

#include "certificate.h"
#include "server.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <stdexcept>

namespace kwsim {

SimulatorApp::SimulatorApp(const SimulatorOptions &options, QObject *parent)
    : QObject(parent), options(options), state(options.linkedHost, options.version)
{
    state.setDownloadFile(options.download);
}

// Defined here because the header only forward-declares SimulatorServer, and unique_ptr needs the
// complete type to delete it.
SimulatorApp::~SimulatorApp() = default;

void SimulatorApp::start()
{
    // The host lands in a Location header as it stands.
    static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9.:\\-\\[\\]]+$"));
    // An empty host is refused too, since the pattern needs at least one character.
    if (!hostChars.match(options.linkedHost).hasMatch())
        throw std::runtime_error("--linked-host must be a host name, optionally with a port");

    const ServerIdentity identity = makeServerIdentity();
    if (!options.certOut.isEmpty()) {
        // QSaveFile replaces the target only at commit(), so a failed write leaves an earlier
        // certificate intact.
        QSaveFile out(options.certOut);
        if (!out.open(QIODevice::WriteOnly) || out.write(identity.certificate.toPem()) < 0 ||
            !out.commit())
            throw std::runtime_error("cannot write the certificate to " +
                                     options.certOut.toStdString());
    }

    service = std::make_unique<SimulatorServer>(SimulatorServer::Side::Service, state);
    service->sslSetup(identity.certificate, identity.key);
    // Port 0 lets the system choose; listen() returns the port really bound, or 0 on failure.
    httpsPortInUse = service->listen(QHostAddress::LocalHost, options.httpsPort);
    if (httpsPortInUse == 0)
        throw std::runtime_error("cannot listen on the HTTPS port");

    update = std::make_unique<SimulatorServer>(SimulatorServer::Side::Update, state);
    httpPortInUse = update->listen(QHostAddress::LocalHost, options.httpPort);
    if (httpPortInUse == 0)
        throw std::runtime_error("cannot listen on the HTTP port");

    if (options.demo) {
        demoTimer.setInterval(30000);
        connect(&demoTimer, &QTimer::timeout, this, [this] {
            state.demoTick();
            std::fprintf(stderr, "demo: newest post %s, notifications %s\n",
                         qPrintable(state.time()), qPrintable(state.count()));
            std::fflush(stderr);
        });
        demoTimer.start();
    }
}

} // namespace kwsim
