#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwillwatch {

enum class AlertRule
{
    Changes, // any other value
    Up,      // only when the number in the value rises
    Down,    // only when it falls
    Above,   // when the number crosses above the limit; again after it has been back
    Below,   // when the number crosses below the limit; again after it has been back
    Lowest,  // a number lower than any since the reading's history began
    Highest, // a number higher than any since the reading's history began
    Contains // when the text appears in the value
};

// How a watch's reading decides whether a new value is news.
struct ReadingRule
{
    QString label;
    AlertRule alert = AlertRule::Changes;
    QStringList quiet; // values that never alert, but are remembered
    double limit = 0;  // above and below
    QString text;      // contains

    bool operator==(const ReadingRule &) const = default;
};

// What one check of a watch concluded.
struct Conclusion
{
    enum Kind
    {
        Read,        // the watched page, read: values holds what it gave
        Blind,       // a page, but not recognised: nothing found, no anchor
        Unreachable, // no page: no answer, a network error, an error status, a crash, a deadline
        SignedOut    // a sign-in page: whatever it shows is no value of the watch
    };
    Kind kind = Read;
    // Read: one per reading; none where this check took no value for it
    // (not looked at, or not there and not declared as a value).
    QList<std::optional<QString>> values;
};

// A reading whose new value is news.
struct ReadingChange
{
    int reading = 0; // index in the watch's readings
    QString label;
    QString previous;
    QString value;

    bool operator==(const ReadingChange &) const = default;
};

enum class WatchStatus
{
    NotChecked, // no check has ended since the start
    Ok,
    CannotRead, // told that nothing could be read for a while
    SignedOut   // told that the session has ended
};

// What a watch tells about itself, apart from alerts.
enum class NoticeKind
{
    CannotRead,
    SignedOut,
    Other // the watch's own trouble (a page that keeps crashing, a refused file)
};

// An alert as every channel takes it: the log, the desktop notification, the
// tray, the flashing window and the list's row.
struct Alert
{
    QString watch;   // the watch's name; empty for the built-in stream
    QString address; // the page the alert is about; empty: the stream
    QList<ReadingChange> changes;
    QString title;   // the notification's text
    QString line;    // the log line
    QString heading; // the notification's caption; empty: the program's name
};

// Something the user should know about a watch that is no alert.
struct Notice
{
    QString watch; // empty for the built-in stream or the program itself
    NoticeKind kind = NoticeKind::Other;
    QString text;
};

// The numbers a reading remembers beside its last value.
struct ReadingNumbers
{
    std::optional<double> amount;          // of the last value that had a number
    std::optional<double> lowest, highest; // since the reading's history began
};

// The decisions every watch (the built-in stream and each profile) makes
// after a check, in one place:
// - the first value of a reading (after the start or an edit of it) is only
//   remembered; later ones alert by the reading's rule (see Alerts); quiet
//   values never alert, but are remembered (and count for records);
// - values survive episodes: the first value after blind, unreachable or
//   signed-out checks is compared with the last one read before them, so a
//   change made meanwhile is told once; the same holds for the side of a
//   limit a number was on;
// - three blind or unreachable checks in a row: one "cannot read" notice,
//   then none until a check reads the page again;
// - signed out: one notice, then none until a check reaches the page again;
//   what a sign-in page shows is never taken as a value.
class WatchCore
{
public:
    static constexpr int BadChecksBeforeNotice = 3;

    struct Decision
    {
        QList<ReadingChange> changes; // every reading that alerts, in order
        std::optional<NoticeKind> notice;
    };

    explicit WatchCore(const QList<ReadingRule> &rules = {});

    const QList<ReadingRule> &rules() const { return readingRules; }
    // New rules, with the value each reading keeps (none: it starts afresh).
    // Blind and unreachable checks are counted afresh; the episodes stay.
    // A kept value keeps its number; the records start from it.
    void setRules(const QList<ReadingRule> &rules, const QList<std::optional<QString>> &kept);

    // The lowest and highest numbers a reading had before this run (from the
    // watch's history), merged into what the core has seen since; "lowest"
    // and "highest" alert on a number beyond them.
    void setRecords(int reading, std::optional<double> lowest, std::optional<double> highest);
    const ReadingNumbers &numbers(int reading) const { return remembered.at(reading); }

    Decision conclude(const Conclusion &conclusion, const QDateTime &when);

    WatchStatus status() const;
    // The last value of each reading; none before the first.
    const QList<std::optional<QString>> &values() const { return last; }
    // When the last check ended; invalid before the first.
    QDateTime lastCheck() const { return checkedAt; }

private:
    QList<ReadingRule> readingRules;
    QList<std::optional<QString>> last;
    QList<ReadingNumbers> remembered;
    QDateTime checkedAt;
    int badChecks = 0;
    bool cannotReadTold = false;
    bool signedOutTold = false;
};

// Whether a reading's new value alerts after the one before it; before: the
// numbers remembered until then. A quiet value never alerts.
// - changes: any other text;
// - up: the number in it rises (ReadNumber); one without digits never does
//   and an earlier one without digits counts as 0;
// - the other number conditions read amounts (ReadAmount), and a value
//   without one never alerts: down: lower than the last amount; above
//   (below): past the limit while the last amount was not (the limit itself
//   is not past it), so it is told once until the number has been back;
//   lowest (highest): beyond every number since the history began, none
//   before: only remembered;
// - contains: the text is in the value and was not in the one before, in
//   any case.
bool Alerts(const ReadingRule &rule, const QString &previous, const ReadingNumbers &before,
            const QString &value);

} // namespace kwillwatch
