// The decision core every watch shares, with the stream's two readings: fed
// what the stream's analysis reads, it must decide the stream's alerts
// exactly as the analysis does on its own.
#include "notifier/watch/pageanalysis.h"
#include "notifier/watchcore/watchcore.h"

#include <QTest>

using namespace kwillwatch;

namespace {

// Every conclude() call here gets this same moment, so no expected result depends on the clock or
// on time passing between two checks.
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0));

// The order of the two rules is what the tests rely on: reading 0 is the post's time, reading 1
// the count, and the values of each conclusion must come in that order. Only the count has a quiet
// value, "0".
WatchCore StreamCore()
{
    return WatchCore({{QStringLiteral("post"), AlertRule::Changes, {}, 0, {}},
                      {QStringLiteral("count"), AlertRule::Changes, {QStringLiteral("0")}, 0, {}}});
}

// A stream page written "hh:mm/count"; "-" leaves a value out, "blind" is a
// page without the markers.
QString StreamSource(const QString &written)
{
    if (written == QLatin1String("blind"))
        return QStringLiteral("<div><span>Home</span></div>");
    // "10:00/4" gives the time "10:00" and the count "4"; "-/3" gives "-" and "3", and the "-"
    // then keeps that piece of markup out of the page.
    const QString time = written.section(u'/', 0, 0), count = written.section(u'/', 1, 1);
    QString source = QStringLiteral("<div><span>Stream</span></div>");
    if (count != u'-')
        source += QStringLiteral("<a><span><span>%1</span></span></a>").arg(count);
    if (time != u'-')
        source += QStringLiteral("<span><a>%1</a></span> &nbsp;-&nbsp; <span>").arg(time);
    return source;
}

// The parameters come in another order than the fields they fill, limit and text before the quiet
// values, so that most rows can leave the last ones off.
ReadingRule Rule(AlertRule alert, double limit = 0, const QString &text = {},
                 const QStringList &quiet = {})
{
    return {QStringLiteral("Price"), alert, quiet, limit, text};
}

// One reading's checks: a value, or "blind", "unreachable", "signed out"
// (whose page shows "1" but is never read). Gives "!" for a check that
// alerted, "." for one that did not.
QString Alerted(WatchCore &core, const QStringList &checks)
{
    QString alerted;
    for (const QString &check : checks) {
        Conclusion c;
        if (check == QLatin1String("blind")) {
            c.kind = Conclusion::Blind;
        } else if (check == QLatin1String("unreachable")) {
            c.kind = Conclusion::Unreachable;
        } else if (check == QLatin1String("signed out")) {
            c.kind = Conclusion::SignedOut;
            // The value is there to be ignored. With the rule "below 40" and the checks "45",
            // "signed out", "38", reading the "1" would alert at the second check and leave "38"
            // silent; ignored, it leaves the alert to "38".
            c.values = {QStringLiteral("1")};
        } else {
            // The kind keeps its default, which has to be Conclusion::Read for the value to count.
            c.values = {check};
        }
        alerted += core.conclude(c, kNoon).changes.isEmpty() ? u'.' : u'!';
    }
    return alerted;
}

} // namespace

// Lets a ReadingRule be a column of the conditions table. The macro has to stand at global scope,
// hence the full name and the place after the unnamed namespace.
Q_DECLARE_METATYPE(kwillwatch::ReadingRule)

class TestWatchCore : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first, then the slot of the same name once for each
    // row it added.
    void streamAlertsAsItsAnalysis_data();
    void streamAlertsAsItsAnalysis();
    void statusFollowsTheEpisodes_data();
    void statusFollowsTheEpisodes();
    void conditions_data();
    void conditions();
    void recordsFromHistory();
    void keptValueKeepsItsSideOfTheLimit();
};

void TestWatchCore::streamAlertsAsItsAnalysis_data()
{
    // There is no column for the expected alerts: what the analysis says about the same pages is
    // the expectation.
    QTest::addColumn<QStringList>("pages");
    using L = QStringList;
    QTest::newRow("first page only remembered") << L{"09:41/3"};
    QTest::newRow("post, then count") << L{"09:41/3", "10:00/3", "10:00/4", "10:00/4"};
    // On the second page the time and the count both change but only the post is told. The
    // analysis carries nothing over but its two remembered texts, so "5" can alert on the third
    // page only if the remembered count is still "3".
    QTest::newRow("both change: the post first, the count next time")
        << L{"09:41/3", "10:00/5", "10:00/5", "10:05/6"};
    QTest::newRow("count to 0 is quiet, from 0 alerts") << L{"09:41/3", "09:41/0", "09:41/1"};
    QTest::newRow("values missing from a page are kept")
        << L{"09:41/3", "-/4", "09:41/-", "10:00/-", "10:00/4"};
    QTest::newRow("blind pages in between") << L{"09:41/3", "blind", "blind", "blind", "10:10/3"};
    QTest::newRow("first time missing, count read") << L{"-/3", "-/5", "09:00/5", "09:01/7"};
    // Both counts are the number 3, so only a comparison as text sees a change here.
    QTest::newRow("leading zero is another text") << L{"09:41/3", "09:41/03"};
}

