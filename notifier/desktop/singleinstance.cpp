#include "notifier/desktop/singleinstance.h"

#include "common/tempdirectory.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <array>
#include <optional>

namespace kwillwatch {

namespace {
constexpr int Wait = 5000;
// A concurrent start holds the lock only while it decides; one that holds it
// much longer is stuck, and the socket tells whether anyone runs.
constexpr int LockTries = 3;
const QByteArray Done = "ok\n";
const std::array<QByteArray, 3> Requests = {"show\n", "refresh\n", "profiles\n"};
// sockaddr_un holds 108 bytes with its terminating zero.
constexpr qsizetype SocketPathLimit = 107;
} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), path(socketPath)
{
    if (path.isEmpty())
        path = SocketPathIn(kw::GetTempDirectory());
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::SocketPathIn(const QString &privateTemp)
{
    if (privateTemp.isEmpty())
        return {};
    const QString socket = privateTemp + QStringLiteral("Kwillwatch.sock");
    return QFile::encodeName(socket).size() <= SocketPathLimit ? socket : QString();
}

SingleInstance::Role SingleInstance::claim(Request request)
{
    if (path.isEmpty())
        return Alone;
    const auto askRunning = [&]() -> std::optional<Role> {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(Wait)) {
            // Nobody listens (or nothing is there): the socket may be taken over.
            // Any other failure, a full queue of connections among them, is a
            // live instance that is busy: its socket stays.
            if (probe.error() == QLocalSocket::ConnectionRefusedError ||
                probe.error() == QLocalSocket::ServerNotFoundError)
                return std::nullopt;
            return Another;
        }
        probe.write(Requests.at(request));
        probe.waitForBytesWritten(Wait);
        // The answer says the request was taken; without one the other
        // instance is still there and owns the profile.
        while (probe.bytesAvailable() < Done.size() && probe.waitForReadyRead(Wait)) {
        }
        return Another;
    };

    // Two starts at the same moment: one after the other decides here. A lock
    // left by a process that died is taken over.
    QLockFile lock(path + QStringLiteral(".lock"));
    bool locked = false;
    for (int i = 0; i < LockTries && !locked; ++i) {
        locked = lock.tryLock(Wait);
        if (!locked) {
            if (const std::optional<Role> running = askRunning())
                return *running;
        }
    }
    if (!locked)
        return Alone;
    if (const std::optional<Role> running = askRunning())
        return *running;

    QLocalServer::removeServer(path);
    auto *s = new QLocalServer(this);
    s->setSocketOptions(QLocalServer::UserAccessOption);
    if (!s->listen(path)) {
        delete s;
        return Alone;
    }
    server = s;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *c = server->nextPendingConnection())
            serve(c);
    });
    return First;
}

void SingleInstance::serve(QLocalSocket *client)
{
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // A client that says nothing, or no line, is not kept.
    auto *deadline = new QTimer(client);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, client, [client] { client->abort(); });
    deadline->start(RequestTimeoutMs);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() >= RequestLimit)
                client->abort();
            return;
        }
        const QByteArray request = client->readLine(RequestLimit + 1);
        client->write(Done);
        client->disconnectFromServer();
        // Acted on once this handler has returned: what a request starts
        // may run the event loop, which may delete the client under it.
        void (SingleInstance::*asked)() = nullptr;
        if (request == Requests[Show])
            asked = &SingleInstance::showRequested;
        else if (request == Requests[Refresh])
            asked = &SingleInstance::refreshRequested;
        else if (request == Requests[Profiles])
            asked = &SingleInstance::profilesRequested;
        if (asked)
            QMetaObject::invokeMethod(this, asked, Qt::QueuedConnection);
    });
}

void SingleInstance::release()
{
    if (!server)
        return;
    server->close(); // removes the socket file
    delete server;
    server = nullptr;
}

} // namespace kwillwatch
