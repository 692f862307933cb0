// The updater's download against a server in the test that misbehaves on
// purpose, byte by byte: every way a download can fail must end it with its
// reason, and a body that never ends must not be taken for ever.
#include "updater/httpdownload.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace relayne;

namespace {

// Answers by path:
//   /body/N        200, N bytes announced and sent
//   /endless       200, no length, bytes for as long as anyone reads
//   /trickle       200, no length, one byte every 20 ms
//   /big/N         200 announcing N bytes, sending none of them
//   /cut/N         200 announcing N bytes, sending half, then closing
//   /hops/K/N      302 to /hops/K-1/N ... /hops/0/N is /body/N
//   /https         302 to an https address
class MisbehavingServer : public QObject
{
    Q_OBJECT
public:
    // Listens on the loopback address at a port the system picks, so parallel runs do not collide.
    // The inner loop takes all waiting connections, since one signal may stand for several.
    MisbehavingServer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
        server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    // Counts answered requests, so a test can tell how many redirects were really followed.
    int requests = 0;

private:
    // A negative length leaves out Content-Length. The body then ends only when the connection
    // closes, which is how an endless answer is made.
    static QByteArray head(int status, qint64 length, const QByteArray &extra = {})
    {
        QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extra;
        if (length >= 0)
            h += "Content-Length: " + QByteArray::number(length) + "\r\n";
        return h + "Connection: close\r\n\r\n";
    }

    void serve(QTcpSocket *socket)
    {
        // A request may arrive in pieces, so they are collected per socket until the blank line
        // that ends the headers. The property keeps later data on the same socket from being
        // answered again.
        QByteArray &in = pending[socket];
        in += socket->readAll();
        if (!in.contains("\r\n\r\n") || socket->property("served").toBool())
            return;
        socket->setProperty("served", true);
        ++requests;
        // For "GET /hops/14/300 HTTP/1.1" the path splits into hops, 14 and 300, giving kind
        // "hops" and n = 300. Where the last part is no number, as in /endless, n is 0.
        const QString path = QString::fromLatin1(in.split(' ').value(1));
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        const qint64 n = parts.value(parts.size() - 1).toLongLong();
        const QString kind = parts.value(0);
        if (kind == QLatin1String("body")) {
            socket->write(head(200, n) + QByteArray(n, 'b'));
            // The socket closes only after the queued bytes have been written, so the body still
            // goes out whole.
            socket->disconnectFromHost();
        } else if (kind == QLatin1String("endless")) {
            socket->write(head(200, -1));
            // Refills whenever bytes have left, but only while less than 64 KiB are queued. The
            // queue thus stays below 80 KiB however slowly the client reads.
            const auto more = [socket] {
                if (socket->state() == QAbstractSocket::ConnectedState &&
                    socket->bytesToWrite() < 64 * 1024)
                    socket->write(QByteArray(16 * 1024, 'e'));
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else if (kind == QLatin1String("trickle")) {
            socket->write(head(200, -1));
            // Owned by the socket, so the dripping stops with it. One byte every 20 ms is about 50
            // bytes per second.
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("t"); });
            drip->start(20);
        } else if (kind == QLatin1String("big")) {
            // The connection stays open and silent, so a prompt failure can only come from the
            // announced length.
            socket->write(head(200, n));
        } else if (kind == QLatin1String("cut")) {
            socket->write(head(200, n) + QByteArray(n / 2, 'c'));
            socket->disconnectFromHost();
        } else if (kind == QLatin1String("hops")) {
            const int k = parts.value(1).toInt();
            // The number counts down: /hops/1/300 leads to /hops/0/300 and that to /body/300, so
            // /hops/K takes K + 1 redirects.
            const QByteArray to =
                k == 0 ? "/body/" + QByteArray::number(n)
                       : "/hops/" + QByteArray::number(k - 1) + '/' + QByteArray::number(n);
            socket->write(head(302, 0, "Location: " + to + "\r\n"));
            socket->disconnectFromHost();
        } else if (kind == QLatin1String("https")) {
            socket->write(head(302, 0, "Location: https://127.0.0.1:1/x\r\n"));
            socket->disconnectFromHost();
        } else {
            socket->write(head(404, 0));
            socket->disconnectFromHost();
        }
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
};

} // namespace

class TestHttpDownload : public QObject
{
    Q_OBJECT
private slots:
    void download_data();
    void download();
    void cancelEndsAnEndlessBody();
};

void TestHttpDownload::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("slowIsTooSlow"); // a rate floor of 1000 B/s after 300 ms
    QTest::addColumn<QString>("error");      // a pattern; empty: the download succeeds
    QTest::addColumn<qint64>("mostTaken");   // bytes the sink may have taken, at most
    QTest::addColumn<int>("requests");

