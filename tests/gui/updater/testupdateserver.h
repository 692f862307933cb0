#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

// A loopback HTTP server with the answers and faults the updater must handle:
//   /redirect/N   N redirects, then /file      /tohttps  a redirect to https
//   /cookie       sets a cookie, then /cookie-check serves /file only with it
//   /nolength     /file without a length       /stall    half the body, then silence
//   /cut          half the body, then closes   /slow     /file in pieces over ~3 s
//   /flaky        404 for the first failFirst requests, then /file
//   /endless      a body without length that never ends
//   /overcap      the same, announced with a length of 1 TiB
//   /endlesserror a 404 whose body never ends
//   /endlessredirect  a redirect to /file whose body never ends
//   /padredirect/N  N redirects with 4 KiB bodies, then /file
//   /trickle      /file's head, then one byte of its body every 300 ms
//   /twolengths   /file announced with two different lengths, the first right
//   /samelengths  /file announced twice with its one length
//   /viaftp       a chain of redirects with an ftp address in its middle
//   any path in files: 200 with that body; anything else: 404
class TestUpdateServer : public QObject
{
    Q_OBJECT
public:
    TestUpdateServer();
    QString url(const QString &path) const;

    QHash<QString, QByteArray> files;
    int failFirst = 0;
    QList<QByteArray> requests; // request heads in arrival order
    qint64 endlessSent = 0;     // body bytes written by the endless answers

private:
    void serve(class QTcpSocket *socket, const QByteArray &head);
    QTcpServer server;
    QHash<class QTcpSocket *, QByteArray> pending;
};
