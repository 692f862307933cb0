/*
 * Turns a watch's stored history into what a chart draws: step lines, alert marks and bands of
 * trouble, all clipped to a stretch of time. PlotReading walks the values once, gathers
 * consecutive numbers into a run and hands each finished run to stepPoints, which makes the points
 * and thins them if needed. Alerts get their height from ValueAt. Both walks over the values rely
 * on their being sorted by time.
 */
#include "notifier/history/historyplot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kwillwatch {

namespace {

struct Step
{
    qint64 at;
    double value;
};

// One run as step points, thinned to that many slots of time when it has
// more changes than that.
QList<QPointF> stepPoints(const QList<Step> &run, qint64 end, qint64 from, qint64 to, int slotCount,
                          bool *thinned)
{
    QList<QPointF> out;
    if (run.isEmpty())
        return out;
    // A stretch of no length is not thinned, as its slots would have zero width to divide by.
    const bool thin = slotCount > 0 && run.size() > slotCount && to > from;
    if (thin)
        *thinned = true;
    const double width = thin ? double(to - from) / slotCount : 0;
    // From 0 to 1000 with 10 slots the width is 100: changes at 110, 130 and 150 all fall in slot
    // 1. With values 4, 9 and 6 they become the points 4, 9, 6 at x = 110, after one that brings
    // the previous value up to there.
    const auto slotOf = [&](qint64 at) { return thin ? qint64((at - from) / width) : at; };
    out.reserve(thin ? 4 * slotCount + 2 : 2 * run.size() + 1);
    qsizetype i = 0;
    while (i < run.size()) {
        const qint64 slot = slotOf(run[i].at);
        qsizetype j = i;
        double lo = run[i].value, hi = run[i].value;
        // Without thinning this is false at once, so j stays at i and each change stands for
        // itself.
        while (j + 1 < run.size() && (thin ? slotOf(run[j + 1].at) == slot : false)) {
            ++j;
            lo = std::min(lo, run[j].value);
            hi = std::max(hi, run[j].value);
        }
        const double x = double(run[i].at);
        if (!out.isEmpty())
            out.append(QPointF(x, out.last().y())); // the previous value holds up to here
        if (j == i) {
            out.append(QPointF(x, run[i].value));
        } else {
            // Lowest, highest, then last: the line must leave the slot at the value that really
            // holds afterwards.
            out.append(QPointF(x, lo));
            out.append(QPointF(x, hi));
            out.append(QPointF(x, run[j].value));
        }
        i = j + 1;
    }
    // Draws the last value on to the end. For 5 at 0 and 7 at 10, ending at 20, the points are
    // (0,5), (10,5), (10,7), (20,7). The max keeps the line from running backwards.
    out.append(QPointF(double(std::max(end, run.last().at)), out.last().y()));
    return out;
}

} // namespace

Stretch RangeStretch(HistoryRange range, const QDateTime &now, const QDateTime &firstCheck)
{
    switch (range) {
    case HistoryRange::Day:
        return {now.addDays(-1), now};
    case HistoryRange::Week:
        return {now.addDays(-7), now};
    case HistoryRange::Month:
        return {now.addMonths(-1), now};
    case HistoryRange::Year:
        return {now.addYears(-1), now};
    case HistoryRange::All:
        break;
    }
    // A first check at or after now, as when the clock was set back, would give an empty or
    // reversed stretch.
    if (!firstCheck.isValid() || firstCheck >= now)
        return {now.addDays(-1), now};
    return {firstCheck, now};
}

bool IsNumericReading(const WatchHistory &history, int reading)
{
    qsizetype numbers = 0, others = 0;
    for (const HistoryValue &v : history.values) {
        if (v.reading != reading)
            continue;
        if (v.number)
            ++numbers;
        else
            ++others;
    }
    // A tie counts as numeric: two numbers and two other texts are drawn. A reading without values
    // is not.
    return numbers > 0 && numbers >= others;
}

std::optional<HistoryValue> ValueAt(const WatchHistory &history, int reading, const QDateTime &when)
{
    // values are by time: the last one of the reading not after `when`.
    auto end =
        std::upper_bound(history.values.cbegin(), history.values.cend(), when,
                         [](const QDateTime &t, const HistoryValue &v) { return t < v.when; });
    while (end != history.values.cbegin()) {
        --end;
        if (end->reading == reading)
            return *end;
    }
    return std::nullopt;
}

