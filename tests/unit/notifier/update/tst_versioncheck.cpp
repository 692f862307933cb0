#include "notifier/update/versioncheck.h"
#include "tests/support/simulator.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace kwillwatch;

namespace {
const QString Own = QStringLiteral("1.2.0.26");

QUrl versionUrl(const SimulatorProcess &sim, const QString &version = Own)
{
    return QUrl(QStringLiteral("http://") + sim.updateHost() + QStringLiteral("/kwn/version?") +
                version);
}

QJsonObject versionRequests(SimulatorProcess &sim)
{
    return sim.state()[QStringLiteral("requests")][QStringLiteral("/kwn/version")].toObject();
}
} // namespace

class TestVersionCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void answersAndFailures_data();
    void answersAndFailures();
    void requestCarriesVersionAndHeaders();
    void noServerFailsAtOnce();
    void stallEndsAtTheBound();
    void endlessBodyIsCut();
    void secondCheckWhileOneWaitsIsSkipped();
    void destroyedWhileWaiting();
    void bodyDecoding_data();
    void bodyDecoding();
    void offerText_data();
    void offerText();

private:
    std::optional<SimulatorProcess> sim;
    QNetworkAccessManager network;
};

void TestVersionCheck::initTestCase()
{
    sim.emplace();
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
}

void TestVersionCheck::cleanupTestCase()
{
    sim.reset();
}

void TestVersionCheck::init()
{
    QVERIFY(sim->control({{"version", "1.2.0.27"}, {"versionfault", "none"}}));
}

void TestVersionCheck::answersAndFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("version") << "none" << std::optional<QString>(QStringLiteral("1.2.0.27"));
    QTest::newRow("CR LF kept") << "crlf" << std::optional<QString>(QStringLiteral("1.2.0.27\r\n"));
    QTest::newRow("20 characters")
        << "len20" << std::optional<QString>(QStringLiteral("1.2.0.27-xxxxxxxxxxx"));
    QTest::newRow("21 characters")
        << "long21" << std::optional<QString>(QStringLiteral("1.2.0.27-xxxxxxxxxxxx"));
    QTest::newRow("404") << "404" << std::optional<QString>();
    QTest::newRow("500") << "500" << std::optional<QString>();
    QTest::newRow("redirect not followed") << "redirect" << std::optional<QString>();
}

void TestVersionCheck::answersAndFailures()
{
    QFETCH(QString, fault);
    QFETCH(std::optional<QString>, answer);
    QVERIFY(sim->control({{"versionfault", fault}}));
    VersionCheck check(&network, nullptr);
    QCOMPARE(check.fetch(versionUrl(*sim)), answer);
    const QJsonObject moved =
        sim->state()[QStringLiteral("requests")][QStringLiteral("/kwn/moved")].toObject();
    QCOMPARE(moved[QStringLiteral("count")].toInt(), 0);
}

void TestVersionCheck::requestCarriesVersionAndHeaders()
{
    VersionCheck check(&network, nullptr);
    QVERIFY(check.fetch(versionUrl(*sim)));
    const QJsonObject seen = versionRequests(*sim);
    QCOMPARE(seen[QStringLiteral("query")].toString(), Own);
    QCOMPARE(seen[QStringLiteral("accept")].toString(), QStringLiteral("text/html, */*"));
    QCOMPARE(seen[QStringLiteral("useragent")].toString(),
             QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
}

void TestVersionCheck::noServerFailsAtOnce()
{
    VersionCheck check(&network, nullptr);
    QCOMPARE(check.fetch(QUrl(QStringLiteral("http://127.0.0.1:9/kwn/version?1.2.0.26"))),
             std::optional<QString>());
}

void TestVersionCheck::stallEndsAtTheBound()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    VersionCheck check(&network, nullptr);
    // Events keep flowing while the check waits.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(100);
    QCOMPARE(check.fetch(versionUrl(*sim), 1500), std::optional<QString>());
    QVERIFY(!check.busy());
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestVersionCheck::endlessBodyIsCut()
{
    QVERIFY(sim->control({{"versionfault", "endless"}}));
    VersionCheck check(&network, nullptr);
    const std::optional<QString> answer = check.fetch(versionUrl(*sim), 20000);
    QVERIFY(answer);
    QCOMPARE(answer->size(), VersionCheck::BodyLimit);
}

void TestVersionCheck::secondCheckWhileOneWaitsIsSkipped()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    const int before = versionRequests(*sim)[QStringLiteral("count")].toInt();
    VersionCheck check(&network, nullptr);
    std::optional<std::optional<QString>> nested;
    QTimer::singleShot(300, this, [&] {
        QVERIFY(check.busy());
        nested = check.fetch(versionUrl(*sim), 1000);
    });
    QCOMPARE(check.fetch(versionUrl(*sim), 1500), std::optional<QString>());
    QVERIFY(nested.has_value());
    QCOMPARE(*nested, std::optional<QString>());
    QCOMPARE(versionRequests(*sim)[QStringLiteral("count")].toInt(), before + 1);
}

