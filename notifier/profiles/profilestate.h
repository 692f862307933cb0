#pragma once

#include "notifier/profiles/readings.h"
#include "notifier/profiles/watchintegrity.h"
#include "notifier/profiles/watchprofile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwillwatch {

enum class ProfileStatus
{
    NotChecked, // no check has finished since the start
    Ok,
    CannotRead, // told that nothing could be read for a while
    SignedOut   // told that the session has ended
};

// The reading that alerts after a check.
struct ReadingChange
{
    int reading = 0; // index in the profile's readings
    QString label;
    QString previous;
    QString value;

    bool operator==(const ReadingChange &) const = default;
};

// What a check gives the user: at most one alert, notices (shown like
// alerts, about the watch itself) and lines for the log.
struct CheckOutcome
{
    std::optional<ReadingChange> alert;
    QStringList notices;
    QStringList log;
};

// What one profile has seen, and the decisions after each of its checks:
// - the first value of a reading (after the start, an edit of that reading or
//   a "cannot read" episode) is only remembered;
// - then "changes" alerts on any other text, "up" when the number in the value
//   rises (a value without digits never does; an earlier one counts as 0);
//   a quiet value never alerts but is remembered;
// - one alert per check at most: the first reading that alerts, the others
//   are remembered silently;
// - told once, until it ends, when three checks in a row read nothing and when
//   a check finds the user signed out.
class ProfileState
{
public:
    explicit ProfileState(const WatchProfile &profile);

    const WatchProfile &profile() const { return current; }
    // The profile was edited: a reading that changed starts afresh, as does
    // the count of blind checks; unchanged readings keep their values.
    void setProfile(const WatchProfile &profile);

    // A check whose load finished: one result per reading in order, the
    // address the load ended on, and whether the page showed a password field.
    // Signed out: the address has left the profile's pages and is a sign-in
    // page or shows a password field, or the page itself shows a password
    // field and nothing could be read on it.
    CheckOutcome checked(const QList<ReadResult> &results, const QString &finalUrl,
                         bool passwordField, const QDateTime &when);
    // A check that failed (the renderer died, the load timed out or ended on
    // an error page) tells nothing about the page: nothing changes, nothing is
    // said, and the time of the last check stays that of the last one done.
    CheckOutcome gaveUp();
    // A check that reached no decision by its deadline (the page kept
    // loading, navigating or computing): it read nothing, and counts towards
    // the "cannot read" notice like a blind check.
    CheckOutcome unanswered(const QDateTime &when);

    ProfileStatus status() const;
    // The last value of each reading; none before the first.
    const QList<std::optional<QString>> &values() const { return baselines; }
    // When the last check finished; invalid before the first.
    QDateTime lastCheck() const { return last; }

private:
    void readOwnPage(const QList<ReadResult> &results, CheckOutcome *outcome);

    WatchProfile current;
    QList<std::optional<QString>> baselines;
    WatchIntegrity integrity;
    QDateTime last;
};

} // namespace kwillwatch