// Runs the analysis and the core side by side over the same pages. The core keeps its own memory,
// the analysis gets its memory handed in, and after each page both the alert and the remembered
// values must agree.
void TestWatchCore::streamAlertsAsItsAnalysis()
{
    QFETCH(QStringList, pages);
    WatchCore core = StreamCore();
    QString lastTime, lastNotif;
    for (const QString &written : pages) {
        const PageAnalysis analysis = AnalysePage(StreamSource(written), lastTime, lastNotif);
        // The analysis remembers nothing itself: without feeding its results back, each page would
        // be a first page to it and the comparison would lose its meaning.
        lastTime = analysis.newLastTime;
        lastNotif = analysis.newLastNotif;

        // One value is enough for a page to count as read. The missing one still goes in at its
        // own place, as an empty optional, so that the other does not slip to the wrong reading.
        const bool readable = analysis.isStreamPage && (analysis.time || analysis.count);
        Conclusion c;
        c.kind = readable ? Conclusion::Read : Conclusion::Blind;
        if (readable)
            c.values = {analysis.time, analysis.count};
        const WatchCore::Decision decision = core.conclude(c, kNoon);
        const PageAnalysis::Alert decided = decision.changes.isEmpty() ? PageAnalysis::None
                                            : decision.changes.first().reading == 0
                                                ? PageAnalysis::PostChanged
                                                : PageAnalysis::NotificationChanged;
        // The mapping above looks at the first change only, so a second one would go unnoticed
        // without this check.
        QVERIFY2(decision.changes.size() <= 1, qPrintable(written));
        QVERIFY2(decided == analysis.alert, qPrintable(written));
        // A reading without a value yet counts as an empty text, which is what lastTime and
        // lastNotif start as. Comparing after silent pages too shows a drift on the page where it
        // happens, not at some later alert.
        QCOMPARE(core.values().value(0).value_or(QString()), lastTime);
        QCOMPARE(core.values().value(1).value_or(QString()), lastNotif);
    }
}

// The three texts of a row run in step, one letter for each check: what was concluded, the status
// after it, and the notice it gave.
void TestWatchCore::statusFollowsTheEpisodes_data()
{
    QTest::addColumn<QString>("conclusions"); // r: read, b: blind, u: unreachable, s: signed out
    QTest::addColumn<QString>("statuses");    // N, O(k), C(annot read), S(igned out)
    QTest::addColumn<QString>("notices");     // . none, c cannot read, s signed out

    QTest::newRow("read") << "r"
                          << "O"
                          << ".";
    QTest::newRow("signed in again reads OK") << "rssr"
                                              << "OSSO"
                                              << ".s..";
    // Blind and unreachable checks add up: after "b" and "u" the status is still OK, and the next
    // "b" is the third in a row, which changes the status and gives the notice.
    QTest::newRow("three bad checks of any kind") << "rbub"
                                                  << "OOOC"
                                                  << "...c";
    // The fourth and fifth bad checks stay silent. The "r" ends the episode and starts the count
    // anew, so it takes three more bad checks until the second notice.
    QTest::newRow("told once per episode") << "rbbbbbrbbb"
                                           << "OOOCCCOOOC"
                                           << "...c.....c";
    // Had the "u" ended the episode, the second "s" would give another notice. The last "b" goes
    // back to OK rather than to cannot read, as it is one bad check and not three.
    QTest::newRow("a blind page ends a signed-out episode, an unreachable one does not") << "rsusb"
                                                                                         << "OSSSO"
                                                                                         << ".s...";
    QTest::newRow("signed out while cannot read") << "rbbbsr"
                                                  << "OOOCSO"
                                                  << "...cs.";
}

