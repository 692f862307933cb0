#pragma once

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace relayne {

// A blocking GET that keeps the event loop running while it waits and hands
// the body on as it arrives, through a fixed buffer: the network is read no
// faster than the body is taken. Plain HTTP only (an https address or a
// redirect to one fails), redirects followed up to 15, cookies kept by the
// manager for the run. Every attempt is bounded: all bytes read, redirects'
// and errors' included, count against the size limit (a body announced larger
// fails at once); a redirect's or an error's body is dropped after a few KiB;
// an attempt fails that receives nothing for stallTimeoutMs, or that receives
// less than minimumRate bytes a second on average once rateGraceMs have
// passed. Conflicting announced lengths fail. Failures are given in words
// for the user.
class HttpDownload : public QObject
{
    Q_OBJECT
public:
    explicit HttpDownload(QNetworkAccessManager *manager, QObject *parent = nullptr);

    void setStallTimeout(int ms) { stallTimeoutMs = ms; }
    void setMaximumSize(qint64 bytes) { maximumSize = bytes; }
    void setMinimumRate(qint64 bytesPerSecond, int afterMs)
    {
        minimumRate = bytesPerSecond;
        rateGraceMs = afterMs;
    }

    // Takes the next piece of the body; false stops the download.
    using Sink = std::function<bool(QByteArrayView)>;
    // Returns true once the whole body went to sink; false with a reason in *error.
    bool get(const QUrl &url, const Sink &sink, QString *error);
    // Ends a running get, which then fails.
    void cancel();

signals:
    // The expected byte count, 0 when the server gives none.
    void workBegin(qint64 countMax);
    void work(qint64 count);
    void workEnd();

private:
    // One request; a redirect comes back in *redirect instead of a body.
    bool fetch(const QUrl &url, const Sink &sink, QUrl *redirect, QString *error);

    QNetworkAccessManager *manager;
    QPointer<QNetworkReply> current;
    bool cancelled = false;
    int stallTimeoutMs = 60000;
    qint64 maximumSize = 256 * 1024 * 1024;
    qint64 minimumRate = 2048;
    int rateGraceMs = 60000;
    // The whole attempt, redirects included.
    QElapsedTimer attemptClock;
    qint64 attemptBytes = 0;
};

} // namespace relayne
