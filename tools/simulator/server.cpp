/*
 * Answers the requests of both simulated sides, the HTTPS service and the HTTP update server, by
 * writing raw HTTP to the socket. That direct access lets it also drop, delay, stall or never
 * finish an answer. handleRequest describes the request in an Exchange, tries the control
 * addresses, then records the request and passes it to the handler for its side. The shared
 * SimulatorState supplies the content and decides which fault to play. Outcomes are logged to
 * standard error.
 */
#include "server.h"

#include "pages.h"
#include "state.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace kwsim {

namespace {

// A status without an entry still gives a valid status line, since clients go by the number and
// not by the phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

// For "a=1; kwsid=9" the parts are "a=1" and " kwsid=9", hence the trimming. The '=' belongs to
// the comparison, so a cookie named kwsid2 doesn't count as kwsid.
bool hasCookie(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(';')) {
            if (part.trimmed().startsWith(name + '='))
                return true;
        }
    }
    return false;
}

QByteArray newCookie(const QByteArray &name)
{
    // Padded to 16 hex digits, so 0xab becomes 00000000000000ab and ids have one length. Max-Age
    // is 365 days in seconds, so the cookie outlives a browser session.
    const quint64 id = QRandomGenerator::system()->generate64();
    return name + '=' + QByteArray::number(id, 16).rightJustified(16, '0') +
           "; Path=/; Max-Age=31536000; Secure; HttpOnly";
}

const QByteArray htmlType = "text/html; charset=utf-8";

// Keeps a never-ending body flowing while the client reads: 64 KiB every 10 ms at most (about
// 6 MB/s), so a client that reads on for a while does not eat a shared machine's CPU, and
// never more than 256 KiB waiting in memory.
class EndlessBody : public QObject
{
public:
    // The socket is the parent, so this object is deleted with it and the raw pointer can't
    // outlive its target. The first chunk goes out at once, without waiting for the timer.
    explicit EndlessBody(QTcpSocket *socket) : QObject(socket), socket(socket)
    {
        chunk = QByteArray("0123456789abcdef").repeated(4096);
        connect(&pace, &QTimer::timeout, this, &EndlessBody::feed);
        pace.start(10);
        feed();
    }

private:
    void feed()
    {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            pace.stop();
            return;
        }
        // When the client stops reading, the unsent bytes pile up to the limit of 4 * 65536 =
        // 262144 and further ticks write nothing until some have drained.
        if (socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    }

    QTcpSocket *socket;
    QByteArray chunk;
    QTimer pace;
};

} // namespace

// Keeps only a reference, so the state must outlive the server.
SimulatorServer::SimulatorServer(Side side, SimulatorState &state, QObject *parent)
    : QAbstractHttpServer(parent), side(side), state(state)
{
}

// Returns true in every case, which tells Qt that the request is taken care of, even when the
// played fault sends nothing.
bool SimulatorServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QUrl url = request.url();
    Exchange ex;
    ex.socket = socket;
    // Gives log lines such as "https GET /stream?x=1". The address stays percent-encoded, so an
    // encoded line break can't split the line.
    ex.line = (side == Side::Service ? "https " : "http ") + methodName(request.method()) + ' ' +
              url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        ex.line += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    ex.close = request.value("connection").compare("close", Qt::CaseInsensitive) == 0;

    // Control comes before recording, so steering the simulator leaves no trace among the recorded
    // requests. It works on both sides.
    if (handleControl(request, ex))
        return true;
    // Recorded before the dispatch, so requests that end in a 404 or get no answer are included.
    state.recordRequest(url.path(), url.query(QUrl::FullyEncoded), request.headers());
    const bool known =
        side == Side::Service ? handleService(request, ex) : handleUpdate(request, ex);
    if (!known)
        respond(ex, 404, htmlType, errorPage(404, QStringLiteral("There is no such page.")));
    return true;
}

void SimulatorServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Not reached: handleRequest answers every request.
    respond({socket, request.url().path().toUtf8(), false}, 404, htmlType,
            errorPage(404, QStringLiteral("There is no such page.")));
}

bool SimulatorServer::handleControl(const QHttpServerRequest &request, const Exchange &ex)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/control/state")) {
        respond(ex, 200, "application/json",
                QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact));
        return true;
    }
    if (path != QLatin1String("/control"))
        return false;
    // An empty string means the change was accepted. The answer is then the new state, in the same
    // form as from /control/state; otherwise it is a 400 with the reason.
    const QString error = state.applyControl(request.query());
    if (!error.isEmpty()) {
        respond(ex, 400, "application/json",
                QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                    .toJson(QJsonDocument::Compact));
        return true;
    }
    respond(ex, 200, "application/json",
            QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact));
    return true;
}

