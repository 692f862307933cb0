#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>

#include <QTcpSocket>

#include <functional>

namespace kwsim {

class SimulatorState;
enum class StreamFault;
enum class StreamMarkup;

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

    // One request on its connection, kept for an answer that may come later.
    struct Exchange
    {
        QPointer<QTcpSocket> socket;
        QByteArray line;    // for the log
        bool close = false; // the client asked to close after the answer
    };

    bool handleControl(const QHttpServerRequest &request, const Exchange &ex);
    bool handleService(const QHttpServerRequest &request, const Exchange &ex);
    bool handleUpdate(const QHttpServerRequest &request, const Exchange &ex);
    // A page under a fault; render gives its body in the markup asked for, and a signed-out
    // browser is sent to the login page with continuePath.
    void answerPage(const Exchange &ex, const Headers &headers, StreamFault fault,
                    const QByteArray &continuePath,
                    const std::function<QByteArray(StreamMarkup)> &render);
    bool answerClick(const QHttpServerRequest &request, const Exchange &ex);
    void answerVersion(const Exchange &ex);
    void answerDownload(const Exchange &ex);

    static void respond(const Exchange &ex, int status, const QByteArray &contentType,
                        const QByteArray &body, const Headers &extra = {});
    static void log(const Exchange &ex, const QByteArray &what);

    Side side;
    SimulatorState &state;
};

} // namespace kwsim
