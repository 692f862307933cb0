/*
 * Joins the stream watcher and the profile watcher to one history store and one set of signals.
 * The constructor wires the stream's signals; start() then builds the history, the browser, the
 * profile watcher and the profiles file in that order, because each step uses what the earlier
 * ones made. Ended checks go out through checked(), which also feeds the history, while alerts and
 * notices are recorded first and then passed on. Listeners get only an id from stateChanged and
 * call state() for the details. Before start() the history and profile pointers are null, so the
 * methods test them.
 */
#include "notifier/watch/watches.h"

#include "locale/gettext.h"
#include "notifier/history/historyreader.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "platform/systemevents.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace kwillwatch {

Watches::Watches(const Config &config, QObject *parent)
    : QObject(parent), streamWatcher(new StreamWatcher(config, this)),
      systemEvents(new kw::platform::SystemEvents(this)), catchUpDelay(new QTimer(this))
{
    setObjectName(QStringLiteral("watches"));
    // Drops the stream watcher's own subscription to system events. With both in place, one wake
    // would load the stream twice, once from each catch-up timer.
    streamWatcher->leaveCatchUpToOwner();
    connect(streamWatcher, &StreamWatcher::concluded, this,
            [this](const QDateTime &when, CheckOutcome outcome,
                   const QList<std::optional<QString>> &values) {
                emit checked(QString(StreamHistoryId), when, outcome, values);
            });
    // The reading's index is recovered by comparing translated titles, so the text here must stay
    // the same as the one StreamWatcher::tell emits. A title that differs is filed under reading
    // 1, the count.
    connect(streamWatcher, &StreamWatcher::alert, this,
            [this](const QString &title, const QString &line) {
                // The stream tells one reading per alert: the post, or else the count.
                const int reading = title == _(QStringLiteral("Last post has changed!")) ? 0 : 1;
                record(QString(StreamHistoryId), HistoryEvent::Alert, reading, title + u' ' + line);
                Alert a;
                a.title = title;
                a.line = line;
                emit alert(a);
                emit stateChanged(StreamWatchId());
            });
    // A notice belongs to no single reading, so -1 goes to the history as its index.
    connect(streamWatcher, &StreamWatcher::notice, this, [this](const QString &text) {
        record(QString(StreamHistoryId), HistoryEvent::Notice, -1, text);
        emit notice({{}, NoticeKind::Other, text});
        emit stateChanged(StreamWatchId());
    });
    connect(streamWatcher, &StreamWatcher::pageAnalysed, this, [this] {
        // The browser's error page, analysed after a failed load, is no
        // reading of the stream.
        if (!streamLoadFailed)
            streamCheckAsked = streamUnreachable = false;
        emit streamChanged();
        emit stateChanged(StreamWatchId());
    });
    connect(streamWatcher, &StreamWatcher::refreshAvailable, this, [this] {
        emit streamChanged();
        emit stateChanged(StreamWatchId());
    });
    // Both the stream's and the profiles' checks arrive through this one signal, so each is stored
    // in one place. Checks that end before start() has made the store, or that carry an empty id,
    // are passed on but not stored.
    connect(this, &Watches::checked, this,
            [this](const QString &watchId, const QDateTime &when, CheckOutcome outcome,
                   const QList<std::optional<QString>> &values) {
                if (historyStore && !watchId.isEmpty())
                    historyStore->recordCheck(watchId, when, outcome, values);
            });

    catchUpDelay->setSingleShot(true);
    catchUpDelay->setInterval(CatchUpDelayMs);
    // The stream is left alone when the user has switched its checking off; refreshAll() makes no
    // such test.
    connect(catchUpDelay, &QTimer::timeout, this, [this] {
        if (streamWatcher->refreshing())
            streamWatcher->RefreshStream();
        if (profileWatcher)
            profileWatcher->checkAllNow();
    });
    connect(systemEvents, &kw::platform::SystemEvents::networkReturned, this, &Watches::catchUp);
    connect(systemEvents, &kw::platform::SystemEvents::resumed, this, &Watches::catchUp);
}

// Runs while the children still exist, so they stop in the order shutdown() sets and not in the
// order QObject deletes them.
Watches::~Watches()
{
    shutdown();
}

