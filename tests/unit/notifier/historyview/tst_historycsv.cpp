/*
 * Checks the CSV export from its parts up to the whole text: CsvField for quoting, CsvTime for
 * times with an offset, and HistoryCsv for complete histories built by hand, with no store or file
 * involved. The two data-driven tests fix the format of single cells; the last two rely on it and
 * add the order of rows and columns. Expected texts are compared exactly, so a change of format
 * has to be made in both places.
 */
#include "notifier/history/historycsv.h"

#include <QTest>
#include <QTimeZone>

#include <cstdlib>

using namespace kwillwatch;

class TestHistoryCsv : public QObject
{
    Q_OBJECT
private slots:
    void fieldIsQuotedWhereItMustBe_data();
    void fieldIsQuotedWhereItMustBe();
    void timeCarriesItsOffset_data();
    void timeCarriesItsOffset();
    void fileHasARowPerRecordByTime();
    void everyWatchFollowsTheOther();
};

void TestHistoryCsv::fieldIsQuotedWhereItMustBe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << QStringLiteral("42") << QStringLiteral("42");
    // An empty text gives an empty field, without a pair of quotes.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces stay as they are")
        << QStringLiteral(" 3 new ") << QStringLiteral(" 3 new ");
    QTest::newRow("comma") << QStringLiteral("1,5 €") << QStringLiteral("\"1,5 €\"");
    QTest::newRow("quote doubled")
        << QStringLiteral("the \"best\" price") << QStringLiteral("\"the \"\"best\"\" price\"");
    // Four quotes: the outer two enclose the field, the inner two are the one quote, doubled.
    QTest::newRow("lone quote") << QStringLiteral("\"") << QStringLiteral("\"\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
    // A carriage return alone is enough to need quotes, as is a line feed alone.
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
    QTest::newRow("CRLF") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
    // Each quote around x is doubled, the comma and line feed stay as they are, and one pair
    // encloses it all.
    QTest::newRow("everything") << QStringLiteral("\"x\",\ny")
                                << QStringLiteral("\"\"\"x\"\",\ny\"");
    QTest::newRow("non-ASCII untouched")
        << QStringLiteral("Prix : 12 €") << QStringLiteral("Prix : 12 €");
}

void TestHistoryCsv::fieldIsQuotedWhereItMustBe()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field);
}

void TestHistoryCsv::timeCarriesItsOffset_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate day(2026, 12, 18);
    const QTime at(9, 30);
    QTest::newRow("Paris in winter") << QDateTime(day, at, QTimeZone("Europe/Paris"))
                                     << QStringLiteral("2026-12-18T09:30:00+01:00");
    QTest::newRow("Paris in summer") << QDateTime(QDate(2026, 7, 1), at, QTimeZone("Europe/Paris"))
                                     << QStringLiteral("2026-07-01T09:30:00+02:00");
    // UTC is written as a numeric offset like the other zones, not as Z.
    QTest::newRow("UTC") << QDateTime(day, at, QTimeZone::utc())
                         << QStringLiteral("2026-12-18T09:30:00+00:00");
    // Half an hour in a negative offset: the sign covers the minutes too, -03:30.
    QTest::newRow("behind UTC, with minutes") << QDateTime(day, at, QTimeZone("America/St_Johns"))
                                              << QStringLiteral("2026-12-18T09:30:00-03:30");
    // 5 * 3600 + 45 * 60 is 20700 seconds, or +05:45. The 999 milliseconds are cut and not
    // rounded, so the second stays 07.
    QTest::newRow("seconds kept, milliseconds not")
        << QDateTime(day, QTime(9, 30, 7, 999), QTimeZone(5 * 3600 + 45 * 60))
        << QStringLiteral("2026-12-18T09:30:07+05:45");
    // An invalid time gives an empty cell.
    QTest::newRow("no time") << QDateTime() << QString();
}

void TestHistoryCsv::timeCarriesItsOffset()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(CsvTime(time), text);
}

