// The pieces of the history's CSV export: each field and each time as a
// spreadsheet or another tool reads them. The whole file is in
// tst_historystore, written from a store.
#include "notifier/history/historycsv.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace kwillwatch;

class TestHistoryCsv : public QObject
{
    Q_OBJECT
private slots:
    void fieldIsQuotedWhereItMustBe_data();
    void fieldIsQuotedWhereItMustBe();
    void timeCarriesItsOffset_data();
    void timeCarriesItsOffset();
};

void TestHistoryCsv::fieldIsQuotedWhereItMustBe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << QStringLiteral("42") << QStringLiteral("42");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces stay as they are")
        << QStringLiteral(" 3 new ") << QStringLiteral(" 3 new ");
    QTest::newRow("comma") << QStringLiteral("1,5 €") << QStringLiteral("\"1,5 €\"");
    QTest::newRow("quote doubled")
        << QStringLiteral("the \"best\" price") << QStringLiteral("\"the \"\"best\"\" price\"");
    QTest::newRow("lone quote") << QStringLiteral("\"") << QStringLiteral("\"\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
    QTest::newRow("CRLF") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
    QTest::newRow("everything") << QStringLiteral("\"x\",\ny")
                                << QStringLiteral("\"\"\"x\"\",\ny\"");
    QTest::newRow("non-ASCII untouched")
        << QStringLiteral("Prix : 12 €") << QStringLiteral("Prix : 12 €");
    // What a page shows is kept as it was, even where a spreadsheet would
    // take it for a formula: other tools read the file as data.
    QTest::newRow("negative number") << QStringLiteral("-5") << QStringLiteral("-5");
    QTest::newRow("formula-like") << QStringLiteral("=1+1") << QStringLiteral("=1+1");
}

void TestHistoryCsv::fieldIsQuotedWhereItMustBe()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field.toUtf8());
}

void TestHistoryCsv::timeCarriesItsOffset_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate day(2026, 12, 18);
    const QTime at(9, 30);
    QTest::newRow("Paris in winter") << QDateTime(day, at, QTimeZone("Europe/Paris"))
                                     << QStringLiteral("2026-12-18T09:30:00.000+01:00");
    QTest::newRow("Paris in summer") << QDateTime(QDate(2026, 7, 1), at, QTimeZone("Europe/Paris"))
                                     << QStringLiteral("2026-07-01T09:30:00.000+02:00");
    // The export's own case: local time, here Paris.
    QTest::newRow("local time") << QDateTime(day, at, Qt::LocalTime)
                                << QStringLiteral("2026-12-18T09:30:00.000+01:00");
    QTest::newRow("local time, from UTC") << QDateTime(day, at, QTimeZone::utc()).toLocalTime()
                                          << QStringLiteral("2026-12-18T10:30:00.000+01:00");
    QTest::newRow("UTC") << QDateTime(day, at, QTimeZone::utc())
                         << QStringLiteral("2026-12-18T09:30:00.000Z");
    QTest::newRow("behind UTC, with minutes") << QDateTime(day, at, QTimeZone("America/St_Johns"))
                                              << QStringLiteral("2026-12-18T09:30:00.000-03:30");
    QTest::newRow("milliseconds kept")
        << QDateTime(day, QTime(9, 30, 7, 999), QTimeZone(5 * 3600 + 45 * 60))
        << QStringLiteral("2026-12-18T09:30:07.999+05:45");
    QTest::newRow("no time") << QDateTime() << QString();
}

void TestHistoryCsv::timeCarriesItsOffset()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(CsvTime(time), text);
}

int main(int argc, char *argv[])
{
    // The file's times are local: the test reads them as in Paris.
    qputenv("TZ", "Europe/Paris");
    tzset();
    QCoreApplication app(argc, argv);
    TestHistoryCsv tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_historycsv.moc"