bool SimulatorServer::handleService(const QHttpServerRequest &request, const Exchange &ex)
{
    Headers headers;
    // A client that already sends the cookie keeps its id. Answers that use these headers are also
    // marked no-store, so a reload asks again and sees a changed state.
    if (!hasCookie(request, "kwsid"))
        headers.emplaceBack("Set-Cookie", newCookie("kwsid"));
    headers.emplaceBack("Cache-Control", "no-store");

    const QUrl url = request.url();
    const QString path = url.path();
    // Must come before the plain /stream test, which ignores the query. /stream?x=1 is sent to
    // /stream even while a stream fault is set; the fault shows on the second request.
    if (path == QLatin1String("/stream") && url.hasQuery()) {
        headers.emplaceBack("Location", "/stream");
        respond(ex, 302, htmlType, {}, headers);
        return true;
    }
    if (path == QLatin1String("/stream") || path == QLatin1String("/")) {
        answerPage(ex, headers, state.fault(), "/stream",
                   [this](StreamMarkup markup) { return streamPage(state, markup); });
        return true;
    }
    if (path == QLatin1String("/inbox")) {
        // The inbox and the order page share one fault, apart from the stream's. Their render
        // functions know only changed or not, so the NoMarker markup gives their usual page.
        answerPage(ex, headers, state.pageFault(), "/inbox", [this](StreamMarkup markup) {
            return inboxPage(state, markup == StreamMarkup::Changed);
        });
        return true;
    }
    if (path == QLatin1String("/order")) {
        answerPage(ex, headers, state.pageFault(), "/order", [this](StreamMarkup markup) {
            return orderPage(state, markup == StreamMarkup::Changed);
        });
        return true;
    }
    // Anything but a POST comes back as false and ends as a 404.
    if (path == QLatin1String("/inbox/click"))
        return answerClick(request, ex);
    if (path == QLatin1String("/login")) {
        respond(ex, 200, htmlType, loginPage(), headers);
        return true;
    }
    if (path == QLatin1String("/login/submit")) {
        // The submitted fields are not read: any request to this address signs in. The answer can
        // carry two Set-Cookie lines, kwsid and kwlogin, as the header list keeps repeated names
        // apart.
        state.signIn();
        headers.emplaceBack("Set-Cookie", newCookie("kwlogin"));
        headers.emplaceBack("Location", loginDonePath(state.linkedHost()));
        respond(ex, 302, htmlType, {}, headers);
        return true;
    }
    if (path == QLatin1String("/accounts/CheckCookie")) {
        respond(ex, 200, htmlType, loginDonePage(), headers);
        return true;
    }
    if (path == QLatin1String("/settings/")) {
        respond(ex, 200, htmlType, settingsPage(), headers);
        return true;
    }
    return false;
}

// render is called only in the cases that send the page itself. The headers, and so a new session
// cookie, go along with every answer here, including redirects and errors.
void SimulatorServer::answerPage(const Exchange &ex, const Headers &headers, StreamFault fault,
                                 const QByteArray &continuePath,
                                 const std::function<QByteArray(StreamMarkup)> &render)
{
    switch (fault) {
    case StreamFault::None:
        respond(ex, 200, htmlType, render(StreamMarkup::Usual), headers);
        return;
    case StreamFault::NoMarkers:
        respond(ex, 200, htmlType, render(StreamMarkup::NoMarker), headers);
        return;
    case StreamFault::Markup:
        respond(ex, 200, htmlType, render(StreamMarkup::Changed), headers);
        return;
    case StreamFault::SignedOut: {
        // The caller's headers are const, so the redirect extends a copy. For the inbox it leads
        // to /login?continue=/inbox.
        Headers moved = headers;
        moved.emplaceBack("Location", "/login?continue=" + continuePath);
        respond(ex, 302, htmlType, {}, moved);
        return;
    }
    // Status 200 under the requested address, so only the content shows that the client is signed
    // out.
    case StreamFault::SignInHere:
        respond(ex, 200, htmlType, loginPage(), headers);
        return;
    case StreamFault::Error500:
        respond(ex, 500, htmlType,
                errorPage(500, QStringLiteral("Something went wrong on our side.")), headers);
        return;
    case StreamFault::Close:
        // respond, which normally logs, isn't reached here, so the line is written directly. The
        // client sees the connection end without a byte of answer.
        log(ex, "closed without answer");
        ex.socket->disconnectFromHost();
        return;
    case StreamFault::Slow:
        log(ex, "answer in " + QByteArray::number(state.slowSeconds()) + " s");
        // The body is rendered now and not when the timer fires, so the late answer shows the
        // state at the time of the request. The timer is bound to this server and doesn't fire
        // once the server is gone.
        QTimer::singleShot(state.slowSeconds() * 1000, this,
                           [ex, headers, body = render(StreamMarkup::Usual)] {
                               respond(ex, 200, htmlType, body, headers);
                           });
        return;
    }
}

