#pragma once

#include "notifier/history/historydata.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThread;

namespace kwillwatch {

class HistoryWriter;

// What kept the history from being written.
enum class HistoryFault
{
    SetAside,   // the file was damaged: moved aside, a new one started
    CannotKeep, // the file cannot be opened or made where it belongs
    WriteFailed // a write failed (a full disk): what it held is dropped
};

// The history of every watch, in "history.sqlite" beside the profiles file.
// Recording never waits: it queues what to write for a thread of its own,
// which writes whatever has gathered in one transaction. A fault is told
// once (fault()) and watching goes on without the history, or without what
// could not be written.
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRetentionDays = 365;
    // Old rows are pruned at the start and this often.
    static constexpr int PruneIntervalMs = 24 * 3600 * 1000;

    explicit HistoryStore(const QString &path, QObject *parent = nullptr);
    // Writes what was recorded and closes the file.
    ~HistoryStore() override;

    QString path() const { return file; }
    // Days kept; 0 keeps everything. Takes effect at the next pruning.
    void setRetentionDays(int days);
    // Opens the file (on the writing thread) and prunes it.
    void open();

    // The last name and labels a watch was seen with.
    void recordWatch(const HistoryWatch &watch);
    // A check's end; for one that read the page, the value of each reading
    // (none: no value taken). A value is kept when it differs from the
    // reading's last one.
    void recordCheck(const QString &watchId, const QDateTime &when, CheckOutcome outcome,
                     const QList<std::optional<QString>> &values = {});
    void recordEvent(const QString &watchId, const HistoryEvent &event);
    // Everything kept about a watch goes.
    void forget(const QString &watchId);
    // Removes what is older than the retention now.
    void prune();

    // Waits until everything recorded so far is written (or dropped). For
    // the exit, tests and measures; never on a check's path.
    void flush();

    // Tests: the largest the file may grow, in pages of 4 KiB, as a full
    // disk would stop it.
    void setMaxPages(qint64 pages);

signals:
    // Told once for each fault; text is the notice for the user.
    void fault(kwillwatch::HistoryFault kind, const QString &text);
    // A batch of records has been committed.
    void committed();

private:
    QString file;
    QThread *thread;
    HistoryWriter *writer;
};

// The name of a file set aside: "<file>.broken-<yyyyMMdd-HHmmss>".
QString SetAsideName(const QString &file, const QDateTime &when);

} // namespace kwillwatch
