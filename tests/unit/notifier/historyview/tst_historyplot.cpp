/*
 * Checks how a kept history becomes something to draw: PlotReading turns one reading's values into
 * step lines, alert marks and bands of trouble within a stretch, IsNumericReading tells whether a
 * reading is worth a line, and RangeStretch turns a named range into a start and an end. Histories
 * are built in memory with times in minutes from T0, negative ones lying before the stretch. The
 * same inbox() serves several tests, each of which looks at one part of the plot.
 */
#include "notifier/history/historyplot.h"

#include <QTest>
#include <QTimeZone>

using namespace kwillwatch;

namespace {

const QDateTime T0(QDate(2026, 12, 18), QTime(0, 0), QTimeZone::utc());

QDateTime at(int minutes)
{
    return T0.addSecs(qint64(minutes) * 60);
}

// The plot's x is milliseconds since the epoch. Values of this size fit a double exactly, so
// points can be compared with computed ones.
double x(int minutes)
{
    return double(at(minutes).toMSecsSinceEpoch());
}

// The number is there only when the whole text parses as one: "5" gives 5, while "none" and
// "Lunch?" give no number.
HistoryValue value(int minutes, const QString &text, int reading = 0)
{
    bool ok = false;
    const double n = text.toDouble(&ok);
    return {at(minutes), reading, text, ok ? std::optional<double>(n) : std::nullopt};
}

// Unread mail over two hours: 3 before the stretch, then 5, 2, a page
// without a number, 4; a text reading beside it.
WatchHistory inbox()
{
    WatchHistory h;
    h.watch = {QStringLiteral("mail"),
               QStringLiteral("Mail"),
               {QStringLiteral("Unread"), QStringLiteral("Subject")}};
    h.values = {value(-30, QStringLiteral("3")), value(-30, QStringLiteral("Hi"), 1),
                value(10, QStringLiteral("5")),  value(20, QStringLiteral("Lunch?"), 1),
                value(40, QStringLiteral("2")),  value(60, QStringLiteral("none")),
                value(80, QStringLiteral("4"))};
    // One event for each case of the alert marks: the reading's own, another reading's, one naming
    // no reading (-1), one before the stretch, and a notice.
    h.events = {{at(10), HistoryEvent::Alert, 0, QStringLiteral("Unread: 3 → 5")},
                {at(20), HistoryEvent::Alert, 1, QStringLiteral("Subject changed")},
                {at(85), HistoryEvent::Alert, -1, QStringLiteral("Something")},
                {at(-20), HistoryEvent::Alert, 0, QStringLiteral("before the stretch")},
                {at(50), HistoryEvent::Notice, 0, QStringLiteral("a notice")}};
    h.troubles = {{at(-10), at(5), CheckOutcome::CannotRead},
                  {at(45), at(50), CheckOutcome::SignedOut},
                  {at(70), at(75), CheckOutcome::Crashed}};
    // Before the end of the stretch used in most tests, 120, so the line has to stop at 100.
    h.lastCheck = at(100);
    return h;
}

} // namespace

class TestHistoryPlot : public QObject
{
    Q_OBJECT
private slots:
    void stepLineHasTwoPointsPerChange();
    void alertsSitOnTheValueOfTheirReading();
    void troublesAreClampedToTheStretch();
    void lineEndsAtTheLastCheck();
    void numericReadings_data();
    void numericReadings();
    void aLongRunIsThinnedKeepingItsPeaks();
    void rangesEndNow_data();
    void rangesEndNow();
};

void TestHistoryPlot::stepLineHasTwoPointsPerChange()
{
    const ReadingPlot p = PlotReading(inbox(), 0, at(0), at(120));
    // 3 holds from the stretch's start to 10, 5 to 40, 2 to the page without
    // a number at 60; a new run from 80 with 4 up to the last check.
    QCOMPARE(p.runs.size(), 2);
    const QList<QPointF> first{{x(0), 3},  {x(10), 3}, {x(10), 5},
                               {x(40), 5}, {x(40), 2}, {x(60), 2}};
    QCOMPARE(p.runs.at(0), first);
    const QList<QPointF> second{{x(80), 4}, {x(100), 4}};
    QCOMPARE(p.runs.at(1), second);
    // Lowest and highest of what is drawn; the 4 of the second run lies between them.
    QCOMPARE(p.low, 2.0);
    QCOMPARE(p.high, 5.0);
    QCOMPARE(p.changes, 4); // 5, 2, none, 4; the 3 came before
    QVERIFY(!p.thinned);
    // The subject never has a number, so there is nothing to draw.
    QVERIFY(PlotReading(inbox(), 1, at(0), at(120)).runs.isEmpty());
}

void TestHistoryPlot::alertsSitOnTheValueOfTheirReading()
{
    const ReadingPlot p = PlotReading(inbox(), 0, at(0), at(120));
    // Its own alert at the new value, one naming no reading at the value
    // then; neither the other reading's, one before the stretch, nor notices.
    const QList<QPointF> marks{{x(10), 5}, {x(85), 4}};
    QCOMPARE(p.alerts, marks);
}

void TestHistoryPlot::troublesAreClampedToTheStretch()
{
    const ReadingPlot p = PlotReading(inbox(), 0, at(0), at(72));
    // The trouble from -10 to 5 is cut to start at 0, the crash from 70 to 75 to end at 72. Failed
    // reads and crashes share this list; signed out has its own.
    const QList<Band> unreadable{{qint64(x(0)), qint64(x(5))}, {qint64(x(70)), qint64(x(72))}};
    QCOMPARE(p.unreadable, unreadable);
    const QList<Band> signedOut{{qint64(x(45)), qint64(x(50))}};
    QCOMPARE(p.signedOut, signedOut);
    // The failed read ended at 5 and the crash starts at 70, so neither touches 6 to 40.
    QVERIFY(PlotReading(inbox(), 0, at(6), at(40)).unreadable.isEmpty());
}