    const qint64 cap = 64 * 1024;
    const QString tooLarge =
        QStringLiteral("^The answer is larger than the 65536 bytes allowed\\.$");
    QTest::newRow("whole body") << "/body/5000" << cap << false << "" << qint64(5000) << 1;
    // The cap is inclusive: 65536 bytes pass, while 65537 announced bytes fail below.
    QTest::newRow("body of exactly the cap") << "/body/65536" << cap << false << "" << cap << 1;
    QTest::newRow("endless body stops at the cap")
        << "/endless" << cap << false << tooLarge << cap << 1;
    QTest::newRow("announced beyond the cap fails before any byte")
        << "/big/65537" << cap << false << tooLarge << qint64(0) << 1;
    // About 50 bytes per second against a floor of 1000, checked after 300 ms.
    QTest::newRow("trickle under the rate floor")
        << "/trickle" << cap << true << "^The server sends too slowly\\.$" << cap << 1;
    // The pattern "." accepts any reason that is not empty, as the wording is not fixed here. Half
    // of 4000 is sent, so the sink can have at most 2000 bytes.
    QTest::newRow("connection cut before the announced end")
        << "/cut/4000" << cap << false << "." << qint64(2000) << 1;
    // Fourteen steps from 14 down to 0 and one to the body make 15 redirects, hence 16 requests.
    QTest::newRow("fifteen redirects are followed")
        << "/hops/14/300" << cap << false << "" << qint64(300) << 16;
    // Here the sixteenth redirect would lead to the body. The requests for 15 down to 0 are also
    // 16, but the body is never asked for.
    QTest::newRow("a sixteenth is not")
        << "/hops/15/300" << cap << false << "^The server redirects too many times\\.$" << qint64(0)
        << 16;
    QTest::newRow("redirect to https")
        << "/https" << cap << false << "^The address is not a plain HTTP address: https://"
        << qint64(0) << 1;
    QTest::newRow("error status") << "/nothing" << cap << false
                                  << "^The server answered with status 404\\.$" << qint64(0) << 1;
}

void TestHttpDownload::download()
{
    QFETCH(QString, path);
    QFETCH(qint64, cap);
    QFETCH(bool, slowIsTooSlow);
    QFETCH(QString, error);
    QFETCH(qint64, mostTaken);
    QFETCH(int, requests);

    MisbehavingServer server;
    QNetworkAccessManager network;
    HttpDownload download(&network);
    download.setMaximumSize(cap);
    // Generous: only the rows about a slow server may fail for speed.
    download.setStallTimeout(60000);
    if (slowIsTooSlow)
        download.setMinimumRate(1000, 300);
    qint64 taken = 0;
    QString why;
    // A download that no longer stops by itself ends here, and fails.
    const auto sink = [&](QByteArrayView piece) {
        taken += piece.size();
        return taken <= 4 * cap;
    };
    // Server and client share this thread, so get() must keep the event loop running until the
    // download has ended.
    const bool ok = download.get(server.url(path), sink, &why);
    QVERIFY2(ok == error.isEmpty(), qPrintable(why));
    if (!ok)
        QVERIFY2(QRegularExpression(error).match(why).hasMatch(), qPrintable(why));
    // A successful download must deliver exactly the body. After a failure only the upper limit is
    // certain, as the number of bytes that arrive first varies.
    if (ok)
        QCOMPARE(taken, mostTaken);
    else
        QVERIFY2(taken <= mostTaken, qPrintable(QString::number(taken)));
    QCOMPARE(server.requests, requests);
}

void TestHttpDownload::cancelEndsAnEndlessBody()
{
    MisbehavingServer server;
    QNetworkAccessManager network;
    HttpDownload download(&network);
    // Far beyond what the test takes, so the size limit cannot end the download before the cancel
    // does.
    download.setMaximumSize(std::numeric_limits<qint64>::max() / 2);
    qint64 taken = 0;
    QString why;
    const bool ok = download.get(
        server.url(QStringLiteral("/endless")),
        [&](QByteArrayView piece) {
            taken += piece.size();
            // Cancels from inside the sink, which still returns true. The end must therefore come
            // from cancel() and not from a refusing sink.
            if (taken > 256 * 1024)
                download.cancel();
            return true;
        },
        &why);
    QVERIFY(!ok);
    QCOMPARE(why, QStringLiteral("The download was cancelled."));
    // Shows that the download got past 262144 bytes, the point where the sink cancels, and did not
    // end earlier.
    QVERIFY(taken > 256 * 1024);
}

QTEST_GUILESS_MAIN(TestHttpDownload)
#include "tst_httpdownload.moc"
