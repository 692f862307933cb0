/*
 * Runs the main window against a simulator and then reads the history database to see what the
 * window recorded. An outdated check, a retention setting and one profile are put on disk first,
 * since the window picks them up when it starts. Changing the simulator's unread count between two
 * rounds of checks produces one alert, and the stored values, events and stream checks are
 * compared with that sequence.
 */
#include "notifier/frmmain.h"
#include "notifier/history/historyreader.h"
#include "notifier/history/historystore.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace kwillwatch;

namespace {
// Milliseconds; an upper limit for waits that end as soon as their condition holds.
constexpr int LoadTimeout = 30000;
} // namespace

// The history hears every watch: the stream's checks, a profile's checks,
// values and alerts under the profile's id, and the settings file's
// retention prunes it at the start.
class TestHistoryListener : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheStreamAndAProfile();

private:
    QNetworkAccessManager network;
};

void TestHistoryListener::keepsTheStreamAndAProfile()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.setUnread(3));
    const QString folder = env.configHome() + QStringLiteral("/Tavrel/Tavrel Kwill");
    QVERIFY(QDir().mkpath(folder));
    // The database lies beside the settings file, so the store filled here and the window's own
    // history are the same file.
    const QString history = folder + QStringLiteral("/history.sqlite");
    {
        // Kept from long ago: older than the retention the settings name.
        HistoryStore old(history);
        // At 40 days old the entry exceeds the 30 days set below. The enclosing block destroys
        // this store before the window opens the same file.
        old.recordCheck(QString(StreamHistoryId), QDateTime::currentDateTime().addDays(-40),
                        CheckOutcome::Read, {QStringLiteral("old")});
    }
    QFile ini(folder + QStringLiteral("/Kwillwatch.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[History]\nDays=30\n");
    // Closing writes the buffered text out, so the window finds the whole setting when it is
    // constructed.
    ini.close();
    const QJsonObject reading{
        {"label", "Unread"}, {"kind", "title"}, {"expression", "\\((\\d+)\\)"}};
    // The fixed id is what the history is queried by later; the name is stored as a label beside
    // it.
    const QJsonObject inbox{{"name", "Inbox"},
                            {"id", "inbox-1"},
                            {"address", sim.inboxUrl().toString()},
                            {"wait", 0},
                            {"readings", QJsonArray{reading}}};
    QFile profiles(folder + QStringLiteral("/profiles.json"));
    QVERIFY(profiles.open(QIODevice::WriteOnly));
    profiles.write(
        QJsonDocument(QJsonObject{{"format", 1}, {"profiles", QJsonArray{inbox}}}).toJson());
    profiles.close();

    Config config;
    config.serviceHost = sim.serviceHost();
    config.accountsHost = config.serviceHost;
    config.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    config.updateServerHost = sim.updateHost();
    config.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    TfrmMain form(config, &network);
    QSignalSpy checks(form.profileWatcher(), &ProfileWatcher::checked);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    form.show();
    // Both watches must have finished a first round before the count changes, otherwise 3 might
    // never be recorded.
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 1 && analysed.count() >= 1, LoadTimeout);
    QVERIFY(sim.setUnread(5));
    const int before = checks.count();
    form.RefreshAll();
    QTRY_VERIFY_WITH_TIMEOUT(checks.count() > before, LoadTimeout);

    HistoryReader reader(history);
    // Reads the database again on every call, so a waiting comparison notices rows that the window
    // adds meanwhile.
    const auto values = [&](const QString &id) {
        QStringList texts;
        for (const HistoryValue &v : reader.read(id).values)
            texts << v.text;
        return texts;
    };
    // The order counts: 3 from the first check, then 5 from the refresh.
    QTRY_COMPARE_WITH_TIMEOUT(values(QStringLiteral("inbox-1")),
                              (QStringList{QStringLiteral("3"), QStringLiteral("5")}), LoadTimeout);
    // Two values but a single event, because the first check has nothing to be compared with and
    // raises no alert.
    QTRY_COMPARE_WITH_TIMEOUT(reader.read(QStringLiteral("inbox-1")).events.size(), 1, LoadTimeout);
    const WatchHistory inboxHistory = reader.read(QStringLiteral("inbox-1"));
    QCOMPARE(inboxHistory.watch.name, QStringLiteral("Inbox"));
    QCOMPARE(inboxHistory.watch.labels, QStringList{QStringLiteral("Unread")});
    QCOMPARE(inboxHistory.values.last().number, 5.0);
    const HistoryEvent alert = inboxHistory.events.first();
    QCOMPARE(alert.kind, HistoryEvent::Alert);
    // An index into the profile's readings, so 0 is "Unread".
    QCOMPARE(alert.reading, 0);
    QCOMPARE(alert.text, QStringLiteral("Unread: 5"));
    QVERIFY(inboxHistory.troubles.isEmpty());

    // The stream's checks are there; the one of 40 days ago was pruned.
    QTRY_VERIFY_WITH_TIMEOUT(reader.read(QString(StreamHistoryId)).lastCheck.isValid(),
                             LoadTimeout);
    const WatchHistory stream = reader.read(QString(StreamHistoryId));
    // Had the old entry survived, firstCheck would lie 40 days back and fall before this limit of
    // one day.
    QVERIFY(stream.firstCheck > QDateTime::currentDateTime().addDays(-1));
    QVERIFY(values(QString(StreamHistoryId)).size() >= 2);
}

KW_BROWSER_TEST_MAIN(TestHistoryListener)
#include "tst_historylistener.moc"
