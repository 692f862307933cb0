#pragma once

#include "notifier/config.h"
#include "notifier/history/historydata.h"
#include "notifier/watchcore/watchcore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace kw::platform {
class SystemEvents;
}

namespace kwillwatch {

class Browser;
class WindowTimer;
struct PageAnalysis;

// Watches the stream: shows the service in the embedded browser, reloads the
// stream page on the refresh timer, reads each analysable page and tells the
// whoever listens what changed. It owns the browser, the refresh timer, whether
// refreshing is on, and the last-seen values; the window only mirrors them.
// While checking is on, a refresh always follows: a page source that never
// comes back, a renderer that dies, a network that returns or a wake from
// sleep each lead to a next look. When it cannot see the stream for a while,
// or finds itself signed out, it says so once.
class StreamWatcher : public QObject
{
    Q_OBJECT
public:
    // A page source not back by then is lost (its renderer died or was replaced).
    static constexpr int SourceTimeoutMs = 30000;
    // A dead page is loaded again after this pause, doubled for each death in
    // a row up to the refresh interval.
    static constexpr int RecoveryDelayMs = 2000;
    // After the network returns or the system wakes, the next look comes this soon.
    static constexpr int CatchUpDelayMs = 3000;
    // A refresh waits for the user's pick on the page at most this long: a
    // pick left open must not stop the watch.
    static constexpr int PickHoldMs = 5 * 60000;
    // Analyses in a row that find nothing before the user is told.
    static constexpr int BlindAnalysesBeforeNotice = 3;
    // Renderer deaths within one refresh interval before the user is told.
    static constexpr int RendererDeathsBeforeNotice = 3;

    explicit StreamWatcher(const Config &config, QObject *parent = nullptr);
    ~StreamWatcher() override;

    // Creates the browser on panel, its profile in cachePath.
    void createBrowser(QWidget *panel, const QString &cachePath);
    // Stops refreshing and frees the browser; nothing is reported afterwards.
    void shutdown();

    // Loads the stream address (the first load, and every refresh).
    void loadStream();
    // A refresh as the timer does it: the stream loaded again, refreshStarted.
    void RefreshStream();
    // Reloads whatever page is shown.
    void ReloadBrowser();

    // The user checked or unchecked "Check G+:".
    void chkRefreshClick(bool checked);
    // Whether the stream is refreshed on the timer and analysed.
    bool refreshing() const { return checking; }
    // The interval field's text changed (whole minutes).
    void spedIntervalChange(const QString &minutesText);

    void chrmGooglePlusLoadEnd();
    void CheckPage();

    // The network became reachable again or the system woke: one refresh soon.
    void catchUp();
    // Catch-up is told by the owner of all watches instead of the watcher's
    // own subscription to the system's events.
    void leaveCatchUpToOwner();
    // Tests shorten the wait for a page source.
    void setSourceTimeout(int ms);
    // Tests shorten how long a pick holds the refresh.
    void setPickHold(int ms) { pickHoldMs = ms; }

    Browser *browser() const { return chrmGooglePlus; }
    WindowTimer *refreshTimer() const { return tmrRefresh; }
    QString lastTime() const { return sLastTime; }
    QString lastNotif() const { return sLastNotif; }
    // The labels of its readings: the post's time, the count.
    QStringList readingLabels() const;
    // What the watch concluded, as the list shows it.
    WatchStatus status() const { return core.status(); }
    // When the last analysis (or sign-in page) ended a look; invalid before.
    QDateTime lastCheck() const { return core.lastCheck(); }
    bool authenticating() const { return bAuthentificationProcess; }
    // Analyses asked for and not yet finished (their sources are on the way).
    int analysesPending() const;
    // The pause before a dead page is loaded again.
    int recoveryDelay() const;
    // Counts that pause down after a renderer has died.
    QTimer *recoveryTimer() const { return recovery; }

signals:
    // The first analysable page: refreshing is now available and switched on.
    void refreshAvailable();
    // A refresh has loaded the stream address; timeText is the time of day.
    void refreshStarted(const QString &timeText);
    // A change was seen: title for the balloon, line for the log.
    void alert(const QString &title, const QString &line);
    // A look has ended, for the history: before what it tells; values are
    // the post's time and the count after it.
    void concluded(const QDateTime &when, kwillwatch::CheckOutcome outcome,
                   const QList<std::optional<QString>> &values);
    // A page analysis has finished (whether or not it found anything).
    void pageAnalysed();
    // Something the user should know that is no alert: the stream cannot be
    // read, the session has ended, the page keeps crashing.
    void notice(const QString &text);

private:
    void tmrRefreshTimer();
    void refreshUnlessPicking();
    void rendererEnded(bool abnormally);
    // The page sources on the way are lost; the countdown runs again.
    void analysesLost();
    void analysed(const PageAnalysis &result);
    // What the core decided, told in the stream's own texts.
    bool tell(const WatchCore::Decision &decision);
    void forgetOldRendererDeaths();
    bool isSignInPage(const QString &url) const;

    Config config;
    Browser *chrmGooglePlus = nullptr;
    WindowTimer *tmrRefresh;
    QString sLastTime;
    QString sLastNotif;
    bool bAuthentificationProcess = false;
    bool refreshOffered = false;
    bool checking = false;
    bool stopped = false;

    QTimer *sourceGuard;
    QTimer *recovery;
    QTimer *catchUpDelay;
    kw::platform::SystemEvents *systemEvents;
    bool refreshLoading = false;   // the load under way was started by a refresh
    bool refreshAfterPick = false; // a refresh came while the user was picking
    QElapsedTimer pickHeld;        // since the first refresh the pick held
    int pickHoldMs = PickHoldMs;
    // The post's time, then the notification count ("0" never alerts).
    WatchCore core{{{QStringLiteral("post"), AlertRule::Changes, {}, 0, {}},
                    {QStringLiteral("count"), AlertRule::Changes, {QStringLiteral("0")}, 0, {}}}};
    QList<qint64> rendererDeaths; // monotonic ms
    int deathsInARow = 0;         // since the last page that was read
    bool crashesTold = false;
};

} // namespace kwillwatch
