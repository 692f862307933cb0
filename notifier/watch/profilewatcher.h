#pragma once

#include "notifier/history/historydata.h"
#include "notifier/profiles/profilestate.h"
#include "notifier/profiles/readings.h"
#include "notifier/profiles/watchprofile.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWebEngineProfile;

namespace kw::platform {
class SystemEvents;
}

namespace kwillwatch {

class HiddenPage;

// Watches the user's profiles: one hidden page on the browser's own profile
// (so the window's sign-ins count), loaded for one profile at a time, each
// profile in its turn at its own interval, and let go after every check. A
// check loads the profile's address, reads every reading (again for a while
// when the page draws its content late), and tells what changed once.
class ProfileWatcher : public QObject
{
    Q_OBJECT
public:
    // Every check ends by a deadline from its start: this for the load, plus
    // the profile's wait for late content (90 s at most). A page that keeps
    // loading, navigating or computing by then reads as nothing.
    static constexpr int LoadBudgetMs = 30000;
    // At the deadline the page's renderer, which the window's page shares,
    // is asked a trivial question: one that neither answers within this
    // time nor rests (it computed for a tenth of it) is stuck in the page's
    // script, and is ended. The window's page then recovers as after a
    // crash.
    static constexpr int StuckGraceMs = 3000;
    // The first check of each profile comes this long after the start.
    static constexpr int FirstCheckDelayMs = 5000;
    // A page is read again this often while it settles, within the
    // profile's wait.
    static constexpr int RetryStepMs = 500;
    // A page has settled when what the readings find has stayed the same
    // this long (and the anchor, where named, is there): a list drawn by
    // script after the load is read whole. A zero or an absence is final
    // only at the end of the profile's wait.
    static constexpr int QuietMs = 2000;
    // After the network returns or the system wakes, every profile this soon.
    static constexpr int CatchUpDelayMs = 3000;

    explicit ProfileWatcher(QWebEngineProfile *browserProfile, QObject *parent = nullptr);
    ~ProfileWatcher() override;

    // The profiles to watch. A profile keeps what it has seen across calls
    // (by name); a new one is checked soon, a removed one forgotten.
    void setProfiles(const QList<WatchProfile> &profiles);
    QList<WatchProfile> profiles() const;
    // What a profile has seen; null for an unknown name.
    const ProfileState *state(const QString &name) const;
    // The lowest and highest number a reading of a profile has had before
    // (from its history), for its record conditions.
    void setRecords(const QString &name, int reading, std::optional<double> lowest,
                    std::optional<double> highest);

    // Every enabled profile checked now, one after another.
    void checkAllNow();
    // One profile checked now (enabled or not).
    void checkNow(const QString &name);
    // The profile being checked (or tested); empty when none.
    QString checking() const;
    // What each reading of a profile found in its last finished check; empty
    // before the first.
    QList<ReadResult> lastResults(const QString &name) const;

    // Reads a profile as a check would, in the same hidden page and in the
    // same queue (never two loads at once), but changes nothing that is kept:
    // no baseline, no count, no alert. The answer comes as tested() with the
    // number returned here.
    quint64 test(const WatchProfile &profile);
    // A test not answered yet is dropped (its window has closed).
    void cancelTest(quint64 id);
    // How long a test under way may still take, in ms: to the end of its
    // wait for late content once its page has loaded, else to its deadline;
    // -1 while it waits for its turn or when it has ended.
    qint64 testTimeLeft(quint64 id) const;
    bool hasPage() const;
    // Stops every check for good; nothing is reported afterwards. The page
    // goes before the browser profile it uses.
    void shutdown();

