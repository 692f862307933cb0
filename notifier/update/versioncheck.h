#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace kwillwatch {

// One GET of the update server's version address at a time, waited for in a
// nested event loop so that the window keeps working. The wait is bounded
// and the body read is capped.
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
    bool busy() const { return loop != nullptr; }

    // The decoded answer of a 2xx reply, or nothing when the request failed in
    // any way (no connection, a status outside 2xx, redirects included, no
    // answer within timeoutMs). A body over BodyLimit bytes is cut there.
    // Returns nothing at once while another request waits, and when this
    // object is destroyed during the wait.
    std::optional<QString> fetch(const QUrl &url, int timeoutMs = TimeoutMs);

private:
    QNetworkAccessManager *network;
    QEventLoop *loop = nullptr;
    QNetworkReply *reply = nullptr;
};

// The body as text: in the charset the Content-Type header names, else the
// one an HTML meta declaration names, else byte for byte (ISO-8859-1).
QString DecodeVersionBody(const QByteArray &body, const QByteArray &contentType);

// The text of the update offer's balloon; an answer longer than 20 characters
// is left out.
QString UpdateOfferText(const QString &answer, const QString &programName);

} // namespace kwillwatch
