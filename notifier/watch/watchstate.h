#pragma once

#include "notifier/history/historydata.h"
#include "notifier/profiles/watchprofile.h"
#include "notifier/watchcore/watchcore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kwillwatch {

// The identity of the built-in stream among the watches (and in their
// history); a profile's is its id.
inline QString StreamWatchId()
{
    return QString(StreamHistoryId);
}

// A profile's identity among the watches: its id, or its name while it has
// none (the store gives one when it reads the file).
inline QString WatchIdOf(const WatchProfile &profile)
{
    return profile.id.isEmpty() ? profile.name : profile.id;
}

// What a watch has concluded so far, as its owner reports it to the windows.
struct WatchState
{
    // A rule the page cannot be read with: the rule itself must change.
    enum class RuleFault
    {
        None,
        Invalid,  // a selector the browser refuses
        TooCostly // a pattern stopped by its limits
    };

    WatchStatus status = WatchStatus::NotChecked;
    QDateTime lastCheck; // invalid before the first check
    QStringList values;  // "Label: value", each reading that has one
    RuleFault fault = RuleFault::None;
    // The stream's own switch and interval (a profile's are in the profile).
    bool enabled = false;
    int interval = 0; // minutes

    bool operator==(const WatchState &) const = default;
};

} // namespace kwillwatch
