#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kwillwatch {

// One GET of the update server's version address at a time. The request runs
// while the event loop goes on; its end comes as finished(). The wait is
// bounded and the body read is capped.
class VersionCheck : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 30000;
    // A version is a few characters; anything longer is no version anyway.
    static constexpr qint64 BodyLimit = 8192;

    VersionCheck(QNetworkAccessManager *network, QObject *parent);
    ~VersionCheck() override;

    // True while a request waits for its answer.
    bool busy() const { return reply != nullptr; }

    // Sends the request; false, and nothing sent, while another one waits
    // (it will answer; a second would only pile up connections behind a
    // stalled server).
    bool start(const QUrl &url, int timeoutMs = TimeoutMs);

signals:
    // The request has ended: the decoded answer of a 2xx reply, or nothing
    // when it failed in any way (no connection, a status outside 2xx,
    // redirects included, no answer within the time). A body over BodyLimit
    // bytes is cut there. Not sent when this object goes first.
    void finished(const std::optional<QString> &answer);

private:
    void readSome();
    void conclude(bool timedOut);

    QNetworkAccessManager *network;
    QNetworkReply *reply = nullptr;
    QTimer *timer;
    QByteArray body;
    bool cut = false;
};

// The body as text: in the charset the Content-Type header names, else the
// one an HTML meta declaration names, else byte for byte (ISO-8859-1).
QString DecodeVersionBody(const QByteArray &body, const QByteArray &contentType);

// The text of the update offer's balloon; an answer longer than 20 characters
// is left out.
QString UpdateOfferText(const QString &answer, const QString &programName);

} // namespace kwillwatch
