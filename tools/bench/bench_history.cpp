// The history of one watch over a year of one-minute checks: 525600 checks,
// a value change every hour (8760) with its alert, a check in 997 that cannot
// read the page. Everything goes through the store's own write path (the
// queue and the writing thread). Prints what it measured, then, last:
//   checks=<n> changes=<n> write_per_s=<n> db_mb=<x> open_ms=<n> open_mb=<x>
// write_per_s: checks written per second, until the last is committed;
// db_mb: the file (with its log, if any) once the store has closed it;
// open_ms, open_mb: the time and the resident memory (MiB) that opening the
// History window on the watch takes (read, shown and painted on its first
// range), while it is open. Before it, "opened:" says the same of the whole
// year (and the points its line is drawn with), "exported:" the time the
// year's CSV export takes and its size.

#include "notifier/history/historycsv.h"
#include "notifier/history/historyreader.h"
#include "notifier/history/historysource.h"
#include "notifier/history/historystore.h"
#include "notifier/history/historywindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <memory>

using namespace kwillwatch;

namespace {

constexpr int Checks = 525600;
constexpr int ChecksPerChange = 60;
const QString Watch = QStringLiteral("p1");

double RssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double FileMb(const QString &path)
{
    qint64 bytes = 0;
    for (const char *part : {"", "-wal"})
        bytes += QFileInfo(path + QLatin1String(part)).size();
    return double(bytes) / (1024.0 * 1024.0);
}

struct Opening
{
    qint64 ms = 0;
    double mb = 0;
};

// Opening the History window on the watch over the whole year: for now the
// read the window starts with; what it then builds belongs in here too.
void Paint(QWidget *window)
{
    // Each round may post the next step of the layout.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    window->grab();
}

// The History window on the year, as the list opens it (on its first range),
// shown and painted; then on the whole year.
Opening OpenHistory(const QString &path, const QDateTime &from, const QDateTime &to)
{
    Q_UNUSED(from);
    Q_UNUSED(to);
    // A window on nothing first: what the framework sets up once for the
    // whole process (fonts, style, the chart's scene) is no cost of a history.
    {
        const HistorySource none{
            [](const QString &, const QDateTime &, const QDateTime &) { return WatchHistory{}; },
            [] { return QList<HistoryWatch>{}; },
            {}};
        HistoryWindow blank(none, QStringLiteral("none"));
        blank.show();
        Paint(&blank);
    }
    QCoreApplication::processEvents();
    // What the writing freed goes back first, so that it is not counted as
    // room the opening found.
    malloc_trim(0);
    const double before = RssMb();
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<HistoryWindow>(ReaderSource(path), Watch);
    window->show();
    Paint(window.get());
    Opening o;
    o.ms = timer.elapsed();
    o.mb = RssMb() - before;
    timer.restart();
    window->setRange(HistoryRange::All);
    Paint(window.get());
    const qint64 allMs = timer.elapsed();
    // The points the year's line is drawn with, once thinned.
    qsizetype points = 0;
    for (QAbstractSeries *s : window->chart()->series())
        if (auto *line = qobject_cast<QLineSeries *>(s);
            line && s->objectName() == QLatin1String("values"))
            points += line->count();
    std::printf("opened: all_ms=%lld all_mb=%.1f points_all=%lld\n", static_cast<long long>(allMs),
                RssMb() - before, static_cast<long long>(points));
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    // The window is drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KW_BENCH_KEEP"));
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const QDateTime end = QDateTime::currentDateTimeUtc();
    const QDateTime start = end.addSecs(-qint64(Checks) * 60);

    int changes = 0;
    qint64 writeMs = 0;
    {
        HistoryStore store(path);
        QObject::connect(&store, &HistoryStore::fault, [](HistoryFault, const QString &text) {
            std::fprintf(stderr, "fault: %s\n", qPrintable(text));
        });
        store.setRetentionDays(0); // the first check is a year old to the minute
        store.open();
        store.recordWatch({Watch, QStringLiteral("Shop"), {QStringLiteral("Price")}});
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Checks; ++i) {
            const QDateTime when = start.addSecs(qint64(i) * 60);
            if (i % 997 == 996 && i % ChecksPerChange != 0) {
                store.recordCheck(Watch, when, CheckOutcome::CannotRead);
                continue;
            }
            const int hour = i / ChecksPerChange;
            store.recordCheck(Watch, when, CheckOutcome::Read,
                              {QStringLiteral("%1.%2 €").arg(40 + hour % 23).arg(hour % 100)});
            if (i % ChecksPerChange == 0) {
                ++changes;
                if (i > 0)
                    store.recordEvent(Watch, {when, HistoryEvent::Alert, 0,
                                              QStringLiteral("Price: %1").arg(hour)});
            }
        }
        store.flush();
        writeMs = qMax<qint64>(1, timer.elapsed());
    }
    const double dbMb = FileMb(path);
    const Opening opening = OpenHistory(path, start, end);
    {
        // The year as the window's Export writes it.
        HistoryReader reader(path);
        QSaveFile csv(dir.filePath(QStringLiteral("history.csv")));
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (csv.open(QIODevice::WriteOnly) && ExportCsv(reader, Watch, &csv, &error) &&
            csv.commit())
            std::printf("exported: csv_ms=%lld csv_mb=%.1f\n",
                        static_cast<long long>(timer.elapsed()),
                        double(QFileInfo(csv.fileName()).size()) / (1024.0 * 1024.0));
        else
            std::fprintf(stderr, "export: %s\n",
                         qPrintable(error.isEmpty() ? csv.errorString() : error));
    }
    std::printf("write_s=%.2f\n", double(writeMs) / 1000.0);
    std::printf("checks=%d changes=%d write_per_s=%lld db_mb=%.1f open_ms=%lld open_mb=%.1f\n",
                Checks, changes, static_cast<long long>(qint64(Checks) * 1000 / writeMs), dbMb,
                static_cast<long long>(opening.ms), opening.mb);
    return 0;
}
