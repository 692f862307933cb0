#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

// Runs <build>/bin/kwsimulator for one test: starts it, waits (at most 10 s) until it is
// ready and stops it again on destruction. control() and state() talk to its plain-HTTP
// control address and wait at most 10 s.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QStringList &extraArguments = {});
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Stops the program: its ports refuse connections until restart().
    bool stop();
    // Starts it again on the same ports, with its settings back at their start values.
    bool restart();

    // False when the program did not start or did not report ready in time; error() says why.
    bool isReady() const { return ready; }
    QString error() const { return failure; }

    quint16 httpsPort() const { return https; }
    quint16 httpPort() const { return http; }
    // "127.0.0.1:<https port>": service host and accounts host.
    QString serviceHost() const;
    // "127.0.0.1:<http port>": update server host.
    QString updateHost() const;
    // The profile pages: https://127.0.0.1:<https port>/inbox and /order.
    QUrl inboxUrl() const;
    QUrl orderUrl() const;
    // The run's certificate (PEM), written by the simulator at start.
    QString certificateFile() const { return certPath; }

    // e.g. control({{"time", "12:34"}, {"fault", "slow"}}); true when the simulator took it.
    // The run's control token is added unless the query has one.
    bool control(const QUrlQuery &query);
    // Shorthands for control(): the inbox's unread count, the order's status, and whether the
    // inbox draws its badge 1.5 s after the load.
    bool setUnread(int count);
    bool setOrder(const QString &status);
    bool setInboxLate(bool late);
    // Clicks the inbox page's own handlers saw: the badge's listener, and the window's
    // capture-phase listener that sees every click; -1 when the state cannot be read.
    int clicks();
    int pageClicks();
    // The current settings, the per-path request counts and last headers seen.
    QJsonObject state();

    // What the simulator logged so far (one line per request).
    QByteArray log();

private:
    void launch(const QStringList &arguments);
    QByteArray get(const QString &pathAndQuery, int *status);

    QProcess process;
    QStringList extra;
    QNetworkAccessManager network;
    QString certPath;
    QString token;
    QString failure;
    QByteArray stderrSoFar;
    quint16 https = 0;
    quint16 http = 0;
    bool ready = false;
};
