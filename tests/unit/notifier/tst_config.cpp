/*
 * Checks how the notifier's settings turn into web addresses, how a configured host is brought to
 * the form a browser uses, and how %NAME% references in a text are filled in. The address test
 * sets the fields of one Config and reads the derived addresses back. The other two tests are
 * table driven: Qt Test calls the _data method first and then the test of the same name once per
 * row.
 */
#include "notifier/config.h"
#include "notifier/expandenvvars.h"

#include <QTest>

using namespace kwillwatch;

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void addressesFromHosts();
    void hostsAsTheBrowserWritesThem_data();
    void hostsAsTheBrowserWritesThem();
    void expandEnvVars_data();
    void expandEnvVars();
};

void TestConfig::addressesFromHosts()
{
    Config c;
    c.serviceHost = QStringLiteral("127.0.0.1:4443");
    c.accountsHost = QStringLiteral("acc.example:8443");
    c.linkedAccountsHost = QStringLiteral("linked.example:1234");
    QCOMPARE(c.StreamUrl(), QStringLiteral("https://127.0.0.1:4443/stream?tab=XX"));
    QCOMPARE(c.ServiceRootUrl(), QStringLiteral("https://127.0.0.1:4443/"));
    QCOMPARE(c.StreamPageUrl(), QStringLiteral("https://127.0.0.1:4443/stream"));
    QCOMPARE(c.SettingsUrl(), QStringLiteral("https://127.0.0.1:4443/settings/"));
    QCOMPARE(c.LoginDoneUrl(),
             QStringLiteral("https://acc.example:8443/accounts/CheckCookie?chtml=LoginDoneHtml&"
                            "dnConn=https%3A%2F%2Flinked.example%3A1234&pstMsg=1"));
    c.updateServerHost = QStringLiteral("upd.example:8080");
    // The update addresses use plain http, and the version follows the question mark without a
    // parameter name.
    QCOMPARE(c.VersionUrl(QStringLiteral("1.2.0.26")),
             QStringLiteral("http://upd.example:8080/kwn/version?1.2.0.26"));
    QCOMPARE(c.DownloadUrl(), QStringLiteral("http://upd.example:8080/dizodezer/download?kwn.exe"));
}

void TestConfig::hostsAsTheBrowserWritesThem_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("browser");
    QTest::newRow("as the browser has it") << "plus.example.com"
                                           << "plus.example.com";
    QTest::newRow("upper case") << "Plus.Example.COM"
                                << "plus.example.com";
    // Port 443 is the default of https, so it is dropped; 4443 in a later row has to stay.
    QTest::newRow("default port") << "plus.example.com:443"
                                  << "plus.example.com";
    QTest::newRow("both") << "PLUS.example.com:443"
                          << "plus.example.com";
    QTest::newRow("other port kept") << "Sim.Example:4443"
                                     << "sim.example:4443";
    QTest::newRow("address and port") << "127.0.0.1:47443"
                                      << "127.0.0.1:47443";
    QTest::newRow("international name") << "bücher.example"
                                        << "xn--bcher-kva.example";
    // A blank cannot stand in a host name, so the text comes back as it was instead of empty.
    QTest::newRow("not a host stays") << "a b"
                                      << "a b";
}

void TestConfig::hostsAsTheBrowserWritesThem()
{
    QFETCH(QString, configured);
    QFETCH(QString, browser);
    QCOMPARE(BrowserHost(configured), browser);
}

void TestConfig::expandEnvVars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("appdata is the config home") << "%appdata%"
                                                << "/cfg/home";
    QTest::newRow("any letter case") << "%AppData%/x"
                                     << "/cfg/home/x";
    QTest::newRow("defined variable") << "a%KW_TEST_VAR%b"
                                      << "avalueb";
    // An unknown name keeps its percent signs, so nothing of the text gets lost.
    QTest::newRow("undefined stays") << "%KW_NOT_SET_EVER%/y"
                                     << "%KW_NOT_SET_EVER%/y";
    QTest::newRow("trimmed") << " \t%KW_TEST_VAR% \n"
                             << "value";
    QTest::newRow("lone percent") << "100% sure"
                                  << "100% sure";
}

void TestConfig::expandEnvVars()
{
    // The rows rely on these two values, so they are set before the call; %appdata% is answered
    // from XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", "/cfg/home");
    qputenv("KW_TEST_VAR", "value");
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExpandEnvVars(text), expected);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