void Watches::start(QWidget *panel, const QString &cachePath, const QString &profilesFile)
{
    // The database sits in the profiles file's directory: "/a/b/profiles.json" gives
    // "/a/b/history.sqlite". The retention is read from historyDays only here, so a later
    // setHistoryDays() does not reach the store. The fault signal is connected before open() so
    // that a fault reported while opening is heard.
    historyStore = new HistoryStore(
        QFileInfo(profilesFile).absoluteDir().filePath(QStringLiteral("history.sqlite")), this);
    historyStore->setRetentionDays(historyDays);
    connect(historyStore, &HistoryStore::fault, this, [this](HistoryFault, const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
    });
    historyStore->open();
    historyStore->recordWatch({QString(StreamHistoryId), {}, streamWatcher->readingLabels()});
    streamWatcher->createBrowser(panel, cachePath);
    // A check asked for that could not load the stream is a check all the
    // same: its state says when, and that the stream could not be read.
    connect(streamWatcher->browser(), &Browser::loadEnd, this, [this](bool ok) {
        // A load that succeeds returns before the exchange, so the request stays pending until
        // pageAnalysed clears it. A load that fails uses the request up, so that failing timer
        // refreshes after it do not mark the stream unreachable again.
        streamLoadFailed = !ok;
        if (ok || !std::exchange(streamCheckAsked, false))
            return;
        streamChecked = QDateTime::currentDateTime();
        streamUnreachable = true;
        emit stateChanged(StreamWatchId());
    });
    // Needs the browser made above, since the profiles' pages share its browser profile.
    profileWatcher = new ProfileWatcher(streamWatcher->browser()->profile(), this);
    profileWatcher->leaveCatchUpToOwner();
    profileFile = new ProfileStore(profilesFile, this);
    // Connected first: whoever hears of the profiles next asks for states.
    connect(profileFile, &ProfileStore::profilesChanged, this,
            [this](const QList<WatchProfile> &profiles) {
                // Rebuilt from nothing on each change, so a removed profile's id no longer
                // resolves and a renamed one gives its new name.
                nameById.clear();
                nameById.reserve(profiles.size());
                for (const WatchProfile &p : profiles)
                    nameById.insert(WatchIdOf(p), p.name);
            });
    // Qt calls the slots of a signal in the order they were connected: names first, then the
    // watcher's profiles, then their history entries, and last the records, which are handed to
    // the watcher by profile name.
    connect(profileFile, &ProfileStore::profilesChanged, profileWatcher,
            &ProfileWatcher::setProfiles);
    connect(profileFile, &ProfileStore::profilesChanged, this, &Watches::recordProfiles);
    connect(profileFile, &ProfileStore::profilesChanged, this, &Watches::seedRecords);
    connect(profileFile, &ProfileStore::refused, this, [this](const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
    });
    connect(profileWatcher, &ProfileWatcher::concluded, this, &Watches::checked);
    // The event is filed under the first changed reading, or -1 when the alert lists no change. If
    // the name no longer has an id, nothing is recorded but the alert still goes out.
    connect(profileWatcher, &ProfileWatcher::alert, this, [this](const Alert &a) {
        record(idOf(a.watch), HistoryEvent::Alert,
               a.changes.isEmpty() ? -1 : a.changes.first().reading, a.title);
        emit alert(a);
    });
    connect(profileWatcher, &ProfileWatcher::notice, this, [this](const Notice &n) {
        record(idOf(n.watch), HistoryEvent::Notice, -1, n.text);
        emit notice(n);
    });
    connect(profileWatcher, &ProfileWatcher::logLine, this, &Watches::logLine);
    connect(profileWatcher, &ProfileWatcher::checked, this, [this](const QString &name) {
        const QString id = idOf(name);
        if (!id.isEmpty())
            emit stateChanged(id);
    });
    // Comes last so that all the connections above hear what loading reports.
    profileFile->load();
}

void Watches::shutdown()
{
    catchUpDelay->stop();
    // The profiles' page goes before the browser profile it is made on.
    if (profileWatcher)
        profileWatcher->shutdown();
    streamWatcher->shutdown();
}

void Watches::refreshAll()
{
    streamWatcher->RefreshStream();
    if (profileWatcher)
        profileWatcher->checkAllNow();
}

void Watches::catchUp()
{
    // Starting a running single-shot timer begins its wait again, so events close together cause
    // one round of checks: a wake at 0 s and the network at 2 s lead to one at 5 s.
    catchUpDelay->start();
}

QString Watches::idOf(const QString &name) const
{
    if (profileFile)
        for (const WatchProfile &p : profileFile->profiles())
            if (p.name == name)
                return WatchIdOf(p);
    return {};
}

