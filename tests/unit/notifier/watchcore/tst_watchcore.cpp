// The decision core every watch shares, with the stream's two readings: fed
// what the stream's analysis reads, it must decide the stream's alerts
// exactly as the analysis does on its own.
#include "notifier/watch/pageanalysis.h"
#include "notifier/watchcore/watchcore.h"

#include <QTest>

using namespace kwillwatch;

namespace {

const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0));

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
    const QString time = written.section(u'/', 0, 0), count = written.section(u'/', 1, 1);
    QString source = QStringLiteral("<div><span>Stream</span></div>");
    if (count != u'-')
        source += QStringLiteral("<a><span><span>%1</span></span></a>").arg(count);
    if (time != u'-')
        source += QStringLiteral("<span><a>%1</a></span> &nbsp;-&nbsp; <span>").arg(time);
    return source;
}

} // namespace

class TestWatchCore : public QObject
{
    Q_OBJECT
private slots:
    void streamAlertsAsItsAnalysis_data();
    void streamAlertsAsItsAnalysis();
    void statusFollowsTheEpisodes_data();
    void statusFollowsTheEpisodes();
};

void TestWatchCore::streamAlertsAsItsAnalysis_data()
{
    QTest::addColumn<QStringList>("pages");
    using L = QStringList;
    QTest::newRow("first page only remembered") << L{"09:41/3"};
    QTest::newRow("post, then count") << L{"09:41/3", "10:00/3", "10:00/4", "10:00/4"};
    QTest::newRow("both change: the post first, the count next time")
        << L{"09:41/3", "10:00/5", "10:00/5", "10:05/6"};
    QTest::newRow("count to 0 is quiet, from 0 alerts") << L{"09:41/3", "09:41/0", "09:41/1"};
    QTest::newRow("values missing from a page are kept")
        << L{"09:41/3", "-/4", "09:41/-", "10:00/-", "10:00/4"};
    QTest::newRow("blind pages in between") << L{"09:41/3", "blind", "blind", "blind", "10:10/3"};
    QTest::newRow("first time missing, count read") << L{"-/3", "-/5", "09:00/5", "09:01/7"};
    QTest::newRow("leading zero is another text") << L{"09:41/3", "09:41/03"};
}

void TestWatchCore::streamAlertsAsItsAnalysis()
{
    QFETCH(QStringList, pages);
    WatchCore core = StreamCore();
    QString lastTime, lastNotif;
    for (const QString &written : pages) {
        const PageAnalysis analysis = AnalysePage(StreamSource(written), lastTime, lastNotif);
        lastTime = analysis.newLastTime;
        lastNotif = analysis.newLastNotif;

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
        QVERIFY2(decision.changes.size() <= 1, qPrintable(written));
        QVERIFY2(decided == analysis.alert, qPrintable(written));
        QCOMPARE(core.values().value(0).value_or(QString()), lastTime);
        QCOMPARE(core.values().value(1).value_or(QString()), lastNotif);
    }
}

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
    QTest::newRow("three bad checks of any kind") << "rbub"
                                                  << "OOOC"
                                                  << "...c";
    QTest::newRow("told once per episode") << "rbbbbbrbbb"
                                           << "OOOCCCOOOC"
                                           << "...c.....c";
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
        told += !d.notice ? u'.' : *d.notice == NoticeKind::SignedOut ? u's' : u'c';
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

QTEST_GUILESS_MAIN(TestWatchCore)
#include "tst_watchcore.moc"
