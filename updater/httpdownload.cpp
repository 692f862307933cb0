#include "updater/httpdownload.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace relayne {

namespace {

constexpr int MaximumRedirects = 15;
// What the reply may hold before the network is no longer read, and what is
// taken from it at once.
constexpr qint64 ReplyBufferSize = 1024 * 1024;
constexpr qint64 PieceSize = 256 * 1024;
// Progress is shown at most this often.
constexpr qint64 WorkIntervalMs = 50;

bool isPlainHttp(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty();
}

int statusOf(const QNetworkReply *r)
{
    return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

HttpDownload::HttpDownload(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), manager(manager)
{
    // Cookies that the server sets during the run go back to it within the run.
    if (!manager->cookieJar())
        manager->setCookieJar(new QNetworkCookieJar(manager));
}

void HttpDownload::cancel()
{
    cancelled = true;
    if (current)
        current->abort();
}

bool HttpDownload::get(const QUrl &url, const Sink &sink, QString *error)
{
    cancelled = false;
    // Redirects are followed here rather than by Qt, so that each target is
    // checked (plain HTTP only) and counted before it is asked for.
    QUrl next = url;
    for (int redirects = 0;; ++redirects) {
        if (!isPlainHttp(next)) {
            *error = QStringLiteral("unsupported address: %1").arg(next.toString());
            return false;
        }
        const QUrl asked = next;
        next.clear();
        if (!fetch(asked, sink, &next, error))
            return false;
        if (next.isEmpty())
            return true;
        if (redirects == MaximumRedirects) {
            *error = QStringLiteral("too many redirects");
            return false;
        }
    }
}

bool HttpDownload::fetch(const QUrl &url, const Sink &sink, QUrl *redirect, QString *error)
{
    if (cancelled) {
        *error = QStringLiteral("cancelled");
        return false;
    }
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
    current = r;
    r->setReadBufferSize(ReplyBufferSize);

    // The body counts only on a final answer; a redirect's or an error's goes.
    const auto isBody = [r] {
        const int status = statusOf(r);
        return status >= 200 && status < 300;
    };
    QString failure;
    const auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        r->abort();
    };
    bool begun = false;
    qint64 expected = -1;
    qint64 received = 0;
    QElapsedTimer sinceWork;
    QByteArray piece(PieceSize, Qt::Uninitialized);

    const auto begin = [&] {
        if (begun || !isBody())
            return;
        begun = true;
        bool known = false;
        expected = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known)
            expected = -1;
        if (expected > maximumSize) {
            fail(QStringLiteral("the file is larger than allowed"));
            return;
        }
        emit workBegin(expected < 0 ? 0 : expected);
        sinceWork.start();
    };
    const auto take = [&] {
        begin();
        while (failure.isEmpty() && r->bytesAvailable() > 0) {
            const qint64 n = r->read(piece.data(), piece.size());
            if (n <= 0)
                break;
            if (!isBody())
                continue; // drained, not kept
            received += n;
            if (received > maximumSize)
                fail(QStringLiteral("the file is larger than allowed"));
            else if (!sink(QByteArrayView(piece).first(n)))
                fail(QStringLiteral("the file cannot be written"));
            else if (sinceWork.elapsed() >= WorkIntervalMs) {
                sinceWork.restart();
                emit work(received);
            }
        }
    };
    connect(r, &QNetworkReply::metaDataChanged, this, begin);
    connect(r, &QNetworkReply::readyRead, this, take);

    QEventLoop loop;
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec();
    if (failure.isEmpty())
        take();
    current.clear();

    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    if (cancelled) {
        *error = QStringLiteral("cancelled");
        return false;
    }
    const int status = statusOf(r);
    const QUrl location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && location.isValid() && !location.isEmpty()) {
        *redirect = url.resolved(location);
        return true;
    }
    if (r->error() != QNetworkReply::NoError) {
        *error = r->errorString();
        return false;
    }
    if (status < 200 || status >= 300) {
        *error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }
    if (!begun)
        emit workBegin(received);
    // A body shorter than announced was cut short, whatever the socket said.
    if (expected >= 0 && received != expected) {
        *error = QStringLiteral("incomplete download");
        return false;
    }
    emit work(received);
    emit workEnd();
    return true;
}

} // namespace relayne
