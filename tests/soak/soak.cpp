// Refreshes one notifier window many times against the simulator while the
// stream changes at random, and checks that every change raises exactly one
// alert and that memory stays flat. Prints one summary line at the end:
//   refreshes=<n> changes=<n> alerts=<n> missed=<n> duplicates=<n> rss_growth_mb=<x>
// rss_growth_mb: resident memory of this process and its browser processes,
// from refresh 50 to the last.
#include "faultsoak.h"
#include "gui/application.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/startup.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace kwillwatch;

namespace {

// Walks the process tree depth first: pid itself, then the children of each of its threads. Linux
// lists children under the thread that created them, so every entry in task has to be read, not
// just the main thread's. A process that ends during the walk adds no children, because its
// directory is empty or its file fails to open.
QList<qint64> processTree(qint64 pid)
{
    QList<qint64> all{pid};
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                all += processTree(child.trimmed().toLongLong());
    }
    return all;
}

// Adds up the resident size of the whole tree in MB. Pages shared between processes count once for
// each of them, so the figure suits comparing two moments rather than stating real use.
double residentMb()
{
    double kb = 0;
    for (qint64 pid : processTree(getpid())) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // A line such as "VmRSS:   20480 kB" loses its six-character label, is trimmed and split,
        // and gives 20480.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                kb += line.mid(6).trimmed().split(' ').first().toDouble();
    }
    return kb / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    PrepareBrowserEngine();
    kw::Application app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool faults = args.removeAll(QStringLiteral("--faults")) > 0;
    int profiles = 0;
    // Both the option and its value are removed, so that the first argument left is the step
    // count: "--profiles 5 200" gives 5 profiles and 200 steps. With the value missing, profiles
    // is 0 and only the option itself is removed.
    if (const qsizetype at = args.indexOf(QStringLiteral("--profiles")); at >= 0) {
        profiles = qBound(0, args.value(at + 1).toInt(), 12);
        args.remove(at, qMin<qsizetype>(2, args.size() - at));
    }
    const int total = !args.isEmpty() ? args.first().toInt() : faults ? 300 : 500;
    if (faults)
        return runFaultSoak(total, residentMb, profiles);

    IsolatedEnvironment env;
    SimulatorProcess sim;
    if (!sim.isReady()) {
        std::fprintf(stderr, "soak: simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    // This starting state must match minutes and count below, which track what the simulator
    // shows.
    sim.control({{"time", "08:00"}, {"count", "1"}, {"marker", "Stream"}});
    QNetworkAccessManager network;
    TfrmMain form(StreamConfig(sim), &network);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    QSignalSpy balloons(form.desktopIntegration()->trayIcon(), &TrayIcon::balloonShown);
    form.show();
    if (!QTest::qWaitFor([&] { return analysed.count() >= 1; }, 60000)) {
        std::fprintf(stderr, "soak: the stream page never came\n");
        return 1;
    }

    auto *rng = QRandomGenerator::global();
    int minutes = 8 * 60, count = 1, changes = 0, missed = 0, duplicates = 0, failures = 0;
    double rssAt50 = 0;
    for (int i = 1; i <= total; ++i) {
        // One change at a time, so each refresh expects one alert or none.
        bool expectAlert = false;
        // Of ten equally likely values, 0 to 3 move the time, 4 to 6 change the count, and 7 to 9
        // leave the stream alone.
        const int dice = int(rng->bounded(10));
        if (dice < 4) {
            // The step is 1 to 30 minutes, so the time always differs from the last one. It wraps
            // at midnight: 23:50 plus 20 minutes is 1450 % 1440 = 10, sent as 00:10.
            minutes = (minutes + 1 + int(rng->bounded(30))) % (24 * 60);
            sim.control({{"time", QStringLiteral("%1:%2")
                                      .arg(minutes / 60, 2, 10, QChar(u'0'))
                                      .arg(minutes % 60, 2, 10, QChar(u'0'))}});
            expectAlert = true;
        } else if (dice < 7) {
            // From zero the count always rises. Otherwise it rises by 1 to 3 three times in four
            // and drops to zero once in four; a drop to zero must raise no alert.
            count = count == 0 || rng->bounded(4) ? count + 1 + int(rng->bounded(3)) : 0;
            sim.control({{"count", QString::number(count)}});
            expectAlert = count != 0;
        }
        changes += expectAlert;
        const int seenBefore = balloons.count();
        const int analysedBefore = analysed.count();
        form.streamWatcher()->RefreshStream();
        // Waiting for a new analysis alone is not enough: a balloon from one still pending would
        // be counted against the next step.
        if (!QTest::qWaitFor(
                [&] {
                    return analysed.count() > analysedBefore &&
                           form.streamWatcher()->analysesPending() == 0;
                },
                30000))
            ++failures;
        const int raised = balloons.count() - seenBefore;
        if (expectAlert && raised == 0)
            ++missed;
        // Three balloons for one change count as two duplicates; one balloon without a change
        // counts as one.
        duplicates += expectAlert ? qMax(0, raised - 1) : raised;
        form.ClearAlert();
        if (i == 50)
            rssAt50 = residentMb();
        if (i % 50 == 0)
            std::fprintf(stderr, "soak: %d refreshes, rss %.1f MB\n", i, residentMb());
    }
    // Runs shorter than 50 steps never take the baseline, so they report 0.
    const double growth = total >= 50 ? residentMb() - rssAt50 : 0;
    if (failures)
        std::fprintf(stderr, "soak: %d refreshes were never analysed\n", failures);
    std::printf("refreshes=%d changes=%d alerts=%lld missed=%d duplicates=%d rss_growth_mb=%.1f\n",
                total, changes, qlonglong(balloons.count()), missed, duplicates, growth);
    return missed || duplicates || failures ? 1 : 0;
}