    // Tests: how long a "minute" of the profiles' intervals lasts, and the
    // pause before the first checks.
    void setMinuteMs(int ms);
    // Catch-up is told by the owner of all watches instead of the watcher's
    // own subscription to the system's events.
    void leaveCatchUpToOwner();
    void setFirstCheckDelay(int ms);
    // Tests: the load's part of every check's deadline.
    void setLoadBudgetMs(int ms);

signals:
    // Readings changed: one alert names them all (values capped).
    void alert(const kwillwatch::Alert &alert);
    // Something about the watch itself: it cannot read a page, the user was
    // signed out.
    void notice(const kwillwatch::Notice &notice);
    // A line for the log.
    void logLine(const QString &text);
    // A check of a profile has ended, done or given up.
    void checked(const QString &name);
    // How it ended, for the history (the profile's id): before what it tells;
    // values are the readings' values after it.
    void concluded(const QString &id, const QDateTime &when, kwillwatch::CheckOutcome outcome,
                   const QList<std::optional<QString>> &values);
    // A test has ended: one result per reading and the address the load
    // ended on; or, when the page could not be read at all, failure says why.
    void tested(quint64 id, const QList<kwillwatch::ReadResult> &results, const QString &finalUrl,
                const QString &failure);

private:
    struct Entry
    {
        ProfileState state;
        std::unique_ptr<PatternReadings> patterns;
        qint64 due = 0; // monotonic ms
        bool queued = false;
        QList<ReadResult> last;
    };
    struct TestRun
    {
        quint64 id = 0;
        WatchProfile profile;
    };

    Entry *entry(const QString &name);
    // The entry of the check or test under way.
    Entry *active();
    void startTest();
    void openPage(const QString &address);
    void endTest(const QList<ReadResult> &results, const QString &url, const QString &failure);
    // The running test ends unsaid: its page goes, its answers are dropped.
    void dropTest();
    void schedule();
    void start(const QString &name);
    void loaded(bool ok);
    void read();
    void readSource(QList<ReadResult> results, const QString &url, bool password, bool anchor);
    void finish(const QList<ReadResult> &results, const QString &url, bool password, bool anchor);
    // The check got no page: no answer, an error, a crash, the deadline.
    void giveUp(CheckOutcome outcome = CheckOutcome::CannotRead);
    // The check read nothing: it counts towards "cannot read"; a test ends
    // with the reason given.
    void endUnreachable(const QString &testFailure, CheckOutcome outcome);
    // The history hears of the check, then the user.
    void tell(const WatchProfile &profile, const QDateTime &when, const CheckNews &outcome,
              CheckOutcome ending, const QList<std::optional<QString>> &values);
    // The deadline has passed before a decision.
    void overrun();
    void endOverrun();
    void endCheck(Entry *e);
    void releasePage();
    qint64 intervalMs(const Entry &e) const;

    QWebEngineProfile *browserProfile;
    std::vector<std::pair<QString, std::unique_ptr<Entry>>> entries;
    QStringList queue;
    QString current; // the profile being checked
    QList<TestRun> tests;
    std::unique_ptr<Entry> testEntry; // set while a test runs
    quint64 testId = 0, lastTestId = 0;
    QPointer<HiddenPage> page;
    QList<QPointer<HiddenPage>> retired; // let go, their deletion on its way
    quint64 round = 0;                   // answers for an earlier check are dropped
    qint64 readUntil = 0;                // monotonic ms: late content is waited for until then
    QList<ReadResult> settling;          // what the last read of this check found
    qint64 settlingSince = 0;            // monotonic ms: since when it has been so
    QElapsedTimer checkClock;
    int minuteMs = 60000;
    int firstDelay = FirstCheckDelayMs;
    int loadBudget = LoadBudgetMs;
    bool stopped = false;
    enum class Overrun
    {
        None,
        Asked, // the renderer has been asked whether it still answers
        Ending // it did not, and is being ended
    };
    Overrun overrunStage = Overrun::None;
    quint64 probeId = 0;
    qint64 probePid = 0, probeCpuMs = -1;
    QTimer *scheduler;
    QTimer *deadline;
    QTimer *retry;
    QTimer *catchUpDelay;
    kw::platform::SystemEvents *systemEvents;
};

} // namespace kwillwatch
