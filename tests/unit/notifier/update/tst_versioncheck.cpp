/*
 * Checks the request for a newer version against a simulated server, and, by direct calls, the
 * decoding of the answer and the text of the offer. One simulator process serves the whole class;
 * init resets its version and fault before every test and table row, and a test then sets the
 * fault it needs. fetch starts a check and waits for finished, which carries an optional text: no
 * value means that the check failed. The simulator's record of requests shows what reached the
 * server.
 */
#include "notifier/update/versioncheck.h"
#include "tests/support/simulator.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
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

// Starts a check and waits for its end; nothing when it could not start
// or did not end in time.
std::optional<QString> fetch(VersionCheck &check, const QUrl &url,
                             int timeoutMs = VersionCheck::TimeoutMs)
{
    // The spy has to exist before the start, or an early signal would be missed.
    QSignalSpy done(&check, &VersionCheck::finished);
    if (!check.start(url, timeoutMs))
        return std::nullopt;
    // Ten seconds more than the check's own bound, so the check normally ends first. If it does
    // not, the text "(no end)" matches neither a version nor a failure.
    if (!done.wait(timeoutMs + 10000))
        return QStringLiteral("(no end)");
    return done.at(0).at(0).value<std::optional<QString>>();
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
    // Optional, so that the process starts in initTestCase and ends in cleanupTestCase instead of
    // living as long as the test object.
    std::optional<SimulatorProcess> sim;
    QNetworkAccessManager network;
};

void TestVersionCheck::initTestCase()
{
    sim.emplace();
    // If this fails, Qt Test runs none of the tests, which could do nothing without the simulator.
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
    // The line end belongs to the answer and is not trimmed.
    QTest::newRow("CR LF kept") << "crlf" << std::optional<QString>(QStringLiteral("1.2.0.27\r\n"));
    QTest::newRow("20 characters")
        << "len20" << std::optional<QString>(QStringLiteral("1.2.0.27-xxxxxxxxxxx"));
    // The check passes on any of these lengths; only UpdateOfferText leaves out an answer of 21
    // characters.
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
    QCOMPARE(fetch(check, versionUrl(*sim)), answer);
    // A redirect that was followed would show up as a request for the moved address, so its count
    // stays 0 in every row.
    const QJsonObject moved =
        sim->state()[QStringLiteral("requests")][QStringLiteral("/kwn/moved")].toObject();
    QCOMPARE(moved[QStringLiteral("count")].toInt(), 0);
}

void TestVersionCheck::requestCarriesVersionAndHeaders()
{
    VersionCheck check(&network, nullptr);
    // Holds if there is any answer; its text is tested elsewhere.
    QVERIFY(fetch(check, versionUrl(*sim)));
    const QJsonObject seen = versionRequests(*sim);
    QCOMPARE(seen[QStringLiteral("query")].toString(), Own);
    QCOMPARE(seen[QStringLiteral("accept")].toString(), QStringLiteral("text/html, */*"));
    QCOMPARE(seen[QStringLiteral("useragent")].toString(),
             QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
}

void TestVersionCheck::noServerFailsAtOnce()
{
    VersionCheck check(&network, nullptr);
    // Relies on nothing listening at port 9 of this machine, so that the connection is refused.
    QCOMPARE(fetch(check, QUrl(QStringLiteral("http://127.0.0.1:9/kwn/version?1.2.0.26"))),
             std::optional<QString>());
}

void TestVersionCheck::stallEndsAtTheBound()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    VersionCheck check(&network, nullptr);
    QSignalSpy done(&check, &VersionCheck::finished);
    // The caller goes on at once: the answer comes later, from the event loop.
    QVERIFY(check.start(versionUrl(*sim), 1500));
    // Right after the start the check is busy and has told nothing, as finished needs the event
    // loop to run.
    QVERIFY(check.busy());
    QCOMPARE(done.count(), 0);
    // The wait is ten times the bound of 1500 ms, so it is the check that gives up and not the
    // test.
    QVERIFY(done.wait(15000));
    QCOMPARE(done.at(0).at(0).value<std::optional<QString>>(), std::optional<QString>());
    QVERIFY(!check.busy());
}

