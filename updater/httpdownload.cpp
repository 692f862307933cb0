#include "updater/httpdownload.h"

#include "locale/gettext.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <optional>

namespace relayne {

namespace {

constexpr int MaximumRedirects = 15;
// What the reply may hold before the network is no longer read, and what is
// taken from it at once.
constexpr qint64 ReplyBufferSize = 1024 * 1024;
constexpr qint64 PieceSize = 256 * 1024;
// Progress is shown at most this often.
constexpr qint64 WorkIntervalMs = 50;
// What is read of a redirect's or an error's body before it is dropped.
constexpr qint64 NonBodyLimit = 8 * 1024;
// How often the average rate is looked at.
constexpr int RateCheckMs = 500;

bool isPlainHttp(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty();
}

int statusOf(const QNetworkReply *r)
{
    return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The announced body length, -1 when none is given or it is no number;
// nothing when the answer announces several different ones (Qt joins
// repeated headers with ", ", and would frame the body by the first).
std::optional<qint64> announcedLength(const QNetworkReply *r)
{
    const QList<QByteArray> pieces = r->rawHeader("Content-Length").split(',');
    std::optional<qint64> length;
    for (const QByteArray &piece : pieces) {
        bool number = false;
        const qint64 value = piece.trimmed().toLongLong(&number);
        if (!number || value < 0) {
            if (pieces.size() == 1)
                return -1;
            return std::nullopt;
        }
        if (length && *length != value)
            return std::nullopt;
        length = value;
    }
    return length.value_or(-1);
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
    attemptClock.start();
    attemptBytes = 0;
    // Redirects are followed here rather than by Qt, so that each target is
    // checked (plain HTTP only) and counted before it is asked for.
    QUrl next = url;
    for (int redirects = 0;; ++redirects) {
        if (!isPlainHttp(next)) {
            *error = _(QStringLiteral("The address is not a plain HTTP address: %1"))
                         .arg(next.toString());
            return false;
        }
        const QUrl asked = next;
        next.clear();
        if (!fetch(asked, sink, &next, error))
            return false;
        if (next.isEmpty())
            return true;
        if (redirects == MaximumRedirects) {
            *error = _(QStringLiteral("The server redirects too many times."));
            return false;
        }
    }
}

bool HttpDownload::fetch(const QUrl &url, const Sink &sink, QUrl *redirect, QString *error)
{
    if (cancelled) {
        *error = _(QStringLiteral("The download was cancelled."));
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
    const auto tooLarge = [this] {
        return _(QStringLiteral("The answer is larger than the %1 bytes allowed."))
            .arg(maximumSize);
    };
    bool begun = false;
    bool dropped = false; // a redirect's or an error's body, cut off
    qint64 expected = -1;
    qint64 received = 0;
    qint64 notBody = 0;
    QElapsedTimer sinceWork;
    QByteArray piece(PieceSize, Qt::Uninitialized);

    const auto begin = [&] {
        if (begun || !isBody())
            return;
        begun = true;
        const std::optional<qint64> length = announcedLength(r);
        if (!length) {
            fail(_(QStringLiteral("The server announced conflicting lengths.")));
            return;
        }
        expected = *length;
        if (expected > maximumSize - attemptBytes) {
            fail(tooLarge());
            return;
        }
        emit workBegin(expected < 0 ? 0 : expected);
        sinceWork.start();
    };
    const auto take = [&] {
        begin();
        while (failure.isEmpty() && !dropped && r->bytesAvailable() > 0) {
            const qint64 n = r->read(piece.data(), piece.size());
            if (n <= 0)
                break;
            attemptBytes += n;
            if (attemptBytes > maximumSize) {
                fail(tooLarge());
            } else if (!isBody()) {
                notBody += n;
                if (notBody > NonBodyLimit) {
                    dropped = true;
                    r->abort();
                }
            } else {
                received += n;
                if (!sink(QByteArrayView(piece).first(n)))
                    fail(_(QStringLiteral("The file cannot be written.")));
                else if (sinceWork.elapsed() >= WorkIntervalMs) {
                    sinceWork.restart();
                    emit work(received);
                }
            }
        }
    };
    connect(r, &QNetworkReply::metaDataChanged, this, begin);
    connect(r, &QNetworkReply::readyRead, this, take);

    // A trickle resets the stall time-out with every byte; the average over
    // the whole attempt does not.
    QTimer rateCheck;
    connect(&rateCheck, &QTimer::timeout, this, [&] {
        const qint64 elapsed = attemptClock.elapsed();
        if (elapsed >= rateGraceMs && attemptBytes * 1000 < minimumRate * elapsed)
            fail(_(QStringLiteral("The server sends too slowly.")));
    });
    rateCheck.start(RateCheckMs);

    QEventLoop loop;
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished())
        loop.exec();
    rateCheck.stop();
    if (failure.isEmpty())
        take();
    current.clear();

    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    if (cancelled) {
        *error = _(QStringLiteral("The download was cancelled."));
        return false;
    }
    const int status = statusOf(r);
    const QUrl location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && location.isValid() && !location.isEmpty()) {
        *redirect = url.resolved(location);
        return true;
    }
    // An answer's status says more than Qt's error for it; a dropped body
    // ends the reply as cancelled, and its status tells the rest.
    if (status != 0 && (status < 200 || status >= 300)) {
        *error = _(QStringLiteral("The server answered with status %1.")).arg(status);
        return false;
    }
    if (r->error() != QNetworkReply::NoError) {
        // Nothing here aborts without saying why: the stall time-out did.
        *error = r->error() == QNetworkReply::OperationCanceledError
                     ? _(QStringLiteral("The server stopped sending."))
                     : r->errorString();
        return false;
    }
    if (status == 0) {
        *error = _(QStringLiteral("The server answered with status %1.")).arg(status);
        return false;
    }
    if (!begun)
        emit workBegin(received);
    // A body shorter than announced was cut short, whatever the socket said.
    if (expected >= 0 && received != expected) {
        *error = _(QStringLiteral("The download was cut short."));
        return false;
    }
    emit work(received);
    emit workEnd();
    return true;
}

} // namespace relayne
