#include "notifier/update/versioncheck.h"

#include "locale/gettext.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace kwillwatch {

namespace {

struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};

constexpr int MaxVersionLength = 20;

QByteArray charsetOfContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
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
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(1024)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

VersionCheck::VersionCheck(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), network(manager)
{
}

VersionCheck::~VersionCheck()
{
    // Destroyed while fetch() waits (the form went away in a nested handler).
    if (reply)
        reply->abort();
    if (loop)
        loop->quit();
}

std::optional<QString> VersionCheck::fetch(const QUrl &url, int timeoutMs)
{
    // The waiting request will answer; a second one would only pile up
    // connections and nested loops behind a stalled server.
    if (loop || !network)
        return std::nullopt;

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply, DeleteLater> answer(network->get(request));
    // Bounds what the network layer buffers ahead of us, too.
    answer->setReadBufferSize(BodyLimit + 1);

    QByteArray body;
    bool cut = false;
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(answer.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
    connect(answer.get(), &QNetworkReply::readyRead, &wait, [&] {
        body += answer->read(BodyLimit + 1 - body.size());
        if (body.size() > BodyLimit) {
            cut = true;
            wait.quit();
        }
    });

    QPointer<VersionCheck> self(this);
    loop = &wait;
    reply = answer.get();
    timer.start(timeoutMs);
    wait.exec();
    if (!self)
        return std::nullopt;
    loop = nullptr;
    reply = nullptr;
    answer->disconnect(&wait);

    if (!cut && !answer->isFinished()) {
        // Out of time, or the application is leaving.
        answer->abort();
        return std::nullopt;
    }
    const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (cut)
        answer->abort();
    else if (answer->error() != QNetworkReply::NoError)
        return std::nullopt;
    if (status < 200 || status > 299)
        return std::nullopt;
    if (!cut)
        body += answer->read(BodyLimit + 1 - body.size());
    body.truncate(BodyLimit);
    return DecodeVersionBody(body, answer->rawHeader("Content-Type"));
}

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
    const QString version = answer.size() > MaxVersionLength ? QString() : answer;
    return _(QStringLiteral("A new version is available: ")) + version +
           QStringLiteral(".\r\n\r\n") + _(QStringLiteral("Click to close")) + u' ' + programName +
           u' ' + _(QStringLiteral("and update your version."));
}

} // namespace kwillwatch