namespace {

// A time in December 2026, so always at +01:00 in the expected rows.
QDateTime paris(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone("Europe/Paris"));
}

WatchHistory shop()
{
    WatchHistory h;
    h.watch = {QStringLiteral("p1"),
               QStringLiteral("Shop, \"main\""),
               {QStringLiteral("Price"), QStringLiteral("Stock")}};
    h.values = {{paris(18, 9, 0), 0, QStringLiteral("45"), 45.0},
                {paris(18, 9, 0), 1, QStringLiteral("in stock\nfew left"), std::nullopt},
                {paris(18, 10, 15), 0, QStringLiteral("38,50"), 38.5}};
    h.troubles = {{paris(18, 9, 30), paris(18, 9, 45), CheckOutcome::SignedOut}};
    // The alert of 10:15 stands before the notice of 9:40 on purpose: the export has to sort by
    // time, not copy the order of the list.
    h.events = {{paris(18, 10, 15), HistoryEvent::Alert, 0, QStringLiteral("Price: 45 → 38,50")},
                {paris(18, 9, 40), HistoryEvent::Notice, -1, QStringLiteral("Signed out")}};
    return h;
}

} // namespace

// Rows of different kinds are merged by time. At equal times the price comes before the stock, and
// the value before the alert it caused. Only a trouble fills "until"; a record with reading -1
// leaves the reading empty. The text "38,50" is quoted for its comma, while the number beside it
// is written with a point, 38.5.
void TestHistoryCsv::fileHasARowPerRecordByTime()
{
    const QByteArray csv = HistoryCsv({shop()});
    const QByteArray expected =
        "time,watch,reading,kind,text,number,until\r\n"
        "2026-12-18T09:00:00+01:00,\"Shop, \"\"main\"\"\",Price,value,45,45,\r\n"
        "2026-12-18T09:00:00+01:00,\"Shop, \"\"main\"\"\",Stock,value,\"in stock\nfew left\",,\r\n"
        "2026-12-18T09:30:00+01:00,\"Shop, "
        "\"\"main\"\"\",,signed-out,,,2026-12-18T09:45:00+01:00\r\n"
        "2026-12-18T09:40:00+01:00,\"Shop, \"\"main\"\"\",,notice,Signed out,,\r\n"
        "2026-12-18T10:15:00+01:00,\"Shop, \"\"main\"\"\",Price,value,\"38,50\",38.5,\r\n"
        "2026-12-18T10:15:00+01:00,\"Shop, \"\"main\"\"\",Price,alert,\"Price: 45 → 38,50\",,\r\n";
    QCOMPARE(csv, expected);
    // UTF-8 as it stands, no byte-order mark.
    QVERIFY(csv.contains("→"));
    QVERIFY(csv.startsWith("time,"));
}

// The stream's value is from the 17th, a day before the shop's, yet its row comes last: rows are
// sorted within a watch, and watches keep the order they are given in.
void TestHistoryCsv::everyWatchFollowsTheOther()
{
    WatchHistory stream;
    stream.watch = {QString(StreamHistoryId), QString(), {QStringLiteral("Unread")}};
    stream.values = {{paris(17, 8, 0), 0, QStringLiteral("3"), 3.0}};
    // The text ends with a line break, so the last piece is empty and the last row is at size - 2.
    // Splitting at the line feed leaves the carriage return on it.
    const QList<QByteArray> lines = HistoryCsv({shop(), stream}).split('\n');
    // The stream has no name: its id stands for it.
    QCOMPARE(lines.at(lines.size() - 2),
             QByteArray("2026-12-17T08:00:00+01:00,stream,Unread,value,3,3,\r"));
    QVERIFY(lines.at(1).contains("Shop"));
}

int main(int argc, char *argv[])
{
    // The file's times are local: the test reads them as in Paris.
    qputenv("TZ", "Europe/Paris");
    // Created after TZ is set, so that nothing in Qt works out local time before it.
    QCoreApplication app(argc, argv);
    TestHistoryCsv tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_historycsv.moc"
