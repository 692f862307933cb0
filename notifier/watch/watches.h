#pragma once

#include "notifier/config.h"
#include "notifier/watch/watchstate.h"
#include "notifier/history/historystore.h"
#include "notifier/watchcore/watchcore.h"

#include <QDateTime>
#include <QHash>

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace kw::platform {
class SystemEvents;
}

namespace kwillwatch {

class ProfileStore;
class ProfileWatcher;
struct WatchProfile;
class StreamWatcher;

// Owns every watch: the built-in stream, the profiles file and the watch of
// its profiles, and their history. What each one concludes reaches the
// history and the channels as one Alert or one Notice; the window, the tray and the profile windows
// show them and forward the user's actions here. It alone listens for the network's return and the
// system's wake, and brings every watch up to date after them.
class Watches : public QObject
{
    Q_OBJECT
public:
    // After the network returns or the system wakes, every watch this soon.
    static constexpr int CatchUpDelayMs = 3000;

    explicit Watches(const Config &config, QObject *parent = nullptr);
    ~Watches() override;

    StreamWatcher *stream() const { return streamWatcher; }
    // Null until start().
    ProfileStore *store() const { return profileFile; }
    ProfileWatcher *profiles() const { return profileWatcher; }
    // The history, beside the profiles file; null until start().
    HistoryStore *history() const { return historyStore; }
    // Days of history kept; 0 keeps everything. Before start().
    void setHistoryDays(int days) { historyDays = days; }
    // Everything kept about a watch (a removed profile's id) goes.
    void forgetHistory(const QString &watchId);

    // The stream's browser on panel (its profile in cachePath), the profiles'
    // watch on the same browser profile (a sign-in in the window counts for
    // them), then the profiles file read.
    void start(QWidget *panel, const QString &cachePath, const QString &profilesFile);
    // Every check stops; the profiles' page goes before the browser profile.
    void shutdown();

    // The stream refreshed and every profile checked now.
    void refreshAll();
    // The network has returned or the system woke: every watch soon.
    void catchUp();

    // What a watch (by id; StreamWatchId() for the stream) has concluded, as
    // its core decided it; a profile not known reads as not checked yet.
    WatchState state(const QString &id) const;
    // The id of the profile named so; empty when there is none.
    QString idOf(const QString &name) const;
    // One watch checked now, at the user's asking: a check of the stream
    // that cannot load it says so in its state until a later one reads it.
    void checkNow(const QString &id);
    // The user's switch and interval of the stream (the window's controls).
    void setStreamChecking(bool on);
    void setStreamInterval(const QString &minutesText);

signals:
    void alert(const kwillwatch::Alert &alert);
    void notice(const kwillwatch::Notice &notice);
    // A line for the log that is no alert.
    void logLine(const QString &text);
    // What the stream's row shows has changed.
    void streamChanged();
    // What state() tells of a watch may have changed: a check ended, an
    // alert or a notice came, its settings changed.
    void stateChanged(const QString &id);
    // A check of a watch (StreamHistoryId or a profile's id) has ended:
    // before its alert and notice; values are its readings' values after it.
    void checked(const QString &watchId, const QDateTime &when, kwillwatch::CheckOutcome outcome,
                 const QList<std::optional<QString>> &values);

private:
    void record(const QString &watchId, HistoryEvent::Kind kind, int reading, const QString &text);
    void recordProfiles(const QList<WatchProfile> &profiles);
    // The records of the readings that alert on them, from the history.
    void seedRecords(const QList<WatchProfile> &profiles);

    StreamWatcher *streamWatcher;
    HistoryStore *historyStore = nullptr;
    int historyDays = HistoryStore::DefaultRetentionDays;
    ProfileStore *profileFile = nullptr;
    ProfileWatcher *profileWatcher = nullptr;
    kw::platform::SystemEvents *systemEvents;
    QTimer *catchUpDelay;
    int streamMinutes = 1;
    bool streamCheckAsked = false;    // the user's "Check now" waits for the stream
    bool streamUnreachable = false;   // that check could not load it
    QDateTime streamChecked;          // when it could not
    bool streamLoadFailed = false;    // the window's last load ended in an error
    QHash<QString, QString> nameById; // the profiles' names, by id
};

} // namespace kwillwatch
