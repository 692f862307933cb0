// The History window on a year of one-minute checks of one watch, kept in
// memory: how long it takes to open (built, shown and painted) on its first
// range and on "all", and how much memory it adds while open. The history
// is made up: a count that changes once an hour, an alert at every other
// change, a stretch of ten unreadable minutes every three days. Its last
// line reads
//   changes=<n> open_ms=<n> all_ms=<n> open_mb=<x> all_mb=<x> first_mb=<x> points_all=<n>
// where each time is the median of several openings, open_mb and all_mb the
// resident set's growth while a window is open (the second one), and
// first_mb that of the first window, with what the process sets up once.

#include "notifier/history/historyplot.h"
#include "notifier/history/historysource.h"
#include "notifier/history/historywindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace kwillwatch;

namespace {

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

WatchHistory year(const QDateTime &now)
{
    WatchHistory h;
    h.watch = {QStringLiteral("bench"), QStringLiteral("Inbox"), {QStringLiteral("Unread")}};
    const QDateTime start = now.addDays(-365);
    constexpr int Checks = 525600, Hour = 60;
    h.values.reserve(Checks / Hour);
    int value = 10;
    for (int minute = 0; minute < Checks; minute += Hour) {
        value = std::max(0, value + ((minute / Hour) % 7 < 4 ? 1 : -1) * (1 + minute % 3));
        const QDateTime at = start.addSecs(qint64(minute) * 60);
        h.values.append({at, 0, QString::number(value), double(value)});
        if ((minute / Hour) % 2 == 0)
            h.events.append({at, HistoryEvent::Alert, 0, QStringLiteral("Unread: %1").arg(value)});
        if ((minute / Hour) % 72 == 30)
            h.troubles.append({at.addSecs(600), at.addSecs(1200), CheckOutcome::CannotRead});
    }
    h.firstCheck = start;
    h.lastCheck = now;
    return h;
}

// What falls in the stretch, with the value in force before it.
WatchHistory slice(const WatchHistory &whole, const QDateTime &from, const QDateTime &to)
{
    WatchHistory h;
    h.watch = whole.watch;
    h.from = from;
    h.to = to;
    h.firstCheck = whole.firstCheck;
    h.lastCheck = whole.lastCheck;
    const auto first =
        std::lower_bound(whole.values.cbegin(), whole.values.cend(), from,
                         [](const HistoryValue &v, const QDateTime &t) { return v.when < t; });
    if (first != whole.values.cbegin())
        h.values.append(*(first - 1));
    for (auto it = first; it != whole.values.cend() && it->when <= to; ++it)
        h.values.append(*it);
    for (const HistoryEvent &e : whole.events)
        if (e.when >= from && e.when <= to)
            h.events.append(e);
    for (const HistorySpan &s : whole.troubles)
        if (s.to >= from && s.from <= to)
            h.troubles.append(s);
    return h;
}

// Laid out and painted: the chart lays itself out on posted events.
void paint(QWidget *window)
{
    // Each round may post the next step of the layout.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    window->grab();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // In UTC, as the store hands its times over.
    const WatchHistory whole = year(QDateTime::currentDateTimeUtc());
    const HistorySource source{[&whole](const QString &, const QDateTime &from,
                                        const QDateTime &to) { return slice(whole, from, to); },
                               [&whole] { return QList<HistoryWatch>{whole.watch}; },
                               {}};

    constexpr int Runs = 5;
    std::vector<double> openMs, allMs;
    double openMb = 0, allMb = 0, firstMb = 0;
    qsizetype pointsAll = 0;
    for (int run = 0; run < Runs; ++run) {
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        auto *window = new HistoryWindow(source, QStringLiteral("bench"));
        window->show();
        paint(window);
        openMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        const double opened = residentMb();

        timer.restart();
        window->setRange(HistoryRange::All);
        paint(window);
        allMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (run == 0) {
            firstMb = residentMb() - before;
        } else if (run == 1) {
            // Past what the first window of any kind sets up once for the
            // whole process (fonts, styles, the chart's scene types).
            openMb = opened - before;
            allMb = residentMb() - before;
            for (QAbstractSeries *s : window->chart()->series())
                if (auto *line = qobject_cast<QLineSeries *>(s);
                    line && s->objectName() == QLatin1String("values"))
                    pointsAll += line->count();
        }
        delete window;
        QCoreApplication::processEvents();
    }
    std::printf("range=week open_ms=%.1f\n", median(openMs));
    std::printf("range=all open_ms=%.1f\n", median(allMs));
    std::printf("changes=%lld open_ms=%.1f all_ms=%.1f open_mb=%.1f all_mb=%.1f first_mb=%.1f "
                "points_all=%lld\n",
                qlonglong(whole.values.size()), median(openMs), median(allMs), openMb, allMb,
                firstMb, qlonglong(pointsAll));
    return 0;
}
