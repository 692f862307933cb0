#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwillwatch {

// The built-in stream's id in the history; a profile's is its "id".
inline constexpr QLatin1StringView StreamHistoryId("stream");

// How one check ended, as the history keeps it.
enum class CheckOutcome
{
    Read = 0,       // the watched page, read
    CannotRead = 1, // a page not recognised, or no page (no answer, an error status)
    SignedOut = 2,  // a sign-in page
    Crashed = 3     // the page crashed or was ended at its deadline
};

// A watch as the history knows it: the last name and labels it was seen with.
struct HistoryWatch
{
    QString id;
    QString name;       // empty for the built-in stream
    QStringList labels; // one per reading, in order
    bool operator==(const HistoryWatch &) const = default;
};

// A reading's value from `when` until the next one.
struct HistoryValue
{
    QDateTime when;
    int reading = 0; // index in the watch's readings
    QString text;
    std::optional<double> number; // when the text reads as one
    bool operator==(const HistoryValue &) const = default;
};

// Checks in a row that did not read the page, merged: from the first such
// check to the first check after them that read it (or the last check).
struct HistorySpan
{
    QDateTime from;
    QDateTime to;
    CheckOutcome outcome = CheckOutcome::CannotRead;
    bool operator==(const HistorySpan &) const = default;
};

// An alert or a notice the watch gave.
struct HistoryEvent
{
    enum Kind
    {
        Alert,
        Notice
    };
    QDateTime when;
    Kind kind = Alert;
    int reading = -1; // the first reading it names; -1: none
    QString text;
    bool operator==(const HistoryEvent &) const = default;
};

// What the history holds about one watch over a stretch of time. values
// also holds, for each reading, the last value before the stretch, so that a
// chart can start with it.
struct WatchHistory
{
    HistoryWatch watch;
    QDateTime from;
    QDateTime to;
    QList<HistoryValue> values; // by time
    QList<HistorySpan> troubles;
    QList<HistoryEvent> events;
    QDateTime firstCheck; // of the whole history; invalid: none
    QDateTime lastCheck;
};

} // namespace kwillwatch
