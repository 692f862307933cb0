/*
 * Fetches a short version text over HTTP, one request at a time, and turns it into a string or
 * into nothing on failure. start() sends the request and arms a timeout; data gathers in body up
 * to BodyLimit. Completion, timeout and an overlong body all meet in conclude(), which takes the
 * reply out of the object, judges it and emits finished() once. The free functions decode the body
 * and word the offer.
 */
#include "notifier/update/versioncheck.h"

#include "locale/gettext.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <memory>
#include <utility>

namespace kwillwatch {

namespace {

// Deletion waits for the event loop, because conclude() can run inside a signal of the very reply
// it releases.
struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};

constexpr int MaxVersionLength = 20;

QByteArray charsetOfContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so the search starts at 1: text/html; charset="utf-8" yields utf-8
    // without its quotes.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QByteArray charsetOfMeta(const QByteArray &body)
{
    // Declarations sit in the head; the start of the body is enough.
    static const QRegularExpression meta(
        QStringLiteral(R"(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so this search works before the real charset is
    // known.
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(1024)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

VersionCheck::VersionCheck(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), network(manager), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { conclude(true); });
}

VersionCheck::~VersionCheck()
{
    if (reply) {
        // Disconnect before abort(), which emits finished() and would otherwise call conclude() on
        // an object being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Returns false if a request is still open or there is no network manager; that call then brings
// no finished() of its own.
bool VersionCheck::start(const QUrl &url, int timeoutMs)
{
    if (reply || !network)
        return false;

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    body.clear();
    cut = false;
    reply = network->get(request);
    // Bounds what the network layer buffers ahead of us, too.
    reply->setReadBufferSize(BodyLimit + 1);
    connect(reply, &QNetworkReply::readyRead, this, &VersionCheck::readSome);
    connect(reply, &QNetworkReply::finished, this, [this] { conclude(false); });
    timer->start(timeoutMs);
    return true;
}

void VersionCheck::readSome()
{
    // Reads at most one byte beyond the limit. That extra byte tells a body that just fits from
    // one that is too long.
    body += reply->read(BodyLimit + 1 - body.size());
    if (body.size() > BodyLimit) {
        cut = true;
        conclude(false);
    }
}

void VersionCheck::conclude(bool timedOut)
{
    if (!reply)
        return;
    timer->stop();
    // Clearing reply first makes any later call return at once, and lets a listener of finished()
    // start a new check.
    std::unique_ptr<QNetworkReply, DeleteLater> answer(std::exchange(reply, nullptr));
    answer->disconnect(this);
    const auto failed = [&] {
        if (!answer->isFinished())
            answer->abort();
        return std::optional<QString>();
    };
    std::optional<QString> result;
    // Redirects are not followed, so a 302 fails the range test below, as does a missing status,
    // which reads as 0.
    const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut || (!cut && !answer->isFinished()))
        result = failed(); // out of time
    else if (!cut && answer->error() != QNetworkReply::NoError)
        result = failed();
    else if (status < 200 || status > 299)
        result = failed();
    else {
        // An overlong body is no failure: the transfer is stopped and the first BodyLimit bytes
        // are decoded.
        if (cut)
            answer->abort();
        else
            body += answer->read(BodyLimit + 1 - body.size());
        body.truncate(BodyLimit);
        result = DecodeVersionBody(body, answer->rawHeader("Content-Type"));
    }
    body.clear();
    // Last: a listener may delete this object.
    emit finished(result);
}

// The header's charset wins over the one in the page. With neither, or with a name the decoder
// does not know, the bytes are read as Latin-1.
QString DecodeVersionBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset = charsetOfContentType(contentType);
    if (charset.isEmpty())
        charset = charsetOfMeta(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromLatin1(body);
}

QString UpdateOfferText(const QString &answer, const QString &programName)
{
    // An answer of 20 characters is shown; one of 21 is left out, and the offer appears without a
    // version.
    const QString version = answer.size() > MaxVersionLength ? QString() : answer;
    return _(QStringLiteral("A new version is available: ")) + version +
           QStringLiteral(".\r\n\r\n") + _(QStringLiteral("Click to close")) + u' ' + programName +
           u' ' + _(QStringLiteral("and update your version."));
}

} // namespace kwillwatch
