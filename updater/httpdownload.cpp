#include "httpdownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace relayne {

namespace {

constexpr int MaximumRedirects = 15;

bool isPlainHttp(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty();
}

} // namespace

HttpDownload::HttpDownload(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), manager(manager)
{
    // Cookies that the server sets during the run go back to it within the run.
    if (!manager->cookieJar())
        manager->setCookieJar(new QNetworkCookieJar(manager));
}

bool HttpDownload::get(const QUrl &url, QByteArray *body, QString *error)
{
    body->clear();
    // Redirects are followed here rather than by Qt, so that each target is
    // checked (plain HTTP only) and counted before it is asked for.
    QUrl current = url;
    for (int redirects = 0;; ++redirects) {
        if (!isPlainHttp(current)) {
            *error = QStringLiteral("unsupported address: %1").arg(current.toString());
            return false;
        }
        QUrl next;
        if (!fetch(current, body, &next, error))
            return false;
        if (next.isEmpty())
            return true;
        if (redirects == MaximumRedirects) {
            *error = QStringLiteral("too many redirects");
            return false;
        }
        current = next;
    }
}

bool HttpDownload::fetch(const QUrl &url, QByteArray *body, QUrl *redirect, QString *error)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    // No compression: the body must arrive as the bytes that were signed.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(stallTimeoutMs);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(manager->get(request),
                                                                    [](QNetworkReply *r) {
                                                                        r->disconnect();
                                                                        r->abort();
                                                                        r->deleteLater();
                                                                    });
    QNetworkReply *r = reply.get();
    const auto isRedirect = [r] {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status < 400;
    };
    bool begun = false;
    qint64 expected = -1;
    connect(r, &QNetworkReply::readyRead, this, [&] {
        if (isRedirect()) {
            r->readAll(); // the body of a redirect is not the file
            return;
        }
        if (!begun) {
            begun = true;
            bool known = false;
            expected = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (!known)
                expected = -1;
            else if (expected > 0 && expected <= (qint64(1) << 31))
                body->reserve(expected);
            emit workBegin(expected < 0 ? 0 : expected);
        }
        body->append(r->readAll());
        emit work(body->size());
    });

    QEventLoop loop;
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec();

    const QUrl location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (isRedirect() && location.isValid() && !location.isEmpty()) {
        *redirect = url.resolved(location);
        return true;
    }
    if (r->error() != QNetworkReply::NoError) {
        *error = r->errorString();
        return false;
    }
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        *error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }
    body->append(r->readAll());
    if (!begun)
        emit workBegin(body->size());
    // A body shorter than announced was cut short, whatever the socket said.
    if (expected >= 0 && body->size() != expected) {
        *error = QStringLiteral("incomplete download");
        return false;
    }
    emit work(body->size());
    emit workEnd();
    return true;
}

} // namespace relayne