void TestVersionCheck::destroyedWhileWaiting()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    auto *check = new VersionCheck(&network, nullptr);
    QPointer<VersionCheck> watch(check);
    // An event posted right after the deletion runs only if an event loop
    // inside fetch() goes on turning: fetch must return first, however long
    // anything takes.
    auto waitedOn = std::make_shared<bool>(false);
    QTimer::singleShot(200, this, [check, waitedOn, this] {
        delete check;
        QMetaObject::invokeMethod(
            this, [waitedOn] { *waitedOn = true; }, Qt::QueuedConnection);
    });
    QCOMPARE(check->fetch(versionUrl(*sim), 20000), std::optional<QString>());
    QVERIFY(!watch);
    QVERIFY2(!*waitedOn, "fetch() went on waiting after its object was deleted");
}

void TestVersionCheck::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    QTest::newRow("no charset: byte for byte")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain") << QStringLiteral("1.2Ã©");
    QTest::newRow("header charset")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain; charset=utf-8")
        << QStringLiteral("1.2é");
    QTest::newRow("quoted header charset, other case")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain;CharSet=\"UTF-8\"")
        << QStringLiteral("1.2é");
    QTest::newRow("meta declaration")
        << QByteArray("<meta charset=\"utf-8\">\xc3\xa9") << QByteArray("text/html")
        << QStringLiteral("<meta charset=\"utf-8\">é");
    QTest::newRow("header wins over meta") << QByteArray("<meta charset=\"utf-8\">\xc3\xa9")
                                           << QByteArray("text/html; charset=iso-8859-1")
                                           << QStringLiteral("<meta charset=\"utf-8\">Ã©");
    QTest::newRow("UTF-16 named") << QByteArray("1\0.\0", 4)
                                  << QByteArray("text/plain; charset=utf-16le")
                                  << QStringLiteral("1.");
    QTest::newRow("unknown charset: byte for byte")
        << QByteArray("1.2\xe9") << QByteArray("text/plain; charset=x-nothing")
        << QStringLiteral("1.2é");
}

void TestVersionCheck::bodyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(DecodeVersionBody(body, contentType), text);
}

void TestVersionCheck::offerText_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    const QString tail =
        QStringLiteral(".\r\n\r\nClick to close Kwillwatch and update your version.");
    QTest::newRow("newer") << "1.2.0.27"
                           << "A new version is available: 1.2.0.27" + tail;
    QTest::newRow("with CR LF") << "1.2.0.27\r\n"
                                << "A new version is available: 1.2.0.27\r\n" + tail;
    QTest::newRow("20 characters whole")
        << "12345678901234567890"
        << "A new version is available: 12345678901234567890" + tail;
    QTest::newRow("21 characters left out") << "123456789012345678901"
                                            << "A new version is available: " + tail;
    QTest::newRow("empty") << ""
                           << "A new version is available: " + tail;
}

void TestVersionCheck::offerText()
{
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QCOMPARE(UpdateOfferText(answer, QStringLiteral("Kwillwatch")), text);
}

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
