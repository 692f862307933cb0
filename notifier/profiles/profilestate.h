#pragma once

#include "notifier/profiles/readings.h"
#include "notifier/profiles/watchprofile.h"
#include "notifier/watchcore/watchcore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwillwatch {

using ProfileStatus = WatchStatus;

// What a check gives the user: the readings that alert (one notification
// names them all), notices (about the watch itself) and lines for the log.
struct CheckNews
{
    Conclusion::Kind concluded = Conclusion::Read; // what the check found
    QList<ReadingChange> changes;
    QStringList notices;
    std::optional<NoticeKind> notice; // the kind of the notice, when there is one
    QStringList log;
};

// What one loaded page says of a profile:
// - signed out when the address has left the profile's pages (for its
//   sign-in pages or anywhere else) or the page shows a password field,
//   whatever the readings find;
// - read when a reading found something, or the profile's anchor is there:
//   a reading that found nothing then takes the value it declares for
//   absence (a count of 0, "none"), or keeps its last one;
// - blind otherwise.
Conclusion ConcludePage(const WatchProfile &profile, const QList<ReadResult> &results,
                        const QString &finalUrl, bool passwordField, bool anchorFound);

// The word the list shows for a watch's status ("OK", "Cannot read"...).
QString StatusWord(WatchStatus status);

// The alert of a profile's check: the notification names every reading
// that changed ("Unread: 5; Newest: Hello"), under the profile's name.
Alert ProfileAlert(const QString &name, const QString &address,
                   const QList<ReadingChange> &changes);

// One profile's watch: its conclusions go to the decision core every watch
// shares; this turns them into the profile's texts.
class ProfileState
{
public:
    explicit ProfileState(const WatchProfile &profile);

    const WatchProfile &profile() const { return current; }
    // The profile was edited: a reading that changed starts afresh, as does
    // the count of blind checks; unchanged readings keep their values.
    void setProfile(const WatchProfile &profile);

    // A check whose page was loaded and read: one result per reading in
    // order, the address the load ended on, whether the page showed a
    // password field and whether the profile's anchor was on it.
    CheckNews checked(const QList<ReadResult> &results, const QString &finalUrl, bool passwordField,
                      const QDateTime &when, bool anchorFound = false);
    // A check that got no page (no answer, a network error, an error status,
    // a crash, the deadline): it counts towards "cannot read".
    CheckNews unreachable(const QDateTime &when);

    ProfileStatus status() const { return core.status(); }
    // The last value of each reading; none before the first.
    const QList<std::optional<QString>> &values() const { return core.values(); }
    // When the last check ended; invalid before the first.
    QDateTime lastCheck() const { return core.lastCheck(); }
    // The records a reading had before this run, from the watch's history.
    void setRecords(int reading, std::optional<double> lowest, std::optional<double> highest)
    {
        core.setRecords(reading, lowest, highest);
    }

private:
    CheckNews told(const WatchCore::Decision &decision);

    WatchProfile current;
    WatchCore core;
};

} // namespace kwillwatch
