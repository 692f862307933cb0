// The fault soak: the refresh timer drives the watch (its interval cut to a
// second), the stream changes at random and random faults hit it: server
// errors, slow and cut answers, pages without markers or in a changed
// markup, the renderer killed, the server away for a while, the session
// expired and signed in again through the login road, and with profiles a
// sign-in form at their pages' own address. It checks that every
// change on a healthy analysed page raises exactly one alert, that nothing
// else raises one, and that refreshing never stops. Last line:
//   refreshes=<n> changes=<n> alerts=<n> missed=<n> duplicates=<n> false_alerts=<n>
//   renderer_kills=<n> stalls=<n> rss_growth_mb=<x> notices=<n>
// With profiles, that line goes on with
//   profile_checks=<n> profile_alerts=<n> profile_missed=<n>
//   profile_duplicates=<n> profile_false_alerts=<n>
// where a profile's expected alert is a value read on its page that differs
// from the one it read before (a rise for "up", never the quiet "0").
#include "faultsoak.h"

#include "notifier/frmmain.h"
#include "notifier/profiles/readings.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/windowtimer.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>

using namespace kwillwatch;

namespace {

// Longer than a slow answer and the page's own load after it, or each tick
// would cut the slow load short and the next one again. With profiles, a new
// renderer for each check shares the processor with the window's page: on two
// busy cores its slow loads took more than 4 s.
constexpr int IntervalMs = 4000;
constexpr int IntervalWithProfilesMs = 6000;

enum class Fault
{
    None,
    Error500,
    Slow,
    Close,
    NoMarkers,
    Markup,
    Kill,
    Away,
    SignedOut,
    SignInHere // the profiles' pages show a sign-in form at their own address
};

Fault pickFault(QRandomGenerator *rng)
{
    const int dice = int(rng->bounded(100));
    if (dice < 55)
        return Fault::None;
    static const Fault others[] = {Fault::Error500,  Fault::Slow,      Fault::Close,
                                   Fault::NoMarkers, Fault::Markup,    Fault::Kill,
                                   Fault::Away,      Fault::SignedOut, Fault::SignInHere};
    return others[(dice - 55) % std::size(others)];
}

const char *faultNames(Fault fault)
{
    static const char *names[] = {"none",   "500",  "slow", "close",     "nomarkers",
                                  "markup", "kill", "away", "signedout", "signinhere"};
    return names[int(fault)];
}

QString hhmm(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// The profiles watched beside the stream, in turn of four kinds: the inbox's
// title number and its badge (both gone when nothing is unread: absence
// reads 0), its unread rows (each with an id of its own message) and the
// order's status.
QList<WatchProfile> soakProfiles(const SimulatorProcess &sim, int n)
{
    QList<WatchProfile> list;
    for (int i = 0; i < n; ++i) {
        WatchProfile p;
        Reading r;
        switch (i % 4) {
        case 0:
            p.name = QStringLiteral("Unread %1").arg(i);
            p.address = sim.inboxUrl().toString() + QStringLiteral("?t%1").arg(i);
            r = {QStringLiteral("Unread"),
                 ReadingKind::Title,
                 QStringLiteral("\\((\\d+)\\)"),
                 {},
                 AlertRule::Up,
                 {QStringLiteral("0")},
                 AbsentValue::Zero,
                 0,
                 {}};
            p.anchor = QStringLiteral("table.mail");
            break;
        case 1:
            p.name = QStringLiteral("Badge %1").arg(i);
            p.address = sim.inboxUrl().toString() + QStringLiteral("?b%1").arg(i);
            r.label = QStringLiteral("Badge");
            r.kind = ReadingKind::Text;
            r.expression = QStringLiteral("#unread");
            r.alert = AlertRule::Up;
            r.absent = AbsentValue::Zero;
            p.anchor = QStringLiteral("table.mail");
            break;
        case 2:
            p.name = QStringLiteral("Rows %1").arg(i);
            p.address = sim.inboxUrl().toString() + QStringLiteral("?r%1").arg(i);
            r.label = QStringLiteral("Rows");
            r.kind = ReadingKind::Count;
            r.expression = QStringLiteral("tr.unread");
            break;
        default:
            p.name = QStringLiteral("Order %1").arg(i);
            p.address = sim.orderUrl().toString() + QStringLiteral("?o%1").arg(i);
            r.label = QStringLiteral("Status");
            r.kind = ReadingKind::Text;
            r.expression = QStringLiteral("#status");
            break;
        }
        p.interval = 1;
        p.wait = 2;
        p.readings = {r};
        list << p;
    }
    return list;
}

// Whether a profile's new value should alert after the one it read before.
bool shouldAlert(const Reading &r, const std::optional<QString> &before, const QString &now)
{
    if (!before || *before == now || r.quiet.contains(now))
        return false;
    if (r.alert == AlertRule::Up)
        return ReadNumber(now).value_or(-1) > ReadNumber(*before).value_or(0);
    return true;
}

} // namespace

int runFaultSoak(int total, double (*residentMb)(), int profileCount)
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    if (!sim.isReady()) {
        std::fprintf(stderr, "soak: simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    int minutes = 8 * 60, count = 1;
    auto applyContent = [&] {
        return sim.control({{"time", hhmm(minutes)},
                            {"count", QString::number(count)},
                            {"marker", "Stream"},
                            {"slow", "2"}});
    };
    applyContent();
    QNetworkAccessManager network;
    TfrmMain form(StreamConfig(sim), &network);
    StreamWatcher *watcher = form.streamWatcher();
    watcher->setSourceTimeout(5000);

    int analysed = 0, alerts = 0, notices = 0, refreshes = 0, loads = 0;
    // What had happened when the latest refresh started: a step counts only
    // what its own refresh brought.
    int analysedAtRefresh = 0, alertsAtRefresh = 0, loadsAtRefresh = 0;
    QElapsedTimer sinceRefresh;
    qint64 longestGap = 0;
    QObject::connect(watcher, &StreamWatcher::pageAnalysed, [&] { ++analysed; });
    QObject::connect(watcher, &StreamWatcher::alert, [&] { ++alerts; });
    QObject::connect(watcher, &StreamWatcher::notice, [&](const QString &text) {
        ++notices;
        std::fprintf(stderr, "soak: notice: %s\n", qPrintable(text));
    });
    QObject::connect(watcher, &StreamWatcher::refreshStarted, [&] {
        ++refreshes;
        analysedAtRefresh = analysed;
        alertsAtRefresh = alerts;
        loadsAtRefresh = loads;
        if (sinceRefresh.isValid())
            longestGap = qMax(longestGap, sinceRefresh.elapsed());
        sinceRefresh.start();
    });
    form.show();
    if (!QTest::qWaitFor([&] { return analysed >= 1; }, 60000)) {
        std::fprintf(stderr, "soak: the stream page never came\n");
        return 1;
    }
    QObject::connect(watcher->browser(), &Browser::loadEnd, [&] { ++loads; });
    const int intervalMs = profileCount > 0 ? IntervalWithProfilesMs : IntervalMs;
    const int stallMs = intervalMs + 30000;
    watcher->refreshTimer()->changeInterval(intervalMs);

    // The profiles: each checked about once a step, one after another.
    ProfileWatcher *profiles = form.profileWatcher();
    int profileChecks = 0, profileAlerts = 0, profileMissed = 0, profileDuplicates = 0,
        profileFalse = 0;
    QHash<QString, std::optional<QString>> seen; // the value each profile read last
    QHash<QString, int> alertsInCheck;
    QObject::connect(profiles, &ProfileWatcher::alert, [&](const Alert &alert) {
        ++profileAlerts;
        ++alertsInCheck[alert.watch];
    });
    QObject::connect(profiles, &ProfileWatcher::notice, [&](const Notice &notice) {
        ++notices;
        std::fprintf(stderr, "soak: notice: %s\n", qPrintable(notice.text));
    });
    QObject::connect(profiles, &ProfileWatcher::checked, [&](const QString &name) {
        ++profileChecks;
        const ProfileState *state = profiles->state(name);
        const int raised = alertsInCheck.take(name);
        const std::optional<QString> now =
            state && state->lastCheck().isValid() ? state->values().value(0) : std::nullopt;
        // Only a check that read the page counts; values survive the episodes
        // of not reading, so the first value after one compares with the
        // last before it.
        if (!state || state->status() != ProfileStatus::Ok || !now) {
            if (raised > 0 && (!state || state->status() != ProfileStatus::Ok)) {
                profileFalse += raised;
                std::fprintf(stderr, "soak: profile %s: alert while unread\n", qPrintable(name));
            }
            return;
        }
        const bool expect = shouldAlert(state->profile().readings.first(), seen.value(name), *now);
        if (expect && raised == 0) {
            ++profileMissed;
            std::fprintf(stderr, "soak: profile %s: change to %s missed\n", qPrintable(name),
                         qPrintable(*now));
        } else if (expect) {
            profileDuplicates += raised - 1;
        } else if (raised > 0) {
            profileFalse += raised;
            std::fprintf(stderr, "soak: profile %s: alert without a change (%s)\n",
                         qPrintable(name), qPrintable(*now));
        }
        seen[name] = now;
    });
    int unread = 3;
    QString order = QStringLiteral("Packed");
    if (profileCount > 0) {
        sim.control({{"unread", QString::number(unread)}, {"order", order}});
        // Each profile in its turn, about one check a step whatever their number.
        profiles->setMinuteMs(intervalMs * qMax(1, profileCount));
        profiles->setFirstCheckDelay(0);
        profiles->setProfiles(soakProfiles(sim, profileCount));
    }

    // KW_SOAK_VERBOSE=1: a step that waits in vain shows what the simulator saw.
    const bool verbose = qEnvironmentVariableIntValue("KW_SOAK_VERBOSE") != 0;
    QElapsedTimer soakClock;
    soakClock.start();
    if (verbose) {
        static qsizetype seenLog = 0;
        auto trace = [&sim, &soakClock](const char *what) {
            const QByteArray log = sim.log();
            std::fprintf(stderr, "%ssoak: %lld ms %s\n", log.mid(seenLog).constData(),
                         qlonglong(soakClock.elapsed()), what);
            seenLog = log.size();
        };
        QWebEngineView *view = watcher->browser()->view();
        QObject::connect(view, &QWebEngineView::loadStarted, [=] {
            trace(qPrintable(QStringLiteral("window load started: ") + view->url().toString()));
        });
        QObject::connect(
            view->page(), &QWebEnginePage::renderProcessTerminated,
            [=](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                trace(qPrintable(
                    QStringLiteral("window renderer ended: %1 %2").arg(int(status)).arg(code)));
            });
        QObject::connect(view, &QWebEngineView::loadFinished,
                         [=](bool ok) { trace(ok ? "window load ok" : "window load failed"); });
        QObject::connect(view->page(), &QWebEnginePage::lifecycleStateChanged,
                         [=] { trace("window lifecycle changed"); });
        QObject::connect(watcher, &StreamWatcher::refreshStarted, [=] { trace("refresh"); });
        QObject::connect(watcher, &StreamWatcher::alert,
                         [=](const QString &title, const QString &line) {
                             trace(qPrintable(QStringLiteral("alert: ") + title + u' ' + line));
                         });
        QObject::connect(watcher, &StreamWatcher::pageAnalysed, [=] {
            trace(qPrintable(QStringLiteral("analysed: ") + watcher->lastTime() + u' ' +
                             watcher->lastNotif()));
        });
        QObject::connect(profiles, &ProfileWatcher::checked, [=] { trace("profile checked"); });
    }
    auto *rng = QRandomGenerator::global();
    QString lastTime = hhmm(minutes), lastNotif = QString::number(count);
    int changes = 0, missed = 0, duplicates = 0, falseAlerts = 0, kills = 0, stalls = 0;
    int awaySteps = 0;
    double rssAt50 = 0;
    const QString login = QStringLiteral("https://") + sim.serviceHost() + QStringLiteral("/login");

    for (int step = 1; step <= total; ++step) {
        // The content: at most one change a step, as a person posts.
        const int dice = int(rng->bounded(10));
        if (dice < 4) {
            minutes = (minutes + 1 + int(rng->bounded(30))) % (24 * 60);
            ++changes;
        } else if (dice < 7) {
            count = count == 0 || rng->bounded(4) ? count + 1 + int(rng->bounded(3)) : 0;
            ++changes;
        }
        if (profileCount > 0) {
            // The profiles' pages change too, now and then.
            const int pageDice = int(rng->bounded(10));
            if (pageDice < 3)
                unread = rng->bounded(4) ? unread + 1 + int(rng->bounded(3)) : 0;
            else if (pageDice < 4)
                unread = qMax(0, unread - 1);
            else if (pageDice < 6)
                order = QStringLiteral("Status %1").arg(rng->bounded(1000));
            sim.control({{"unread", QString::number(unread)}, {"order", order}});
        }
        Fault fault = awaySteps > 0 ? Fault::Away : pickFault(rng);
        if (fault == Fault::Away && awaySteps == 0) {
            awaySteps = 1 + int(rng->bounded(3));
            sim.stop();
        }
        if (fault != Fault::Away) {
            applyContent();
            if (profileCount > 0)
                sim.control({{"unread", QString::number(unread)}, {"order", order}});
            static const char *names[] = {"none",   "500",  "slow", "close",     "nomarkers",
                                          "markup", "none", "none", "signedout", "none"};
            sim.control({{"fault", names[int(fault)]}});
            if (profileCount > 0)
                sim.control({{"pagefault", fault == Fault::SignInHere ? "signinhere" : "same"}});
        }

        const qsizetype logAtStep = verbose ? sim.log().size() : 0;
        QElapsedTimer stepClock;
        stepClock.start();
        auto wait = [&](const std::function<bool()> &done, int ms, const char *what) {
            if (QTest::qWaitFor(done, ms))
                return;
            std::fprintf(stderr, "soak: step %d (%s): no %s\n", step, faultNames(fault), what);
            if (verbose)
                std::fprintf(stderr, "soak: %lld ms into the step; the simulator since:\n%s\n",
                             qlonglong(stepClock.elapsed()), sim.log().mid(logAtStep).constData());
        };
        const int refreshesBefore = refreshes;
        const int alertsBeforeTick = alerts;
        // The next tick of the refresh timer.
        if (!QTest::qWaitFor([&] { return refreshes > refreshesBefore; }, stallMs)) {
            ++stalls;
            std::fprintf(stderr, "soak: step %d: no refresh for %d ms\n", step, stallMs);
            watcher->RefreshStream();
        }
        const int alertsBefore = alertsAtRefresh, analysedBefore = analysedAtRefresh;
        const int loadsBefore = loadsAtRefresh;
        wait([&] { return loads > loadsBefore; }, 20000, "load end");
        if (fault == Fault::Kill) {
            const qint64 pid = watcher->browser()->view()->page()->renderProcessPid();
            if (pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0)
                ++kills;
        }
        if (fault == Fault::SignedOut) {
            // The stream went to the login page; sign in again as a person would.
            wait([&] { return watcher->browser()->url().startsWith(login); }, 10000, "login page");
            watcher->browser()->loadUrl(login + QStringLiteral("/submit"));
        }
        const bool healthy = fault == Fault::None || fault == Fault::Slow || fault == Fault::Kill ||
                             fault == Fault::SignedOut || fault == Fault::SignInHere;
        if (healthy) {
            // Analysed once the page (or the reloaded or signed-in one) is back.
            wait([&] { return analysed > analysedBefore && watcher->analysesPending() == 0; },
                 30000, "analysis");
        } else {
            wait([&] { return watcher->analysesPending() == 0; }, 10000, "end of analyses");
        }
        QTest::qWait(50);
        if (fault == Fault::Away && --awaySteps == 0)
            sim.restart();

        // A load between the change and the refresh (the renderer brought
        // back after a crash) tells the change early: once is what counts.
        const int raised = alerts - alertsBefore;
        const int early = alertsAtRefresh - alertsBeforeTick;
        bool expect = false;
        if (healthy && analysed > analysedBefore) {
            const QString time = hhmm(minutes), notif = QString::number(count);
            if (time != lastTime) {
                expect = true;
                lastTime = time;
            } else if (notif != lastNotif) {
                expect = notif != QLatin1String("0");
                lastNotif = notif;
            }
        }
        if (expect && raised + early == 0) {
            ++missed;
            std::fprintf(stderr, "soak: step %d (%s): change missed\n", step, faultNames(fault));
        }
        if (expect && early > 0)
            std::fprintf(stderr, "soak: step %d (%s): change told before its refresh\n", step,
                         faultNames(fault));
        if (expect)
            duplicates += qMax(0, raised + early - 1);
        else if (raised > 0) {
            falseAlerts += raised;
            std::fprintf(stderr, "soak: step %d (%s): alert without a change\n", step,
                         faultNames(fault));
        }
        form.ClearAlert();
        if (step == 50)
            rssAt50 = residentMb();
        if (step % 50 == 0)
            std::fprintf(stderr, "soak: %d steps, rss %.1f MB, longest gap %lld ms\n", step,
                         residentMb(), qlonglong(longestGap));
    }
    if (longestGap > stallMs)
        ++stalls;
    const double growth = total >= 50 ? residentMb() - rssAt50 : 0;
    std::printf("refreshes=%d changes=%d alerts=%d missed=%d duplicates=%d false_alerts=%d "
                "renderer_kills=%d stalls=%d rss_growth_mb=%.1f notices=%d",
                refreshes, changes, alerts, missed, duplicates, falseAlerts, kills, stalls, growth,
                notices);
    if (profileCount > 0)
        std::printf(" profile_checks=%d profile_alerts=%d profile_missed=%d "
                    "profile_duplicates=%d profile_false_alerts=%d",
                    profileChecks, profileAlerts, profileMissed, profileDuplicates, profileFalse);
    std::printf("\n");
    return missed || duplicates || falseAlerts || stalls || profileMissed || profileDuplicates ||
                   profileFalse
               ? 1
               : 0;
}