WatchState Watches::state(const QString &id) const
{
    WatchState s;
    if (id == StreamWatchId()) {
        s.status = streamWatcher->status();
        s.lastCheck = streamWatcher->lastCheck();
        if (!streamWatcher->lastNotif().isEmpty())
            s.values << _(QStringLiteral("Notifications: %1")).arg(streamWatcher->lastNotif());
        if (!streamWatcher->lastTime().isEmpty())
            s.values << _(QStringLiteral("Latest post: %1")).arg(streamWatcher->lastTime());
        s.enabled = streamWatcher->refreshing();
        s.interval = streamMinutes;
        // A "Check now" that could not load the stream says so until a later
        // check reads it; a passing fault of the timer's refreshes stays quiet.
        if (streamUnreachable) {
            s.status = WatchStatus::CannotRead;
            // The later time wins: a failed check at 10:05 after a reading at 10:00 shows 10:05.
            // An invalid last check, before any look has ended, sorts below the failed one.
            s.lastCheck = std::max(streamChecked, s.lastCheck);
        }
        return s;
    }
    const auto name = nameById.constFind(id);
    const ProfileState *seen =
        profileWatcher && name != nameById.cend() ? profileWatcher->state(*name) : nullptr;
    if (!seen)
        return s;
    s.status = seen->status();
    s.lastCheck = seen->lastCheck();
    const QList<Reading> &readings = seen->profile().readings;
    const QList<std::optional<QString>> &values = seen->values();
    // Bounded by both lists, since their lengths need not agree, and values not set are left out.
    // Label and value go into one arg() call so that a "%2" inside a label is not taken for a
    // placeholder.
    for (qsizetype r = 0; r < values.size() && r < readings.size(); ++r)
        if (values[r])
            s.values << _(QStringLiteral("%1: %2")).arg(readings[r].label, *values[r]);
    const QList<ReadResult> last = profileWatcher->lastResults(*name);
    const auto any = [&](ReadResult::Status status) {
        return std::any_of(last.cbegin(), last.cend(),
                           [&](const ReadResult &r) { return r.status == status; });
    };
    // One fault stands for all readings, and an invalid rule outranks a costly one: results with
    // both TooCostly and Error give Invalid.
    if (any(ReadResult::Error))
        s.fault = WatchState::RuleFault::Invalid;
    else if (any(ReadResult::TooCostly))
        s.fault = WatchState::RuleFault::TooCostly;
    return s;
}

void Watches::checkNow(const QString &id)
{
    if (id == StreamWatchId()) {
        // Without its browser (not started, or shut down) the stream cannot
        // be loaded: the check ends at once, unread.
        if (!streamWatcher->browser()) {
            streamChecked = QDateTime::currentDateTime();
            streamUnreachable = true;
            emit stateChanged(StreamWatchId());
            return;
        }
        // Set before the load starts, because the loadEnd handler from start() looks at it to tell
        // a user's check from a timer's refresh.
        streamCheckAsked = true;
        streamWatcher->RefreshStream();
        return;
    }
    const auto name = nameById.constFind(id);
    if (profileWatcher && name != nameById.cend())
        profileWatcher->checkNow(*name);
}

void Watches::setStreamChecking(bool on)
{
    streamWatcher->chkRefreshClick(on);
    emit stateChanged(StreamWatchId());
}

void Watches::setStreamInterval(const QString &minutesText)
{
    bool ok = false;
    const int minutes = minutesText.toInt(&ok);
    // Kept for state() only: "15" gives 15, while "0", "-3" and "abc" all give 1. The watcher
    // receives the raw text and parses it itself, and there "0" also stops the timer.
    streamMinutes = ok ? qMax(minutes, 1) : 1;
    streamWatcher->spedIntervalChange(minutesText);
    emit stateChanged(StreamWatchId());
}

void Watches::forgetHistory(const QString &watchId)
{
    if (historyStore && !watchId.isEmpty())
        historyStore->forget(watchId);
}

void Watches::record(const QString &watchId, HistoryEvent::Kind kind, int reading,
                     const QString &text)
{
    if (historyStore && !watchId.isEmpty())
        historyStore->recordEvent(watchId, {QDateTime::currentDateTime(), kind, reading, text});
}

void Watches::seedRecords(const QList<WatchProfile> &profiles)
{
    if (!historyStore || !profileWatcher)
        return;
    // One reader serves the whole call and is closed on return. For a profile whose readings alert
    // on Changes and Lowest, only index 1 is looked up.
    std::unique_ptr<HistoryReader> reader; // opened only when a reading needs it
    for (const WatchProfile &p : profiles) {
        for (qsizetype r = 0; r < p.readings.size(); ++r) {
            const AlertRule alert = p.readings[r].alert;
            if (alert != AlertRule::Lowest && alert != AlertRule::Highest)
                continue;
            if (!reader)
                reader = std::make_unique<HistoryReader>(historyStore->path());
            const HistoryRecords records = reader->records(p.id, int(r));
            profileWatcher->setRecords(p.name, int(r), records.lowest, records.highest);
        }
    }
}

void Watches::recordProfiles(const QList<WatchProfile> &profiles)
{
    if (!historyStore)
        return;
    for (const WatchProfile &p : profiles) {
        // Without an id there is no key to file the profile under.
        if (p.id.isEmpty())
            continue;
        // The labels keep the order of the readings, because events and records refer to a reading
        // by its index.
        QStringList labels;
        for (const Reading &r : p.readings)
            labels << r.label;
        historyStore->recordWatch({p.id, p.name, labels});
    }
}

} // namespace kwillwatch
