/*
 * Serves canned HTTP replies on the loopback interface, well-formed and broken ones, so that a
 * download client can be tried against each. Bytes from a connection gather in a buffer of its own
 * until a blank line ends the request head; serve() then records the head and picks the reply by
 * path. Most special paths send or lead to whatever is registered under "/file", so a test fills
 * that entry before it makes a request. Slow and endless replies go on from timers and socket
 * signals after serve() has returned.
 */
#include "tests/gui/updater/testupdateserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TestUpdateServer::TestUpdateServer()
{
    // No port is given, so the system picks a free one; url() reads it back, which works only once
    // listening has begun.
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                QByteArray &buffer = pending[socket];
                buffer += socket->readAll();
                qsizetype end;
                // A head may arrive in pieces, or several in one read, so the loop takes out each
                // complete one and leaves the rest for the next readyRead. Requests are taken to
                // have no body.
                while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
                    const QByteArray head = buffer.left(end);
                    buffer.remove(0, end + 4);
                    serve(socket, head);
                }
            });
            connect(socket, &QObject::destroyed, this, [this, socket] { pending.remove(socket); });
            // Deletion has to be deferred: serve() may close the socket while the read loop still
            // holds a reference to its buffer, which the destroyed handler removes.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TestUpdateServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
}

// Each line in extraHeaders must bring its own line end. Without a length, only closing the
// connection tells the client where the body ends.
static QByteArray response(int status, const QByteArray &extraHeaders, const QByteArray &body,
                           bool withLength = true)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) +
                   (status < 300   ? " OK"
                    : status < 400 ? " Found"
                                   : " Not Found");
    r += "\r\n" + extraHeaders;
    if (withLength)
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

