#pragma once

#include "notifier/history/historydata.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace kwillwatch {

// The stretches of time the History window shows, all ending now.
enum class HistoryRange
{
    Day,
    Week,
    Month,
    Year,
    All
};

struct Stretch
{
    QDateTime from;
    QDateTime to;
};

// The stretch a range covers up to now; All starts at the first check (a day
// back when there is none yet).
Stretch RangeStretch(HistoryRange range, const QDateTime &now, const QDateTime &firstCheck);

// A span of time on the chart, in milliseconds since the epoch.
struct Band
{
    qint64 from = 0;
    qint64 to = 0;
    bool operator==(const Band &) const = default;
};

// What the chart of one numeric reading draws over a stretch; x in
// milliseconds since the epoch.
struct ReadingPlot
{
    // Runs of values with a number, each as a step line: a value holds until
    // the next one, so each change is two points (the old value up to the
    // change, the new one from it). A value without a number ends a run.
    QList<QList<QPointF>> runs;
    // At each alert about the reading, at its value then; past a few hundred,
    // one for each slot of time.
    QList<QPointF> alerts;
    QList<Band> unreadable;   // the page could not be read (or crashed)
    QList<Band> signedOut;    // the session had ended
    double low = 0, high = 0; // of the numbers drawn; equal when only one
    qsizetype changes = 0;    // values in the stretch, before any thinning
    bool thinned = false;
};

// Whether a reading is drawn as a chart: most of its values are numbers.
bool IsNumericReading(const WatchHistory &history, int reading);

// The value of a reading in force at `when`: the last one at or before it.
std::optional<HistoryValue> ValueAt(const WatchHistory &history, int reading,
                                    const QDateTime &when);

// The chart of a reading from `from` to `to`. Where a run has more than
// maxChanges changes it is thinned to as many slots of time: each slot keeps
// its first change's time, its lowest, highest and last value, so that every
// peak stays visible at the width of a pixel.
ReadingPlot PlotReading(const WatchHistory &history, int reading, const QDateTime &from,
                        const QDateTime &to, int maxChanges = 2000);

} // namespace kwillwatch