void TestWatchCore::statusFollowsTheEpisodes()
{
    QFETCH(QString, conclusions);
    QFETCH(QString, statuses);
    QFETCH(QString, notices);
    WatchCore core = StreamCore();
    QCOMPARE(core.status(), WatchStatus::NotChecked);
    QString seen, told;
    for (const QChar kind : conclusions) {
        Conclusion c;
        c.kind = kind == u'r'   ? Conclusion::Read
                 : kind == u'b' ? Conclusion::Blind
                 : kind == u'u' ? Conclusion::Unreachable
                                : Conclusion::SignedOut;
        if (kind == u'r')
            c.values = {QStringLiteral("09:41"), QStringLiteral("3")};
        const WatchCore::Decision d = core.conclude(c, kNoon);
        // The notice is optional and must be tested before it is dereferenced; a kind other than
        // SignedOut is written as "c".
        told += !d.notice ? u'.' : *d.notice == NoticeKind::SignedOut ? u's' : u'c';
        // A status without a case here would add no letter, leaving seen shorter than the expected
        // text, so the comparison at the end would fail.
        switch (core.status()) {
        case WatchStatus::NotChecked:
            seen += u'N';
            break;
        case WatchStatus::Ok:
            seen += u'O';
            break;
        case WatchStatus::CannotRead:
            seen += u'C';
            break;
        case WatchStatus::SignedOut:
            seen += u'S';
            break;
        }
    }
    QCOMPARE(seen, statuses);
    QCOMPARE(told, notices);
}

void TestWatchCore::conditions_data()
{
    QTest::addColumn<ReadingRule>("rule");
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QString>("alerts");
    using L = QStringList;
    const ReadingRule below40 = Rule(AlertRule::Below, 40), above40 = Rule(AlertRule::Above, 40);

    QTest::newRow("changes") << Rule(AlertRule::Changes) << L{"a", "b", "b", "a"} << ".!.!";
    QTest::newRow("up, as ever: no digits never rise, and count as 0 before")
        << Rule(AlertRule::Up) << L{"1", "2", "1.5", "none", "3"} << ".!..!";
    QTest::newRow("down") << Rule(AlertRule::Down) << L{"5", "3", "3", "4", "2"} << ".!..!";
    QTest::newRow("down: decimals count") << Rule(AlertRule::Down) << L{"$38.50", "$38.20"} << ".!";
    // "4" is compared with "5" across the "none" in between, so a text without a number does not
    // replace the number remembered for this rule.
    QTest::newRow("down: values without a number are passed over")
        << Rule(AlertRule::Down) << L{"5", "none", "4", "none", "6"} << "..!..";
    QTest::newRow("down: the first number after values without one is remembered")
        << Rule(AlertRule::Down) << L{"none", "5", "4"} << "..!";
    QTest::newRow("below 40: once, not again until back above")
        << below40 << L{"45", "38", "37", "41", "39"} << ".!..!";
    // The limit counts as the other side in both directions: 40 after 45 does not alert, and 40
    // after 39 is enough for 38 to alert again.
    QTest::newRow("below 40: the limit itself is not below")
        << below40 << L{"45", "40", "39", "40", "38"} << "..!.!";
    QTest::newRow("below 40: a first value past it is only remembered")
        << below40 << L{"38", "37", "41", "39"} << "...!";
    QTest::newRow("below 40: prices") << below40 << L{"€40.00", "€39.99"} << ".!";
    QTest::newRow("below 40: a value without a number keeps the side")
        << below40 << L{"45", "n/a", "38", "n/a", "37", "sold out", "45", "39"} << "..!....!";
    QTest::newRow("below 40: a crossing during an episode is told after it")
        << below40 << L{"45", "blind", "unreachable", "signed out", "38"} << "....!";
    QTest::newRow("below 40: below before and after an episode is told once")
        << below40 << L{"45", "38", "blind", "blind", "blind", "37"} << ".!....";
    // "0" is quiet but puts the reading below the limit, so 38 after it is no crossing any more.
    QTest::newRow("below 40: a quiet value never alerts, but counts as the side")
        << Rule(AlertRule::Below, 40, {}, {"0"}) << L{"45", "0", "38"} << "...";
    // The sign must be read as part of the number: as 2 and 7 both values would lie above -5 and
    // nothing would alert.
    QTest::newRow("below -5") << Rule(AlertRule::Below, -5) << L{"-2 °C", "-7 °C"} << ".!";
    QTest::newRow("above 40") << above40 << L{"39", "41", "45", "40", "40.5"} << ".!..!";
    QTest::newRow("above 40: a first value past it is only remembered")
        << above40 << L{"50", "45", "30", "41"} << "...!";
    QTest::newRow("lowest") << Rule(AlertRule::Lowest) << L{"10", "12", "9", "9", "11", "8"}
                            << "..!..!";
    QTest::newRow("lowest: through an episode")
        << Rule(AlertRule::Lowest) << L{"10", "9", "blind", "unreachable", "8"} << ".!..!";
    // The silent "0" replaces 10 as the record. That is why 5 does not alert and -1 does.
    QTest::newRow("lowest: a quiet value is a record, without alert")
        << Rule(AlertRule::Lowest, 0, {}, {"0"}) << L{"10", "0", "5", "-1"} << "...!";
    QTest::newRow("highest") << Rule(AlertRule::Highest) << L{"10", "9", "11", "11", "12"}
                             << "..!.!";
    QTest::newRow("highest: values without a number are no record")
        << Rule(AlertRule::Highest) << L{"none", "3", "none", "4"} << "...!";
    QTest::newRow("contains, in any case")
        << Rule(AlertRule::Contains, 0, "sold out")
        << L{"Available", "Sold out", "SOLD OUT soon", "Available", "sold out"} << ".!..!";
    QTest::newRow("contains: the first value is only remembered")
        << Rule(AlertRule::Contains, 0, "sold out") << L{"Sold out", "Sold out!"} << "..";
    QTest::newRow("contains: appears during an episode")
        << Rule(AlertRule::Contains, 0, "sold out") << L{"Available", "blind", "Sold out"} << "..!";
    // A quiet value is matched as a whole: "sold out" contains the quiet "out" and still alerts.
    QTest::newRow("contains: a quiet value never alerts")
        << Rule(AlertRule::Contains, 0, "out", {"out"}) << L{"in", "out", "in", "sold out"}
        << "...!";
}