bool SimulatorServer::answerClick(const QHttpServerRequest &request, const Exchange &ex)
{
    if (request.method() != QHttpServerRequest::Method::Post)
        return false;
    const QString on = request.query().queryItemValue(QStringLiteral("on"));
    if (on != QLatin1String("badge") && on != QLatin1String("page")) {
        respond(ex, 400, "text/plain", "on must be badge or page");
        return true;
    }
    // One click on the badge arrives as two requests, because the page's window listener reports
    // it as "page" and the badge's own listener as "badge". Both counters go up by one.
    state.recordClick(on == QLatin1String("badge") ? ClickTarget::Badge : ClickTarget::Page);
    respond(ex, 204, "text/plain", {});
    return true;
}

bool SimulatorServer::handleUpdate(const QHttpServerRequest &request, const Exchange &ex)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/kwn/version")) {
        answerVersion(ex);
        return true;
    }
    if (path == QLatin1String("/kwn/moved")) {
        // Where the redirect fault points: a client that follows it gets a version here.
        respond(ex, 200, "text/plain", state.version().toUtf8());
        return true;
    }
    if (path == QLatin1String("/dizodezer/download")) {
        answerDownload(ex);
        return true;
    }
    return false;
}

void SimulatorServer::answerVersion(const Exchange &ex)
{
    // The first four cases differ only in the body that versionBody returns; status and type stay
    // the same.
    switch (state.versionFault()) {
    case VersionFault::None:
    case VersionFault::Crlf:
    case VersionFault::Long21:
    case VersionFault::Len20:
        respond(ex, 200, "text/plain", state.versionBody());
        return;
    case VersionFault::NotFound:
        respond(ex, 404, "text/plain", "not found");
        return;
    case VersionFault::Error500:
        respond(ex, 500, "text/plain", "server error");
        return;
    // For version 1.2 the target is /kwn/moved?1.2. Following it gives a normal version answer, so
    // a client that follows can be told from one that doesn't by the recorded requests.
    case VersionFault::Redirect:
        respond(ex, 302, "text/plain", {},
                {{"Location", "/kwn/moved?" + state.version().toUtf8()}});
        return;
    // No byte is sent and the connection stays open, so only the client's own time limit ends the
    // wait.
    case VersionFault::Stall:
        log(ex, "stalled");
        return;
    case VersionFault::Endless:
        log(ex, "endless body");
        // There is no Content-Length, so by HTTP's rules the body lasts until the connection
        // closes, and this side doesn't close it.
        ex.socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        new EndlessBody(ex.socket);
        return;
    }
}

void SimulatorServer::answerDownload(const Exchange &ex)
{
    const QString path = state.downloadFile();
    QFile file(path);
    // No file set and a file that can't be opened look the same to the client. The file is opened
    // anew for each request, so a replaced one is served from the next download on.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        respond(ex, 404, "text/plain", "no download");
        return;
    }
    respond(ex, 200, "application/octet-stream", file.readAll());
}

void SimulatorServer::respond(const Exchange &ex, int status, const QByteArray &contentType,
                              const QByteArray &body, const Headers &extra)
{
    // A client that gave up while a slow answer waited gets nothing.
    if (!ex.socket || ex.socket->state() != QAbstractSocket::ConnectedState)
        return;
    // The length counts bytes of the encoded body. On a connection that stays open it is how the
    // client finds the end of this answer.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : extra)
        head += name + ": " + value + "\r\n";
    if (ex.close)
        head += "Connection: close\r\n";
    head += "\r\n";
    ex.socket->write(head);
    ex.socket->write(body);
    // disconnectFromHost first sends what is still waiting in the buffer, so the body isn't cut
    // off.
    if (ex.close)
        ex.socket->disconnectFromHost();
    log(ex, QByteArray::number(status) + ' ' + QByteArray::number(body.size()) + " bytes");
}

void SimulatorServer::log(const Exchange &ex, const QByteArray &what)
{
    // The texts go in as arguments and not as the format, since encoded addresses contain
    // sequences such as %2F.
    std::fprintf(stderr, "%s -> %s\n", ex.line.constData(), what.constData());
    std::fflush(stderr);
}

} // namespace kwsim