void TestUpdateServer::serve(QTcpSocket *socket, const QByteArray &head)
{
    requests << head;
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = QString::fromLatin1(first.value(1));
    const QByteArray file = files.value(QStringLiteral("/file"));
    const auto location = [this](const QString &to) {
        return "Location: " + url(to).toLatin1() + "\r\n";
    };

    if (path.startsWith(QLatin1String("/redirect/"))) {
        // Counts down to the file: /redirect/3 leads to /redirect/2, /redirect/1 and then /file,
        // three redirects in all.
        const int n = path.mid(10).toInt();
        socket->write(response(
            302,
            location(n > 1 ? QStringLiteral("/redirect/%1").arg(n - 1) : QStringLiteral("/file")),
            {}));
    } else if (path == QLatin1String("/tohttps")) {
        socket->write(response(302, "Location: https://127.0.0.1/file\r\n", {}));
    } else if (path == QLatin1String("/cookie")) {
        socket->write(
            response(302, "Set-Cookie: kwrun=1; Path=/\r\n" + location("/cookie-check"), {}));
    } else if (path == QLatin1String("/cookie-check")) {
        socket->write(head.contains("kwrun=1") ? response(200, {}, file) : response(403, {}, {}));
    } else if (path == QLatin1String("/nolength")) {
        socket->write(response(200, "Connection: close\r\n", file, false));
        socket->disconnectFromHost();
    } else if (path == QLatin1String("/stall")) {
        // The head announces the full length but half the body is held back: of 1000 bytes 500 are
        // sent, and the connection stays open.
        socket->write(response(200, {}, file).chopped(file.size() / 2));
    } else if (path == QLatin1String("/cut")) {
        socket->write(response(200, {}, file).chopped(file.size() / 2));
        // Closes only after the queued bytes are written, so the client gets the half body first
        // and then the early end.
        socket->disconnectFromHost();
    } else if (path == QLatin1String("/slow")) {
        const QByteArray all = response(200, {}, file);
        const qsizetype headSize = all.size() - file.size();
        socket->write(all.left(headSize));
        QPointer<QTcpSocket> guard(socket);
        for (int i = 0; i < 20; ++i)
            QTimer::singleShot(150 * (i + 1), socket, [guard, file, i] {
                // Rounded up so that 20 pieces cover the file: 1001 bytes give pieces of 51, the
                // last one 32. The whole takes about three seconds.
                const qsizetype piece = (file.size() + 19) / 20;
                if (guard)
                    guard->write(file.mid(i * piece, piece));
            });
    } else if (path.startsWith(QLatin1String("/padredirect/"))) {
        const int n = path.mid(13).toInt();
        // Every hop carries 4096 bytes of body, so /padredirect/3 sends 12288 bytes before the
        // file.
        socket->write(response(302,
                               location(n > 1 ? QStringLiteral("/padredirect/%1").arg(n - 1)
                                              : QStringLiteral("/file")),
                               QByteArray(4096, 'p')));
    } else if (path == QLatin1String("/trickle")) {
        // The head at once, then one byte of the body every 300 ms.
        const QByteArray all = response(200, {}, file);
        const qsizetype headSize = all.size() - file.size();
        socket->write(all.left(headSize));
        // Owned by the socket, so the dripping ends with the connection.
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket, file, sent = qsizetype(0)]() mutable {
            if (sent < file.size())
                socket->write(file.mid(sent++, 1));
        });
        drip->start(300);
    } else if (path == QLatin1String("/twolengths") || path == QLatin1String("/samelengths")) {
        const qsizetype second =
            path == QLatin1String("/twolengths") ? file.size() + 100 : file.size();
        // The extra length goes out ahead of the real one: for 1000 bytes, /twolengths says 1100
        // and then 1000, /samelengths says 1000 twice.
        socket->write(
            response(200, "Content-Length: " + QByteArray::number(second) + "\r\n", file));
    } else if (path == QLatin1String("/endless") || path == QLatin1String("/overcap") ||
               path == QLatin1String("/endlesserror") ||
               path == QLatin1String("/endlessredirect")) {
        const QByteArray head =
            path == QLatin1String("/endless")
                ? QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
            : path == QLatin1String("/overcap")
                ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n")
            : path == QLatin1String("/endlesserror")
                ? QByteArray("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n")
                : "HTTP/1.1 302 Found\r\n" + location(QStringLiteral("/file")) +
                      "Connection: close\r\n\r\n";
        socket->write(head);
        // Topped up as it drains, for as long as the client reads.
        const QByteArray chunk(1024 * 1024, 'e');
        const auto topUp = [this, socket, chunk] {
            // Stops once 4 MiB are queued, so a client that stops reading doesn't make the queue
            // grow without end. endlessSent counts bytes handed to the socket, which can be ahead
            // of what the client has read.
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * chunk.size()) {
                socket->write(chunk);
                endlessSent += chunk.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    } else if (path == QLatin1String("/viaftp")) {
        socket->write(response(302, location(QStringLiteral("/viaftp/2")), {}));
    } else if (path == QLatin1String("/viaftp/2")) {
        // The ftp address names this server's own port, so a client that did speak HTTP to it
        // would show up in requests with /viaftp/3.
        socket->write(response(302,
                               "Location: ftp://127.0.0.1:" +
                                   QByteArray::number(server.serverPort()) + "/viaftp/3\r\n",
                               {}));
    } else if (path == QLatin1String("/viaftp/3")) {
        socket->write(response(302, location(QStringLiteral("/file")), {}));
    } else if (path == QLatin1String("/flaky")) {
        // With failFirst at 2, two requests get 404 and the third gets the file. The counter keeps
        // falling below zero after that.
        socket->write(failFirst-- > 0 ? response(404, {}, {}) : response(200, {}, file));
    } else if (files.contains(path)) {
        // Reached only by paths not handled above, so an entry under a name such as "/slow" is
        // never served from here; "/file" itself is.
        socket->write(response(200, {}, files.value(path)));
    } else {
        socket->write(response(404, {}, {}));
    }
}
