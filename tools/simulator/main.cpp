/*
 * Reads the command line into SimulatorOptions, starts the simulator and runs Qt's event loop
 * until a stop is requested. Standard output carries only the start report, as key=value lines
 * closed by "ready", while errors go to standard error. The exit code is 2 for a bad port, 1 for
 * an exception and otherwise the event loop's own.
 */
#include "simulatorapp.h"
#include "stopsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kwsimulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the stream service (HTTPS) and the update server (HTTP) on "
                       "127.0.0.1 for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption httpsPort(QStringLiteral("https-port"),
                                       QStringLiteral("HTTPS port, 0 for any free one."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                      QStringLiteral("HTTP port, 0 for any free one."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption certOut(QStringLiteral("cert-out"),
                                     QStringLiteral("Write the run's certificate (PEM) here."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption linkedHost(
        QStringLiteral("linked-host"), QStringLiteral("Host named in the login-done address."),
        QStringLiteral("H"), QStringLiteral("accounts.youtube.com"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Post something new every 30 s."));
    const QCommandLineOption download(QStringLiteral("download"),
                                      QStringLiteral("File served by the download address."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Answer of the version address."),
                                     QStringLiteral("V"), QStringLiteral(KWSIM_DEFAULT_VERSION));
    parser.addOptions({httpsPort, httpPort, certOut, linkedHost, demo, download, version});
    // Prints the help or an error and ends the process itself for --help or an unknown option, so
    // the code below sees only options that parsed.
    parser.process(app);

    kwsim::SimulatorOptions options;
    bool httpsOk = false, httpOk = false;
    // toUShort gives 0 on failure, which would pass for "any free port". So the flag decides:
    // 70000, -1 and "abc" all leave it false.
    options.httpsPort = parser.value(httpsPort).toUShort(&httpsOk);
    options.httpPort = parser.value(httpPort).toUShort(&httpOk);
    if (!httpsOk || !httpOk) {
        std::fputs("kwsimulator: ports must be numbers from 0 to 65535\n", stderr);
        return 2;
    }
    options.certOut = parser.value(certOut);
    options.linkedHost = parser.value(linkedHost);
    options.demo = parser.isSet(demo);
    options.download = parser.value(download);
    options.version = parser.value(version);

    try {
        // Declared before the simulator, so it is destroyed after it.
        kwsim::StopSignals stop;
        QObject::connect(&stop, &kwsim::StopSignals::stopRequested, &app, &QCoreApplication::quit);
        kwsim::SimulatorApp simulator(options);
        simulator.start();
        // Asks the simulator and not the options for the ports, since an option of 0 doesn't tell
        // which port was taken. "ready" comes last, so a reader that has seen it has the other
        // values too.
        std::printf("https_port=%u\nhttp_port=%u\ncontrol_token=%s\nready\n",
                    unsigned(simulator.httpsPort()), unsigned(simulator.httpPort()),
                    qPrintable(simulator.controlToken()));
        // Output into a pipe is buffered in blocks. Without the flush a waiting parent process
        // would see nothing while exec runs.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kwsimulator: %s\n", e.what());
        return 1;
    }
}
