#pragma once

#include "notifier/history/historydata.h"
#include "notifier/history/historysource.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kwillwatch {

class HistoryConnection;

// The lowest and the highest number a reading has had since its history
// began; none when it never read as a number.
struct HistoryRecords
{
    std::optional<double> lowest;
    std::optional<double> highest;
    bool operator==(const HistoryRecords &) const = default;
};

// Reads the history file for the window, on the thread that made it: a
// read-only connection of its own that waits for no other program (the
// writing thread, a user's sqlite3) more than a moment. A file that cannot
// be read reads as an empty history.
class HistoryReader
{
public:
    // Another program's lock is waited for this long at most.
    static constexpr int BusyMs = 100;

    explicit HistoryReader(const QString &path);
    ~HistoryReader();
    HistoryReader(const HistoryReader &) = delete;
    HistoryReader &operator=(const HistoryReader &) = delete;

    // Why the last read gave nothing; empty when it succeeded.
    QString error() const { return lastError; }

    // Every watch the history knows, by name (the stream first).
    QList<HistoryWatch> watches();
    // What the history holds about a watch from `from` to `to` (invalid:
    // open on that side).
    WatchHistory read(const QString &watchId, const QDateTime &from = {}, const QDateTime &to = {});
    HistoryRecords records(const QString &watchId, int reading);
    // When the outcome of the watch's checks changed, and to what.
    QList<std::pair<QDateTime, CheckOutcome>> outcomes(const QString &watchId);

private:
    bool ready();

    QString file;
    std::unique_ptr<HistoryConnection> conn;
    QString lastError;
};

// The History window's source on the history file at path: one reader of
// its own for the window's reads and its CSV export (ExportCsv).
HistorySource ReaderSource(const QString &path);

} // namespace kwillwatch
