#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace kwsim {

// How the stream pages (/ and /stream) answer; the profile pages (/inbox, /order) follow it
// unless pagefault= says otherwise. NoMarkers leaves the profile pages as they are.
enum class StreamFault
{
    None,
    Error500,   // HTTP 500 with a small error page
    NoMarkers,  // the usual page with the title word replaced, so no marker is found
    Slow,       // the usual answer, sent after slowSeconds
    Close,      // the request is read, then the connection is closed without an answer
    Markup,     // the service changed its page: the marker stays, the time and count markup differ
    SignedOut,  // the session expired: the pages send the browser to /login, until a login
    SignInHere, // the session expired: the pages show a sign-in form at their own address
};

// Which of the inbox page's own click handlers saw a click.
enum class ClickTarget
{
    Badge, // the unread badge's click listener
    Page,  // a capture-phase listener on the window: hears a click before its element
};

// How /kwn/version answers.
enum class VersionFault
{
    None,     // 200, the version, nothing else
    NotFound, // 404
    Error500, // 500
    Redirect, // 302 to /kwn/moved, which answers the version with 200
    Stall,    // no answer until the client gives up
    Crlf,     // the version followed by CR LF
    Long21,   // the version padded with 'x' (or cut) to 21 characters
    Len20,    // the same with exactly 20 characters
    Endless,  // 200 with a body that never ends
};

struct Post
{
    QString author;
    QString text;
    QString time;
};

// What one path saw last (and how often), for tests that check the client's headers.
struct PathRecord
{
    int count = 0;
    QString query;
    QByteArray cookie;
    QByteArray accept;
    QByteArray userAgent;
};

class SimulatorState
{
public:
    SimulatorState(const QString &linkedHost, const QString &version);

    // Applies all keys of the query or, when one is unknown or invalid, none; answers the
    // reason for the refusal, or an empty string. "download" makes the simulator serve any file
    // it can read to anyone on this machine, so it also needs token=<controlToken()>.
    QString applyControl(const QUrlQuery &query);

    // The state as JSON:
    // {"time":"12:34","count":"3","marker":"Stream","fault":"none","slow":20,
    //  "version":"1.2.0.27","versionfault":"none","download":"/path/file",
    //  "linkedhost":"accounts.youtube.com",
    //  "unread":3,"order":"Processing","inboxlate":false,"pagefault":"same",
    //  "clicks":0,"pageclicks":0,
    //  "requests":{"/stream":{"count":2,"query":"tab=XX","cookie":"kwsid=...",
    //                         "accept":"...","useragent":"..."}}}
    // "requests" holds every path asked for except the control ones; "query" and the
    // headers are those of the last request to that path ("" when absent). "pagefault" is
    // "same" while the profile pages follow "fault".
    QJsonObject toJson() const;

    void recordRequest(const QString &path, const QString &query,
                       const QList<QPair<QByteArray, QByteArray>> &headers);

    // A new post on top with a newer time; every third tick one more notification.
    void demoTick();

    QString time() const { return posts.first().time; }
    QString count() const { return notificationCount; }
    QString marker() const { return markerText; }
    StreamFault fault() const { return streamFault; }
    int slowSeconds() const { return slow; }
    QString version() const { return versionText; }
    VersionFault versionFault() const { return vFault; }
    QString downloadFile() const { return download; }
    QString linkedHost() const { return linked; }
    const QList<Post> &streamPosts() const { return posts; }
    int unread() const { return unreadCount; }
    QString order() const { return orderStatus; }
    bool inboxLate() const { return lateBadge; }
    // The fault the profile pages answer with.
    StreamFault pageFault() const { return pageFaultSetting.value_or(streamFault); }
    int clicks(ClickTarget target) const
    {
        return target == ClickTarget::Badge ? badgeClicks : pageClicks;
    }

    void recordClick(ClickTarget target)
    {
        ++(target == ClickTarget::Badge ? badgeClicks : pageClicks);
    }

    // The version answer body for the faults that answer with a body.
    QByteArray versionBody() const;

    void setDownloadFile(const QString &path) { download = path; }
    // A login through /login/submit starts a new session.
    void signIn()
    {
        if (streamFault == StreamFault::SignedOut)
            streamFault = StreamFault::None;
        if (pageFaultSetting == StreamFault::SignedOut ||
            pageFaultSetting == StreamFault::SignInHere)
            pageFaultSetting = StreamFault::None;
    }

    // A secret made for the run and printed at start (control_token=...).
    QString controlToken() const { return token; }

private:
    QList<Post> posts;
    QString notificationCount = QStringLiteral("2");
    QString markerText = QStringLiteral("Stream");
    StreamFault streamFault = StreamFault::None;
    int slow = 20;
    QString versionText;
    VersionFault vFault = VersionFault::None;
    QString download;
    QString linked;
    QString token;
    QHash<QString, PathRecord> records;
    int demoTicks = 0;
    int unreadCount = 3;
    QString orderStatus = QStringLiteral("Processing");
    bool lateBadge = false;
    std::optional<StreamFault> pageFaultSetting; // none: as the stream
    int badgeClicks = 0;
    int pageClicks = 0;
};

} // namespace kwsim