void TestWatchCore::conditions()
{
    QFETCH(ReadingRule, rule);
    QFETCH(QStringList, checks);
    QFETCH(QString, alerts);
    WatchCore core({rule});
    QCOMPARE(Alerted(core, checks), alerts);
}

void TestWatchCore::recordsFromHistory()
{
    // The arguments after the reading are the lowest and the highest record. With 5 as the lowest,
    // 6 is below the 7 before it but no record, 5 only equals the record, and 4 beats it.
    WatchCore lowest({Rule(AlertRule::Lowest)});
    lowest.setRecords(0, 5, 20);
    // The first value is only remembered, and a record before it counts.
    QCOMPARE(Alerted(lowest, {"7", "6", "5", "4"}), "...!");
    // Seeded after values were seen: the lower record stays.
    WatchCore highest({Rule(AlertRule::Highest)});
    QCOMPARE(Alerted(highest, {"30", "31"}), ".!");
    // The record is 31 by now. If 25 replaced it, the next "31" would alert.
    highest.setRecords(0, std::nullopt, 25);
    QCOMPARE(Alerted(highest, {"31", "32"}), ".!");
    // A higher record does replace the 32 reached so far: 35 stays silent and 41 alerts.
    highest.setRecords(0, std::nullopt, 40);
    QCOMPARE(Alerted(highest, {"35", "41"}), ".!");
    // The lowest number is tracked under a Highest rule as well, and passing nullopt for it twice
    // has not erased the 30 seen first.
    QCOMPARE(highest.numbers(0).lowest, std::optional<double>(30));
}

void TestWatchCore::keptValueKeepsItsSideOfTheLimit()
{
    WatchCore core({Rule(AlertRule::Changes), Rule(AlertRule::Below, 40)});
    Conclusion c;
    c.values = {QStringLiteral("a"), QStringLiteral("45")};
    core.conclude(c, kNoon);
    c.values = {QStringLiteral("a"), QStringLiteral("38")};
    // The conclude() inside the assertion is itself a step of the test: it puts the second reading
    // below the limit, which the checks after setRules() build on.
    QCOMPARE(core.conclude(c, kNoon).changes.size(), 1);
    // Another reading edited: this one keeps its value, and the side it is on.
    core.setRules({Rule(AlertRule::Up), Rule(AlertRule::Below, 40)}, {std::nullopt, "38"});
    // The first reading starts without a value, so its "1" is only remembered. The second goes
    // from 38 to 37 on the same side; had the edit put it back above the limit, this would alert.
    c.values = {QStringLiteral("1"), QStringLiteral("37")};
    QVERIFY(core.conclude(c, kNoon).changes.isEmpty());
    c.values = {QStringLiteral("1"), QStringLiteral("41")};
    QVERIFY(core.conclude(c, kNoon).changes.isEmpty());
    // 41 brought the reading back above the limit, so 39 is a new crossing. The first reading
    // stays at "1", so the single change has to be this one.
    c.values = {QStringLiteral("1"), QStringLiteral("39")};
    QCOMPARE(core.conclude(c, kNoon).changes.size(), 1);
}

// The tests need no window system, so a main without a GUI application will do. The class with
// Q_OBJECT is defined in this .cpp, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestWatchCore)
#include "tst_watchcore.moc"
