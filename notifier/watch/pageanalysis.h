#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kwillwatch {

// What one look at the stream page's source found, and what to remember.
struct PageAnalysis
{
    enum Alert
    {
        None,
        PostChanged,        // the alert's line is the new time
        NotificationChanged // the alert's line is "+" and the current time
    };

    bool isStreamPage = false;    // one of the two markers, ignoring case
    std::optional<QString> time;  // newest post's time "hh:mm", when matched
    std::optional<QString> count; // notification count as written, when looked at and matched
    Alert alert = None;
    QString newLastTime;  // the values to keep for the next analysis
    QString newLastNotif; // (unchanged ones are handed back as given)
};

// Analyses the page source as the browser gives it. The first value seen is
// only remembered; later changes raise at most one alert, the post time first.
// A new count of "0" raises nothing but is remembered.
PageAnalysis AnalysePage(QStringView source, const QString &lastTime, const QString &lastNotif);

} // namespace kwillwatch