void TestVersionCheck::endlessBodyIsCut()
{
    QVERIFY(sim->control({{"versionfault", "endless"}}));
    VersionCheck check(&network, nullptr);
    // The bound is wide enough for the size limit to take effect first. The part read up to
    // BodyLimit then counts as an answer, not as a failure.
    const std::optional<QString> answer = fetch(check, versionUrl(*sim), 20000);
    QVERIFY(answer);
    QCOMPARE(answer->size(), VersionCheck::BodyLimit);
}

void TestVersionCheck::secondCheckWhileOneWaitsIsSkipped()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    // The count includes requests of earlier tests, so only the difference tells something.
    const int before = versionRequests(*sim)[QStringLiteral("count")].toInt();
    VersionCheck check(&network, nullptr);
    QSignalSpy done(&check, &VersionCheck::finished);
    QVERIFY(check.start(versionUrl(*sim), 1500));
    // The refused start returns false, leaves the running check alone and sends nothing, as the
    // count below confirms.
    QVERIFY(!check.start(versionUrl(*sim), 1000));
    QVERIFY(done.wait(15000));
    QCOMPARE(done.at(0).at(0).value<std::optional<QString>>(), std::optional<QString>());
    QCOMPARE(versionRequests(*sim)[QStringLiteral("count")].toInt(), before + 1);
    // Free again once the first has ended.
    QVERIFY(sim->control({{"versionfault", "none"}}));
    QCOMPARE(fetch(check, versionUrl(*sim)), std::optional<QString>(QStringLiteral("1.2.0.27")));
}

void TestVersionCheck::destroyedWhileWaiting()
{
    QVERIFY(sim->control({{"versionfault", "stall"}}));
    // A manager of its own holds only this check's reply. Replies are children of their manager,
    // which is how findChild gets at it.
    QNetworkAccessManager own;
    auto *check = new VersionCheck(&own, nullptr);
    bool answered = false;
    connect(check, &VersionCheck::finished, this, [&] { answered = true; });
    QVERIFY(check->start(versionUrl(*sim), 20000));
    QNetworkReply *reply = own.findChild<QNetworkReply *>();
    QVERIFY(reply);
    // Watches the reply itself and has to be set up while the reply still exists, before the check
    // is deleted.
    QSignalSpy gone(reply, &QObject::destroyed);
    delete check;
    // The request goes with it, and nothing is told.
    QVERIFY(gone.wait(10000));
    QVERIFY(!answered);
}

void TestVersionCheck::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    // The bytes C3 A9 are one é in UTF-8, but two characters, Ã and ©, when each byte is taken as
    // a character.
    QTest::newRow("no charset: byte for byte")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain") << QStringLiteral("1.2Ã©");
    QTest::newRow("header charset")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain; charset=utf-8")
        << QStringLiteral("1.2é");
    // Neither the letter case of the parameter and the charset nor the quotes matter.
    QTest::newRow("quoted header charset, other case")
        << QByteArray("1.2\xc3\xa9") << QByteArray("text/plain;CharSet=\"UTF-8\"")
        << QStringLiteral("1.2é");
    // The declaration only picks the charset and stays in the text.
    QTest::newRow("meta declaration")
        << QByteArray("<meta charset=\"utf-8\">\xc3\xa9") << QByteArray("text/html")
        << QStringLiteral("<meta charset=\"utf-8\">é");
    QTest::newRow("header wins over meta") << QByteArray("<meta charset=\"utf-8\">\xc3\xa9")
                                           << QByteArray("text/html; charset=iso-8859-1")
                                           << QStringLiteral("<meta charset=\"utf-8\">Ã©");
    // The length is given because the text holds zero bytes; without it the array would end at the
    // first one.
    QTest::newRow("UTF-16 named") << QByteArray("1\0.\0", 4)
                                  << QByteArray("text/plain; charset=utf-16le")
                                  << QStringLiteral("1.");
    // An unknown name is treated like no name: the single byte E9 becomes é.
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
    // The line end is kept in the offer and comes before the full stop.
    QTest::newRow("with CR LF") << "1.2.0.27\r\n"
                                << "A new version is available: 1.2.0.27\r\n" + tail;
    QTest::newRow("20 characters whole")
        << "12345678901234567890"
        << "A new version is available: 12345678901234567890" + tail;
    // One character over the limit drops the whole answer instead of cutting it. The sentence
    // remains, just as with an empty answer.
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
