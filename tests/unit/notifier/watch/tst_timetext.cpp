/*
 * Tests two steps of showing a time: TimeFormatWithoutZone strips the zone from a format string,
 * and LongTimeText gives the finished text for the default locale. The first is checked against
 * exact formats, the second across real locales by looking for what a careless removal would leave
 * behind.
 */
#include "notifier/watch/timetext.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

using namespace kwillwatch;

// The times in the status bar and the log: the user's long format, without
// the time zone and without what only framed the zone.
class TestTimeText : public QObject
{
    Q_OBJECT
private slots:
    void zoneGoesWithItsFrame_data();
    void zoneGoesWithItsFrame();
    void localesShowNoLeftovers_data();
    void localesShowNoLeftovers();
};

void TestTimeText::zoneGoesWithItsFrame_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("after a blank") << "HH:mm:ss t"
                                   << "HH:mm:ss";
    QTest::newRow("in brackets") << "H:mm:ss (t)"
                                 << "H:mm:ss";
    QTest::newRow("in square brackets") << "Ah:mm:ss [t]"
                                        << "Ah:mm:ss";
    QTest::newRow("after a comma") << "HH:mm:ss, t"
                                   << "HH:mm:ss";
    QTest::newRow("leading") << "t HH:mm:ss"
                             << "HH:mm:ss";
    // The t letters inside 'tot' are literal text and must stay; the unquoted t is the zone and
    // goes together with the blank before it.
    QTest::newRow("quoted text kept") << "H'h'mm 'tot' t"
                                      << "H'h'mm 'tot'";
    QTest::newRow("no zone") << "HH:mm:ss"
                             << "HH:mm:ss";
}

void TestTimeText::zoneGoesWithItsFrame()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(TimeFormatWithoutZone(format), expected);
}

void TestTimeText::localesShowNoLeftovers_data()
{
    QTest::addColumn<QString>("locale");
    for (const char *name :
         {"en_US", "fr_FR", "de_DE", "ca_ES", "eu_ES", "be_BY", "zh_TW", "ko_KR", "ar_EG", "ja_JP"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTimeText::localesShowNoLeftovers()
{
    QFETCH(QString, locale);
    // LongTimeText takes no locale, so the default one has to be changed around the call.
    QLocale::setDefault(QLocale(locale));
    const QString shown = LongTimeText(QTime(14, 3, 22));
    // Restored before the checks, because a failing QVERIFY2 returns from the function at once and
    // would leave the locale set for the following rows.
    QLocale::setDefault(QLocale::c());
    // The seconds are looked up in the locale's own digits, since ar_EG may not write them as
    // ASCII. 22 occurs in neither the hour nor the minute of 14:03:22, so finding it shows that
    // the seconds survived.
    QVERIFY2(shown.contains(QLocale(locale).toString(22)), qPrintable(shown));
    // Matches empty round or square brackets, or a comma or blank at either end: "14:03:22 ()" and
    // "14:03:22," would both be caught.
    static const QRegularExpression leftovers(
        QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|[,\\s]$|^[,\\s]"));
    QVERIFY2(!leftovers.match(shown).hasMatch(), qPrintable(shown));
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
