/*
 * Pins down the order that kw::CompareVersions gives two version texts, and with it the answer of
 * kw::IsNewerVersion. Each row of the data table holds two texts and the order expected of them;
 * compare() runs once per row and asks both functions, so that they cannot drift apart. A text
 * that breaks the format gives no result at all, on either side, and then nothing counts as newer.
 */
#include "common/versionnumber.h"

#include <QTest>

// The order of versions that decides whether an update is offered and
// whether a download may replace the installed program.
class TestVersionNumber : public QObject
{
    Q_OBJECT
private slots:
    void compare_data();
    void compare();
};

void TestVersionNumber::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // -1, 0, 1; 2: not comparable

    QTest::newRow("same") << "1.2.0.26"
                          << "1.2.0.26" << 0;
    QTest::newRow("build number higher") << "1.2.0.27"
                                         << "1.2.0.26" << 1;
    QTest::newRow("build number lower") << "1.2.0.25"
                                        << "1.2.0.26" << -1;
    QTest::newRow("numbers, not text: 10 after 9") << "1.2.0.10"
                                                   << "1.2.0.9" << 1;
    QTest::newRow("minor decides before build") << "1.3.0.0"
                                                << "1.2.9.99" << 1;
    QTest::newRow("major decides first") << "1.9.9.9"
                                         << "2.0.0.0" << -1;
    QTest::newRow("missing parts are zero") << "1.2"
                                            << "1.2.0.0" << 0;
    QTest::newRow("one number") << "2"
                                << "1.9" << 1;
    QTest::newRow("leading zeros") << "1.02.0.026"
                                   << "1.2.0.26" << 0;
    QTest::newRow("largest part") << "65535.0.0.0"
                                  << "65534.9.9.9" << 1;
    // One above the largest part accepted in the row before. The whole text then is no version, so
    // 65536.0.0.0 must not count as newer than 1.0.0.0.
    QTest::newRow("part over 65535") << "65536.0.0.0"
                                     << "1.0.0.0" << 2;
    QTest::newRow("five parts") << "1.2.0.26.1"
                                << "1.2.0.26" << 2;
    QTest::newRow("empty") << ""
                           << "1.2.0.26" << 2;
    QTest::newRow("empty part") << "1..0.26"
                                << "1.2.0.26" << 2;
    QTest::newRow("trailing dot") << "1.2.0."
                                  << "1.2.0.26" << 2;
    QTest::newRow("line end behind") << "1.2.0.27\r\n"
                                     << "1.2.0.26" << 2;
    QTest::newRow("blank in front") << " 1.2.0.27"
                                    << "1.2.0.26" << 2;
    QTest::newRow("suffix") << "1.2.0.27-beta"
                            << "1.2.0.26" << 2;
    QTest::newRow("sign") << "+1.2.0.27"
                          << "1.2.0.26" << 2;
    // Unicode counts U+0667 as a decimal digit, so a check by Unicode class would let it pass; a
    // version takes ASCII digits.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("1.2.0.2\u0667") << "1.2.0.26" << 2;
    QTest::newRow("HTML page") << "<html>1.2.0.27</html>"
                               << "1.2.0.26" << 2;
    QTest::newRow("own version is no version") << "1.2.0.27"
                                               << "" << 2;
}

void TestVersionNumber::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const std::optional<int> result = kw::CompareVersions(a, b);
    if (order == 2) {
        QVERIFY(!result);
        QVERIFY(!kw::IsNewerVersion(a, b));
        return;
    }
    // CompareVersions is held to the sign of its result, not to its size, so a result of 5 and one
    // of 1 both pass as "newer".
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    QVERIFY(result);
    QCOMPARE(sign(*result), order);
    QCOMPARE(kw::IsNewerVersion(a, b), order > 0);
    // The order turns round with the operands.
    const std::optional<int> reverse = kw::CompareVersions(b, a);
    QVERIFY(reverse);
    QCOMPARE(sign(*reverse), -order);
}

QTEST_GUILESS_MAIN(TestVersionNumber)
#include "tst_versionnumber.moc"