void TestHistoryPlot::lineEndsAtTheLastCheck()
{
    WatchHistory h = inbox();
    // Without a last check the line runs to the end of the stretch, 120; a last check after that
    // end, at 500, must not carry it further.
    h.lastCheck = QDateTime();
    QCOMPARE(PlotReading(h, 0, at(0), at(120)).runs.at(1).last(), QPointF(x(120), 4));
    h.lastCheck = at(500);
    QCOMPARE(PlotReading(h, 0, at(0), at(120)).runs.at(1).last(), QPointF(x(120), 4));
}

void TestHistoryPlot::numericReadings_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("numbers") << QStringList{"1", "2"} << true;
    QTest::newRow("now and then no number") << QStringList{"1", "none", "2"} << true;
    // Half is enough: one number in two texts counts as numeric, one in three does not.
    QTest::newRow("half") << QStringList{"1", "none"} << true;
    QTest::newRow("mostly words") << QStringList{"1", "none", "sold out"} << false;
    QTest::newRow("words") << QStringList{"Hi", "Lunch?"} << false;
    // No values at all is not numeric.
    QTest::newRow("nothing") << QStringList{} << false;
}

void TestHistoryPlot::numericReadings()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, numeric);
    WatchHistory h;
    for (int i = 0; i < texts.size(); ++i) {
        h.values << value(i, texts.at(i));
        // If these were counted, "mostly words" would have 4 numbers in 6 values and wrongly pass.
        h.values << value(i, QStringLiteral("7"), 1); // another reading counts for nothing
    }
    QCOMPARE(IsNumericReading(h, 0), numeric);
}

// A day of 1440 minutes in 100 slots puts about 14 values in each. Thinning may drop points but
// not the extremes, so the spike at minute 777 and the zeros must survive, with x never going
// back.
void TestHistoryPlot::aLongRunIsThinnedKeepingItsPeaks()
{
    // A minute-by-minute saw over a day, one spike: thinned to 100 slots.
    WatchHistory h;
    for (int m = 0; m < 1440; ++m) {
        h.values << value(m, QString::number(m == 777 ? 1000 : m % 2));
        h.events << HistoryEvent{at(m), HistoryEvent::Alert, 0, QStringLiteral("changed")};
    }
    const ReadingPlot p = PlotReading(h, 0, at(0), at(1440), 100);
    QVERIFY(p.thinned);
    // Counted from the values and not from the points left, so thinning does not lower it.
    QCOMPARE(p.changes, 1440);
    QCOMPARE(p.runs.size(), 1);
    const QList<QPointF> &line = p.runs.first();
    // At most four points for each slot, and two more for the ends.
    QVERIFY2(line.size() <= 4 * 100 + 2, qPrintable(QString::number(line.size())));
    double high = 0, low = 1;
    for (const QPointF &pt : line) {
        high = std::max(high, pt.y());
        low = std::min(low, pt.y());
    }
    QCOMPARE(high, 1000.0);
    QCOMPARE(low, 0.0);
    for (qsizetype i = 1; i < line.size(); ++i)
        QVERIFY(line[i].x() >= line[i - 1].x());
    QCOMPARE(line.last(), QPointF(x(1440), 1)); // the last value, 1439 % 2
    // The marks too: one for each of 10 slots, the first of each.
    QCOMPARE(p.alerts.size(), 10);
    QCOMPARE(p.alerts.first(), QPointF(x(0), 0));
    QCOMPARE(p.alerts.at(1), QPointF(x(144), 0));
    // Under the bound nothing is thinned: two points a change and one to end.
    const ReadingPlot whole = PlotReading(h, 0, at(0), at(1440), 2000);
    QVERIFY(!whole.thinned);
    // The first value gives one point, the other 1439 two each, and the end one more: 1 + 2878 + 1
    // = 2880.
    QCOMPARE(whole.runs.first().size(), 2 * 1440);
    QCOMPARE(whole.alerts.size(), 2000 / 10); // marks thin sooner than the line
}

void TestHistoryPlot::rangesEndNow_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("from");
    // Must be the same moment as in rangesEndNow(), since the expected starts are computed from
    // it.
    const QDateTime now(QDate(2026, 3, 31), QTime(12, 0), QTimeZone::utc());
    QTest::newRow("day") << int(HistoryRange::Day) << QDateTime() << now.addDays(-1);
    QTest::newRow("week") << int(HistoryRange::Week) << QDateTime() << now.addDays(-7);
    // One month before 31 March would be 31 February, so the start falls back to the 28th, the
    // last day of that month.
    QTest::newRow("month") << int(HistoryRange::Month) << QDateTime()
                           << QDateTime(QDate(2026, 2, 28), QTime(12, 0), QTimeZone::utc());
    QTest::newRow("year") << int(HistoryRange::Year) << QDateTime() << now.addYears(-1);
    QTest::newRow("all") << int(HistoryRange::All) << now.addDays(-400) << now.addDays(-400);
    // With no first check to start from, the stretch is a day long and not empty.
    QTest::newRow("all, nothing kept") << int(HistoryRange::All) << QDateTime() << now.addDays(-1);
}

void TestHistoryPlot::rangesEndNow()
{
    QFETCH(int, range);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, from);
    const QDateTime now(QDate(2026, 3, 31), QTime(12, 0), QTimeZone::utc());
    // The range travels through the data table as an int and is turned back here.
    const Stretch s = RangeStretch(HistoryRange(range), now, first);
    QCOMPARE(s.from, from);
    QCOMPARE(s.to, now);
}

// The functions tested only compute, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestHistoryPlot)
#include "tst_historyplot.moc"
