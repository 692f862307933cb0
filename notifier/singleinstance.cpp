#include "notifier/singleinstance.h"

#include "common/tempdirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace kwillwatch {

namespace {
constexpr int Wait = 5000;
const QByteArray ShowRequest = "show\n";
const QByteArray Done = "ok\n";
} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), path(socketPath)
{
    if (path.isEmpty()) {
        const QString temp = kw::GetTempDirectory();
        if (!temp.isEmpty())
            path = temp + QStringLiteral("Kwillwatch.sock");
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Role SingleInstance::claim()
{
    if (path.isEmpty())
        return Alone;
    // Two starts at the same moment: one after the other decides here. A lock
    // left by a process that died is taken over.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(Wait))
        return Alone;

    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(Wait)) {
        probe.write(ShowRequest);
        probe.waitForBytesWritten(Wait);
        // The answer says the window was asked for; without one the other
        // instance is still there and owns the profile.
        while (probe.bytesAvailable() < Done.size() && probe.waitForReadyRead(Wait)) {
        }
        return Another;
    }

    // Nobody answers: what is there was left by a process that ended.
    QLocalServer::removeServer(path);
    auto *s = new QLocalServer(this);
    s->setSocketOptions(QLocalServer::UserAccessOption);
    if (!s->listen(path)) {
        delete s;
        return Alone;
    }
    server = s;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *c = server->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                if (!c->canReadLine())
                    return;
                const QByteArray request = c->readLine(64);
                if (request == ShowRequest)
                    emit showRequested();
                c->write(Done);
                c->disconnectFromServer();
            });
        }
    });
    return First;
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
