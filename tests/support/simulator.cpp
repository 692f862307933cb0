/*
 * Runs the kwsimulator program as a child process and talks to it over HTTP on the local machine.
 * Launching reads the two ports and the control token from its standard output; the host names and
 * page addresses are built from those ports. Setters and state queries all pass through get(),
 * which uses the plain HTTP port and sends nothing unless the last launch succeeded and stop() has
 * not been called since. Calls block the caller, though requests keep the event loop running
 * meanwhile.
 */
#include "tests/support/simulator.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {
constexpr int waitMs = 10000;
}

// The random name keeps simulators running side by side from sharing a certificate file. Nothing
// is thrown when the launch fails, so callers must check isReady() first.
SimulatorProcess::SimulatorProcess(const QStringList &extraArguments) : extra(extraArguments)
{
    certPath = QDir::temp().filePath(
        QStringLiteral("kwsim-%1.pem").arg(QUuid::createUuid().toString(QUuid::Id128)));
    launch(extraArguments);
}

// Asks the process to end, then kills it if it is still there after 5 seconds. Returns true as
// well when nothing was running.
bool SimulatorProcess::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    ready = false;
    return process.state() == QProcess::NotRunning;
}

bool SimulatorProcess::restart()
{
    stop();
    const QStringList ports{QStringLiteral("--https-port"), QString::number(https),
                            QStringLiteral("--http-port"), QString::number(http)};
    // Saved before launch() resets both ports to 0. Success means the new process got the same
    // ports, so addresses handed out earlier still hold.
    const quint16 oldHttps = https, oldHttp = http;
    launch(extra + ports);
    return ready && https == oldHttps && http == oldHttp;
}

void SimulatorProcess::launch(const QStringList &arguments)
{
    failure.clear();
    https = http = 0;
    process.setProgram(builtProgram(QStringLiteral("kwsimulator")));
    process.setArguments(QStringList{QStringLiteral("--cert-out"), certPath} + arguments);
    process.start();
    if (!process.waitForStarted(waitMs)) {
        failure = QStringLiteral("kwsimulator did not start: ") + process.errorString();
        return;
    }

    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output can arrive in pieces, so it is gathered and searched as a whole. The short 100 ms
    // waits let the loop notice the time limit or an early exit.
    while (!out.contains("ready\n") && clock.elapsed() < waitMs &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    // "https_port=8443" gives 8443. A port that is malformed or above 65535 converts to 0, which
    // the check after the loop rejects.
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("https_port="))
            https = line.mid(11).toUShort();
        else if (line.startsWith("http_port="))
            http = line.mid(10).toUShort();
        else if (line.startsWith("control_token="))
            token = QString::fromLatin1(line.mid(14));
    }
    ready = out.contains("ready\n") && https != 0 && http != 0;
    if (!ready)
        failure = QStringLiteral("kwsimulator not ready: ") +
                  QString::fromLocal8Bit(out + process.readAllStandardError());
}

SimulatorProcess::~SimulatorProcess()
{
    // The process was given this certificate path, so it is stopped before the file is removed.
    stop();
    QFile::remove(certPath);
}

QString SimulatorProcess::serviceHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(https);
}

QString SimulatorProcess::updateHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(http);
}

QUrl SimulatorProcess::inboxUrl() const
{
    return QUrl(QStringLiteral("https://%1/inbox").arg(serviceHost()));
}

QUrl SimulatorProcess::orderUrl() const
{
    return QUrl(QStringLiteral("https://%1/order").arg(serviceHost()));
}

bool SimulatorProcess::setUnread(int count)
{
    return control(QUrlQuery{{QStringLiteral("unread"), QString::number(count)}});
}

bool SimulatorProcess::setOrder(const QString &status)
{
    return control(QUrlQuery{{QStringLiteral("order"), status}});
}

bool SimulatorProcess::setInboxLate(bool late)
{
    return control(
        QUrlQuery{{QStringLiteral("inboxlate"), late ? QStringLiteral("1") : QStringLiteral("0")}});
}

int SimulatorProcess::clicks()
{
    // The -1 tells a missing answer apart from a true count of 0.
    return state().value(QStringLiteral("clicks")).toInt(-1);
}

int SimulatorProcess::pageClicks()
{
    return state().value(QStringLiteral("pageclicks")).toInt(-1);
}

bool SimulatorProcess::control(const QUrlQuery &query)
{
    QUrlQuery withToken = query;
    // A token already in the query is kept, so a caller can send one of its own choosing.
    if (!withToken.hasQueryItem(QStringLiteral("token")))
        withToken.addQueryItem(QStringLiteral("token"), token);
    int status = 0;
    get(QStringLiteral("/control?") + withToken.toString(QUrl::FullyEncoded), &status);
    return status == 200;
}

QJsonObject SimulatorProcess::state()
{
    int status = 0;
    return QJsonDocument::fromJson(get(QStringLiteral("/control/state"), &status)).object();
}

QByteArray SimulatorProcess::log()
{
    // Reading empties the process's buffer, so the pieces are collected here and each call returns
    // the earlier ones too.
    stderrSoFar += process.readAllStandardError();
    return stderrSoFar;
}

QByteArray SimulatorProcess::get(const QString &pathAndQuery, int *status)
{
    *status = 0;
    if (!ready)
        return {};
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(updateHost(), pathAndQuery)));
    // This limit applies to a stalled transfer; the timer below caps the whole request, even one
    // that keeps trickling in.
    request.setTransferTimeout(waitMs);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(waitMs);
    // A reply that has already finished will not signal again, and the loop would then run until
    // the timer fired.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        return {};
    }
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}