ReadingPlot PlotReading(const WatchHistory &history, int reading, const QDateTime &from,
                        const QDateTime &to, int maxChanges)
{
    ReadingPlot plot;
    const qint64 start = from.toMSecsSinceEpoch(), stop = to.toMSecsSinceEpoch();
    // The last value holds up to the last check, when that is known and
    // earlier: after it nothing is known.
    qint64 end = stop;
    if (history.lastCheck.isValid())
        end = std::clamp(history.lastCheck.toMSecsSinceEpoch(), start, stop);

    // Infinities the wrong way round: if no number turns up, lo stays above hi and both become 0
    // below.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    QList<Step> run;
    const auto endRun = [&](qint64 at) {
        if (!run.isEmpty())
            plot.runs.append(stepPoints(run, at, start, stop, maxChanges, &plot.thinned));
        run.clear();
    };
    for (const HistoryValue &v : history.values) {
        if (v.reading != reading)
            continue;
        const qint64 at = v.when.toMSecsSinceEpoch();
        // Nothing later can matter, since the values are in order of time.
        if (at > stop)
            break;
        if (at >= start)
            ++plot.changes;
        // The line stops where a value without a number begins, leaving a gap until the next
        // number starts a new run.
        if (!v.number || !std::isfinite(*v.number)) {
            endRun(std::max(at, start));
            continue;
        }
        // The value in force when the stretch begins starts the line there.
        const qint64 x = std::max(at, start);
        // Values at the same x replace each other. With the stretch starting at 100, a 3 from 40
        // and a 5 from 100 both land on 100, and only the 5 stays.
        if (!run.isEmpty() && run.last().at == x)
            run.last().value = *v.number;
        else
            run.append({x, *v.number});
        lo = std::min(lo, *v.number);
        hi = std::max(hi, *v.number);
    }
    endRun(end);
    if (lo > hi)
        lo = hi = 0;
    plot.low = lo;
    plot.high = hi;

    // Each mark is an item of its own on the chart: past a few hundred they
    // cost more than they show, so one stands for each slot of time then.
    qsizetype alerts = 0;
    for (const HistoryEvent &e : history.events)
        alerts += e.kind == HistoryEvent::Alert;
    // With maxChanges at 2000 that is 200 slots; a markWidth of 0 means that each alert keeps its
    // own mark.
    const int markSlots = std::max(1, maxChanges / 10);
    const double markWidth = alerts > markSlots ? double(stop - start) / markSlots : 0;
    qint64 lastSlot = -1;
    for (const HistoryEvent &e : history.events) {
        // An event whose reading is -1 is marked on the chart of any reading.
        if (e.kind != HistoryEvent::Alert || (e.reading != reading && e.reading != -1))
            continue;
        const qint64 at = e.when.toMSecsSinceEpoch();
        if (at < start || at > stop)
            continue;
        if (markWidth > 0) {
            const qint64 slot = qint64((at - start) / markWidth);
            // The first alert in a slot stands for it. Comparing with just the last slot is enough
            // while the events are in order of time.
            if (slot == lastSlot)
                continue;
            lastSlot = slot;
        }
        const std::optional<HistoryValue> v = ValueAt(history, reading, e.when);
        // Where no number was in force the mark sits on the lowest value drawn, or at 0 when there
        // is none.
        const double y = v && v->number && std::isfinite(*v->number) ? *v->number : lo;
        plot.alerts.append(QPointF(double(at), y));
    }
    for (const HistorySpan &s : history.troubles) {
        const qint64 a = std::max(s.from.toMSecsSinceEpoch(), start);
        const qint64 b = std::min(s.to.toMSecsSinceEpoch(), stop);
        // A span outside the stretch ends before it begins once clipped. One that shrinks to a
        // single moment is kept.
        if (b < a || s.outcome == CheckOutcome::Read)
            continue;
        (s.outcome == CheckOutcome::SignedOut ? plot.signedOut : plot.unreadable).append({a, b});
    }
    return plot;
}

} // namespace kwillwatch
