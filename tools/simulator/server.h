#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>

class QTcpSocket;

namespace kwsim {

class SimulatorState;

// One listening side of the simulator. The service side (HTTPS) plays the social service's
// pages; the update side (plain HTTP) plays the update server. Both answer /control and
// /control/state. Answers are written straight to the socket so faults can hold back, cut or
// stretch them.
class SimulatorServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    enum class Side
    {
        Service,
        Update
    };

    SimulatorServer(Side side, SimulatorState &state, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    bool handleControl(const QHttpServerRequest &request, QTcpSocket *socket);
    bool handleService(const QHttpServerRequest &request, QTcpSocket *socket);
    bool handleUpdate(const QHttpServerRequest &request, QTcpSocket *socket);
    void answerStream(const QHttpServerRequest &request, QTcpSocket *socket, Headers headers);
    void answerVersion(QTcpSocket *socket);
    void answerDownload(QTcpSocket *socket);

    void respond(QTcpSocket *socket, int status, const QByteArray &contentType,
                 const QByteArray &body, const Headers &extra = {});
    void log(const QByteArray &what) const;

    Side side;
    SimulatorState &state;
    // Per request, set by handleRequest before dispatching.
    QByteArray requestLine;
    bool closeAfterAnswer = false;
};

} // namespace kwsim
