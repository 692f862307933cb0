#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace relayne {

// A blocking GET into memory that keeps the event loop running while it
// waits. Plain HTTP only (an https address or a redirect to one fails),
// redirects followed up to 15, cookies kept by the manager for the run, and
// an attempt that receives nothing for stallTimeoutMs fails.
class HttpDownload : public QObject
{
    Q_OBJECT
public:
    explicit HttpDownload(QNetworkAccessManager *manager, QObject *parent = nullptr);

    void setStallTimeout(int ms) { stallTimeoutMs = ms; }

    // Returns true with the whole body in *body; false with a reason in *error.
    bool get(const QUrl &url, QByteArray *body, QString *error);

signals:
    // The expected byte count, 0 when the server gives none.
    void workBegin(qint64 countMax);
    void work(qint64 count);
    void workEnd();

private:
    // One request; a redirect comes back in *redirect instead of a body.
    bool fetch(const QUrl &url, QByteArray *body, QUrl *redirect, QString *error);

    QNetworkAccessManager *manager;
    int stallTimeoutMs = 60000;
};

} // namespace relayne
