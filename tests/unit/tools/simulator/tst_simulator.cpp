/*
 * Starts the simulator as a separate process and checks its answers over real HTTPS and HTTP
 * against what the test rows expect. One shared process serves most tests: initTestCase starts it
 * and trusts its certificate, and init puts its settings, counters and the client's cookies back
 * to a baseline before a test or data row runs. A test then changes settings through control,
 * builds a request with serviceRequest or updateRequest, and lets finish turn the reply into an
 * Answer to compare. What the simulator recorded is read back through state. Tests that depend on
 * start arguments or on process exit start a process of their own.
 */
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// The notifier's patterns, as it matches them against the page source.
const QRegularExpression postTime(QStringLiteral("(\\d\\d):(\\d\\d)</a></span> &nbsp;-&nbsp; <"));
// The digits must be followed directly by exactly these closing tags, so a number elsewhere in the
// page does not match.
const QRegularExpression notifCount(QStringLiteral(">(\\d+)</span></span></a>"));

// Lower-casing the page first lets "Stream", "stream" and "Flux" match alike. The word counts only
// when the closing span and div follow it directly, so plain text that mentions a stream is not a
// marker.
bool hasAnyMarker(const QByteArray &page)
{
    const QByteArray lower = page.toLower();
    return lower.contains("stream</span></div>") || lower.contains("flux</span></div>");
}

// What is kept of a reply after it has been deleted. The defaults describe a request that got no
// answer in time: finished is false, status is 0 and error is still NoError. A connection closed
// before a response also has status 0, but there finished is true and error is set.
struct Answer
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray location;
    // One entry for each cookie, attributes included, even when the server set several in one
    // response.
    QList<QByteArray> setCookies;
    QByteArray contentType;
};

// Takes ownership of the reply, which is deleted on return, so callers must not touch the pointer
// afterwards. It blocks in a local event loop until the reply finishes or waitMs passes, whichever
// comes first.
Answer finish(QNetworkReply *raw, int waitMs)
{
    std::unique_ptr<QNetworkReply> reply(raw);
    QEventLoop loop;
    // The loop is the timer's receiver, so a reply that finishes early leaves no timer behind that
    // could fire into a destroyed loop.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished does not emit finished again; entering the loop then would
    // wait for the whole timeout.
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    answer.finished = reply->isFinished();
    // On a timeout the defaults are returned untouched, with no partial status or body, so a
    // half-received answer cannot pass for a complete one.
    if (!answer.finished) {
        reply->abort();
        return answer;
    }
    answer.error = reply->error();
    // Without a response the attribute is an invalid QVariant, which toInt turns into 0. Rows for
    // closed connections expect that 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed as a device, and reading from it would only give a warning and no
    // data.
    if (reply->isOpen())
        answer.body = reply->readAll();
    answer.location = reply->rawHeader("Location");
    answer.contentType = reply->rawHeader("Content-Type");
    // Qt joins several Set-Cookie headers into one value with line feeds between them. Splitting
    // gives one entry for each cookie: a value of "a=1\nb=2" becomes two entries. The name is
    // compared without case because header names have no fixed case.
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0)
            answer.setCookies += value.split('\n');
    }
    return answer;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase before the tests
// and init before each test or data row. A slot ending in _data supplies the rows for the slot of
// the same name without the suffix. Tests may therefore change the shared simulator freely, as
// long as init resets what they change.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void streamAddressRedirectsToStreamPage();
    void streamPageCarriesMarkerAndPatterns_data();
    void streamPageCarriesMarkerAndPatterns();
    void firstVisitGetsCookieThatIsSentBack();
    void loginEndsOnLoginDoneAddress_data();
    void loginEndsOnLoginDoneAddress();
    void streamFaults_data();
    void streamFaults();
    void slowFaultAnswersLater_data();
    void slowFaultAnswersLater();

    void profilePagesShowTheirValues_data();
    void profilePagesShowTheirValues();
    void profilePageFaults_data();
    void profilePageFaults();
    void signedOutLastsUntilLogin_data();
    void signedOutLastsUntilLogin();
    void signInFormAtTheSameAddress();
    void inboxClicksAreCounted();

    void controlIsAllOrNothing();
    void stateRecordsRequestsAndHeaders();

    void versionEndpoint_data();
    void versionEndpoint();
    void versionStallNeverAnswers();
    void versionEndlessKeepsStreaming();
    void downloadServesTheChosenFile();

    void stopsCleanlyOnTerminate();

private:
    // Takes the process as a parameter because the login test talks to one it started itself;
    // updateRequest uses the shared one.
    QNetworkRequest serviceRequest(const QString &pathAndQuery, const SimulatorProcess &sim) const;
    QNetworkRequest updateRequest(const QString &pathAndQuery) const;

    // Optional, so that the process starts in initTestCase, where a failure can be reported, and
    // not while the test object is constructed. Members are destroyed in reverse order, so the
    // network manager goes before the process it talks to.
    std::optional<SimulatorProcess> sim;
    QSslConfiguration tls;
    QNetworkAccessManager network;
};

void TestSimulator::initTestCase()
{
    sim.emplace();
    // A failed check here makes Qt Test skip the test functions, so they can use sim without
    // testing it again.
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
    const auto certs = QSslCertificate::fromPath(sim->certificateFile());
    // fromPath returns an empty list for a missing or unreadable file. Checking the count here
    // reports that directly, not later as a failed handshake in some other test.
    QCOMPARE(certs.size(), 1);
    // Trust exactly the run's certificate; certificate errors are never ignored here.
    tls = QSslConfiguration::defaultConfiguration();
    // This replaces the system's list of authorities and does not add to it, so a server with
    // another certificate is refused.
    tls.setCaCertificates(certs);
}

void TestSimulator::init()
{
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("fault=none&versionfault=none&marker=Stream"
                                                  "&time=09:41&count=2&version=1.2.0.27"
                                                  "&download=&clear=1&unread=3&order=Processing"
                                                  "&inboxlate=0&pagefault=same"))));
    // An empty jar makes the next request a first visit. The manager takes ownership of the new
    // jar and deletes the one it replaced.
    network.setCookieJar(new QNetworkCookieJar);
}

QNetworkRequest TestSimulator::serviceRequest(const QString &pathAndQuery,
                                              const SimulatorProcess &s) const
{
    // Both values go into one arg call, which substitutes in a single pass. Two chained calls
    // could take a percent sequence inside the first value for a placeholder.
    QNetworkRequest request(
        QUrl(QStringLiteral("https://%1%2").arg(s.serviceHost(), pathAndQuery)));
    request.setSslConfiguration(tls);
    // With the manual policy a 302 and its Location reach the test. If Qt followed redirects
    // itself, the test would see just the page at the end.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QNetworkRequest TestSimulator::updateRequest(const QString &pathAndQuery) const
{
    // Plain HTTP, so no TLS configuration is set. Redirects stay manual here too, because the
    // version endpoint has a redirect fault.
    QNetworkRequest request(
        QUrl(QStringLiteral("http://%1%2").arg(sim->updateHost(), pathAndQuery)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void TestSimulator::streamAddressRedirectsToStreamPage()
{
    const Answer answer =
        finish(network.get(serviceRequest(QStringLiteral("/stream?tab=XX"), *sim)), 10000);
    // Under the manual policy Qt does not count a redirect as an error, so NoError and 302 belong
    // together.
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 302);
    QCOMPARE(answer.location, QByteArray("/stream"));
    QVERIFY(!hasAnyMarker(answer.body));
}

// The rows vary one page through its settings. 00:00 and 23:59 are the ends of the clock, and "03"
// shows that the count is passed on as text: turned into a number it would come back as "3".
void TestSimulator::streamPageCarriesMarkerAndPatterns_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("markerExpected");

    QTest::newRow("stream page") << "/stream"
                                 << "Stream"
                                 << "none"
                                 << "12:34"
                                 << "3" << true;
    QTest::newRow("service root") << "/"
                                  << "Stream"
                                  << "none"
                                  << "23:59"
                                  << "0" << true;
    QTest::newRow("french marker") << "/stream"
                                   << "Flux"
                                   << "none"
                                   << "00:00"
                                   << "17" << true;
    QTest::newRow("lower-case marker") << "/stream"
                                       << "stream"
                                       << "none"
                                       << "07:05"
                                       << "1" << true;
    QTest::newRow("leading zero count") << "/stream"
                                        << "Stream"
                                        << "none"
                                        << "10:10"
                                        << "03" << true;
    // The posts, time and count must still match while the marker is gone, so the missing marker
    // is the one difference a client can detect.
    QTest::newRow("no markers, same posts") << "/stream"
                                            << "Stream"
                                            << "nomarkers"
                                            << "12:34"
                                            << "4" << false;
}

void TestSimulator::streamPageCarriesMarkerAndPatterns()
{
    QFETCH(QString, path);
    QFETCH(QString, marker);
    QFETCH(QString, fault);
    QFETCH(QString, time);
    QFETCH(QString, count);
    QFETCH(bool, markerExpected);

    // Settings left out of the query keep their values from init; a control call changes only what
    // it names.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("marker"), marker);
    query.addQueryItem(QStringLiteral("fault"), fault);
    query.addQueryItem(QStringLiteral("time"), time);
    query.addQueryItem(QStringLiteral("count"), count);
    QVERIFY(sim->control(query));

    const Answer answer = finish(network.get(serviceRequest(path, *sim)), 10000);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("text/html"));
    // This check respects case, so "stream" must come back in lower case. The next one ignores
    // case and knows both words, so the row without markers also fails if the other language's
    // marker appears.
    QCOMPARE(answer.body.contains(marker.toUtf8() + "</span></div>"), markerExpected);
    QCOMPARE(hasAnyMarker(answer.body), markerExpected);

    // The first match is the newest post and the count, never another post's time.
    const QString page = QString::fromUtf8(answer.body);
    // match returns the first hit in the page, which is the rule the real pattern search depends
    // on: if an older post stood first, its time would be captured and the comparison would fail.
    const auto timeMatch = postTime.match(page);
    QVERIFY(timeMatch.hasMatch());
    QCOMPARE(timeMatch.captured(1) + QLatin1Char(':') + timeMatch.captured(2), time);
    QVERIFY2(page.count(postTime) >= 2, "a stream with a single post hides first-match faults");
    const auto countMatch = notifCount.match(page);
    QVERIFY(countMatch.hasMatch());
    QCOMPARE(countMatch.captured(1), count);

    // Markup the browser serializes unchanged: no paragraphs, tables or self-closing tags.
    QVERIFY(!page.contains(QLatin1String("<p")));
    QVERIFY(!page.contains(QLatin1String("<table")));
    QVERIFY(!page.contains(QLatin1String("/>")));
}

// Relies on init for the empty jar and the cleared request counter. The manager's jar stores the
// cookie from the first answer and sends it with the second request without help from the test.
void TestSimulator::firstVisitGetsCookieThatIsSentBack()
{
    const Answer first =
        finish(network.get(serviceRequest(QStringLiteral("/stream"), *sim)), 10000);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.setCookies.size(), 1);
    const QByteArray cookie = first.setCookies.first();
    QVERIFY(cookie.startsWith("kwsid="));
    QVERIFY(cookie.contains("Secure"));
    QVERIFY(cookie.contains("Max-Age="));
    // A client sends back just the name and value, so the attributes are cut off: "kwsid=abc;
    // Secure" becomes "kwsid=abc".
    const QByteArray pair = cookie.left(cookie.indexOf(';'));

    const Answer second =
        finish(network.get(serviceRequest(QStringLiteral("/stream"), *sim)), 10000);
    QCOMPARE(second.status, 200);
    QVERIFY(second.setCookies.isEmpty());
    // The count of 2 covers both visits, while the recorded cookie is that of the later one, as
    // the first visit had none to send.
    const QJsonObject seen =
        sim->state()[QStringLiteral("requests")][QStringLiteral("/stream")].toObject();
    QCOMPARE(seen[QStringLiteral("count")].toInt(), 2);
    QCOMPARE(seen[QStringLiteral("cookie")].toString().toLatin1(), pair);
}

void TestSimulator::loginEndsOnLoginDoneAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("location");

    QTest::newRow("default linked host")
        << QStringList{}
        << QByteArray("/accounts/CheckCookie?chtml=LoginDoneHtml&dnConn=https%3A%2F%2F"
                      "accounts.youtube.com&pstMsg=1");
    QTest::newRow("linked host with port")
        << QStringList{QStringLiteral("--linked-host"), QStringLiteral("127.0.0.1:8443")}
        << QByteArray("/accounts/CheckCookie?chtml=LoginDoneHtml&dnConn=https%3A%2F%2F"
                      "127.0.0.1%3A8443&pstMsg=1");
}

// Walks the whole login as a browser would: form, submit, redirect to the login-done address, then
// the settings page. It needs its own process because the linked host is given as a start
// argument.
void TestSimulator::loginEndsOnLoginDoneAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, location);

    SimulatorProcess own(arguments);
    QVERIFY2(own.isReady(), qPrintable(own.error()));
    auto certs = QSslCertificate::fromPath(own.certificateFile());
    QCOMPARE(certs.size(), 1);
    QSslConfiguration ownTls = tls;
    ownTls.setCaCertificates(certs);
    // serviceRequest attaches the shared configuration, which trusts the shared process's
    // certificate alone. It has to be replaced by the one for this process, or the handshake
    // fails.
    auto request = [&](const QString &path) {
        QNetworkRequest r = serviceRequest(path, own);
        r.setSslConfiguration(ownTls);
        return r;
    };

    const Answer login = finish(network.get(request(QStringLiteral("/login"))), 10000);
    QCOMPARE(login.status, 200);
    QVERIFY(login.body.contains("action=\"/login/submit\""));

    QNetworkRequest submit = request(QStringLiteral("/login/submit"));
    submit.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const Answer submitted = finish(network.post(submit, QByteArray("user=demo")), 10000);
    QCOMPARE(submitted.status, 302);
    QCOMPARE(submitted.location, location);
    // The answer may set further cookies and their order is not fixed, so the whole list is
    // searched.
    bool loginCookie = false;
    for (const QByteArray &c : submitted.setCookies)
        loginCookie = loginCookie || c.startsWith("kwlogin=");
    QVERIFY(loginCookie);

    // The address as a browser shows it keeps exactly this encoding.
    const QUrl done(QStringLiteral("https://%1").arg(own.serviceHost()) +
                    QString::fromLatin1(location));
    // Guards against QUrl decoding or re-encoding part of the query. A client that compares the
    // address as text would miss the end of the login if %3A turned into a colon.
    QCOMPARE(done.toString(QUrl::FullyEncoded).toLatin1(),
             "https://" + own.serviceHost().toLatin1() + location);

    QNetworkRequest doneRequest(done);
    doneRequest.setSslConfiguration(ownTls);
    const Answer donePage = finish(network.get(doneRequest), 10000);
    QCOMPARE(donePage.status, 200);
    // The page moves on through its own markup and not by an HTTP redirect. The network manager
    // does not act on markup, so the test requests the settings page itself.
    QVERIFY(donePage.body.contains("url=/settings/"));

    const Answer settings = finish(network.get(request(QStringLiteral("/settings/"))), 10000);
    QCOMPARE(settings.status, 200);
    QVERIFY(!hasAnyMarker(settings.body));
}

// The last two rows show the limits of the fault: the redirecting stream address and the login
// page answer normally while the stream itself fails. A closed connection is written as status 0.
// Qt reports a 500 as a network error, but not a 302 or a 200.
void TestSimulator::streamFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("networkError");

    QTest::newRow("500 on stream") << "500"
                                   << "/stream" << 500 << true;
    QTest::newRow("500 on root") << "500"
                                 << "/" << 500 << true;
    QTest::newRow("close") << "close"
                           << "/stream" << 0 << true;
    QTest::newRow("redirect unaffected") << "close"
                                         << "/stream?tab=XX" << 302 << false;
    QTest::newRow("login unaffected") << "500"
                                      << "/login" << 200 << false;
}

void TestSimulator::streamFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, networkError);

    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("fault"), fault}}));
    const Answer answer = finish(network.get(serviceRequest(path, *sim)), 10000);
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error != QNetworkReply::NoError, networkError);
    QVERIFY(!hasAnyMarker(answer.body));

    // The fault ends with the next control call.
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("fault"), QStringLiteral("none")}}));
    QCOMPARE(finish(network.get(serviceRequest(QStringLiteral("/stream"), *sim)), 10000).status,
             200);
}

// The first two rows delay through fault, which the inbox follows because init sets pagefault to
// "same". The last row delays the order page through pagefault alone. The expected texts are the
// usual content, so a slow answer must also be a complete one.
void TestSimulator::slowFaultAnswersLater_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("stream") << "fault=slow&slow=3"
                            << "/stream" << QByteArray("Stream</span></div>");
    QTest::newRow("inbox with the stream") << "fault=slow&slow=3"
                                           << "/inbox" << QByteArray("<title>(3) Inbox</title>");
    QTest::newRow("order alone") << "pagefault=slow&slow=3"
                                 << "/order" << QByteArray("<p id=\"status\">");
}

// To pass, the answer must take longer than one second and arrive within the ten seconds that
// finish then allows. A delay outside that span fails the test.
void TestSimulator::slowFaultAnswersLater()
{
    QFETCH(QString, control);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);

    QVERIFY(sim->control(QUrlQuery(control)));
    std::unique_ptr<QNetworkReply> reply(network.get(serviceRequest(path, *sim)));
    // qWait keeps the event loop running, so the request is really sent and could be answered
    // during this second. A plain sleep would hold it back and prove nothing.
    QTest::qWait(1000);
    QVERIFY2(!reply->isFinished(), "the slow answer came at once");
    // release hands the reply over to finish, which deletes it. Until here the unique_ptr frees it
    // if a check fails and returns early.
    const Answer answer = finish(reply.release(), 10000);
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains(expected));
}

// The rows cover the edges: nothing unread, more unread than the page has senders, rows and badge
// drawn late by script, a status with characters that HTML must escape, and an empty status.
void TestSimulator::profilePagesShowTheirValues_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("late");

    QTest::newRow("five unread") << 5 << "Shipped" << false;
    QTest::newRow("nothing unread") << 0 << "Delivered" << false;
    QTest::newRow("more unread than senders") << 12 << "Processing" << false;
    QTest::newRow("late badge") << 4 << "Shipped" << true;
    QTest::newRow("status needing escapes") << 1 << "Out for delivery & <today> \"+1\"" << false;
    QTest::newRow("empty status") << 2 << "" << false;
}

// Sets the values, reads them back from the state, then looks for them in both pages. Checking the
// state first separates a setting that was not stored from a page that shows it wrongly.
void TestSimulator::profilePagesShowTheirValues()
{
    QFETCH(int, unread);
    QFETCH(QString, order);
    QFETCH(bool, late);

    QVERIFY(sim->setUnread(unread));
    QVERIFY(sim->setOrder(order));
    QVERIFY(sim->setInboxLate(late));
    const QJsonObject state = sim->state();
    QCOMPARE(state[QStringLiteral("unread")].toInt(), unread);
    QCOMPARE(state[QStringLiteral("order")].toString(), order);
    QCOMPARE(state[QStringLiteral("inboxlate")].toBool(), late);

    const Answer inbox = finish(network.get(serviceRequest(QStringLiteral("/inbox"), *sim)), 10000);
    QCOMPARE(inbox.status, 200);
    QVERIFY(inbox.contentType.startsWith("text/html"));
    const QString page = QString::fromUtf8(inbox.body);
    // Nothing unread: a title without a number and no badge, as real sites show it.
    QVERIFY(page.contains(unread > 0 ? QStringLiteral("<title>(%1) Inbox</title>").arg(unread)
                                     : QStringLiteral("<title>Inbox</title>")));
    // Each unread row carries an id of its own message; the late inbox draws them by script.
    static const QRegularExpression row(
        QStringLiteral("<tr class=\"unread\" id=\"msg-[0-9a-f]+\">"));
    // With late set and four unread, the title checked above still says (4), but the source holds
    // no unread row.
    QCOMPARE(page.count(row), late ? 0 : unread);
    // Two read rows are there whatever the unread count, so five unread messages make seven rows.
    QCOMPARE(page.count(QLatin1String("<tr class=\"read\">")), 2);
    // The pattern allows further attributes after the id, so only the id and the number are fixed.
    const auto badge =
        QRegularExpression(QStringLiteral("<span id=\"unread\"[^>]*>(\\d+)</span>")).match(page);
    QCOMPARE(badge.hasMatch(), !late && unread > 0);
    // The pattern above needs digits, so an empty badge would slip past it. Searching for the id
    // alone shows that the element is missing altogether.
    if (late || unread == 0)
        QVERIFY2(!page.contains(QLatin1String("id=\"unread\"")), "a badge is in the source");
    else
        QCOMPARE(badge.captured(1).toInt(), unread);

    const Answer orderAnswer =
        finish(network.get(serviceRequest(QStringLiteral("/order"), *sim)), 10000);
    QCOMPARE(orderAnswer.status, 200);
    // The capture stops at the next tag. That works for a status such as "<today>" because its
    // angle brackets must arrive escaped, as the comparison with toHtmlEscaped demands.
    const auto status = QRegularExpression(QStringLiteral("<p id=\"status\">([^<]*)</p>"))
                            .match(QString::fromUtf8(orderAnswer.body));
    QVERIFY2(status.hasMatch(), orderAnswer.body.constData());
    QCOMPARE(status.captured(1).trimmed(), order.toHtmlEscaped());
    // The page must keep white space around the status, so that a client that forgets to trim is
    // noticed. For the empty status the capture is therefore white space alone.
    QVERIFY2(status.captured(1) != status.captured(1).trimmed(), "no white space left to trim");
}

// A pagefault of "same" makes the profile pages follow fault, and another value applies to them
// alone. streamStatus is what the stream must answer under the same settings, which shows how far
// the fault reaches.
void TestSimulator::profilePageFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("pagefault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("usualMarkup");
    QTest::addColumn<int>("streamStatus");

    QTest::newRow("500 on inbox") << "500"
                                  << "same"
                                  << "/inbox" << 500 << QByteArray() << false << 500;
    QTest::newRow("500 on order") << "500"
                                  << "same"
                                  << "/order" << 500 << QByteArray() << false << 500;
    QTest::newRow("close on inbox") << "close"
                                    << "same"
                                    << "/inbox" << 0 << QByteArray() << false << 0;
    QTest::newRow("signed out inbox")
        << "signedout"
        << "same"
        << "/inbox" << 302 << QByteArray("/login?continue=/inbox") << false << 302;
    QTest::newRow("signed out order")
        << "signedout"
        << "same"
        << "/order" << 302 << QByteArray("/login?continue=/order") << false << 302;
    // A markup fault keeps status 200 and changes the elements a client looks for, so the status
    // alone does not reveal it.
    QTest::newRow("markup on inbox") << "markup"
                                     << "same"
                                     << "/inbox" << 200 << QByteArray() << false << 200;
    QTest::newRow("markup on order") << "markup"
                                     << "same"
                                     << "/order" << 200 << QByteArray() << false << 200;
    QTest::newRow("nomarkers leaves inbox") << "nomarkers"
                                            << "same"
                                            << "/inbox" << 200 << QByteArray() << true << 200;
    QTest::newRow("page fault alone") << "none"
                                      << "500"
                                      << "/inbox" << 500 << QByteArray() << false << 200;
    QTest::newRow("page markup alone") << "none"
                                       << "markup"
                                       << "/order" << 200 << QByteArray() << false << 200;
    // The reverse of the page-only faults: "none" shields the order page while the stream answers
    // 500.
    QTest::newRow("pages spared a stream fault") << "500"
                                                 << "none"
                                                 << "/order" << 200 << QByteArray() << true << 500;
}

void TestSimulator::profilePageFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, pagefault);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(bool, usualMarkup);
    QFETCH(int, streamStatus);

    QVERIFY(sim->control(
        QUrlQuery{{QStringLiteral("fault"), fault}, {QStringLiteral("pagefault"), pagefault}}));
    const Answer answer = finish(network.get(serviceRequest(path, *sim)), 10000);
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, status);
    // The statuses left besides 200 and 302 are 500 and the 0 of a closed connection, and Qt
    // reports both as errors.
    QCOMPARE(answer.error != QNetworkReply::NoError, status != 200 && status != 302);
    QCOMPARE(answer.location, location);
    // The anchors of the usual markup: the badge, the unread rows, the status.
    const bool anchors = answer.body.contains("id=\"unread\"") ||
                         answer.body.contains("class=\"unread\"") ||
                         answer.body.contains("id=\"status\"");
    QCOMPARE(anchors, usualMarkup);
    if (status == 200) {
        // Changed or not, the page keeps its title and its value.
        const bool inbox = path == QLatin1String("/inbox");
        // The 3 and "Processing" checked here are init's values; changing the baseline there
        // breaks these rows.
        QVERIFY(answer.body.contains(inbox ? "<title>(3) Inbox</title>"
                                           : "<title>Order 1042 - Kwill</title>"));
        QVERIFY(answer.body.contains(inbox ? "\">3</span>" : "Processing"));
        // Three unread and two read rows make five. The search text ends before the class name, so
        // it counts the rows even when the markup fault has renamed the class.
        if (inbox)
            QCOMPARE(answer.body.count("<tr class=\""), 5);
    }
    // The stream is requested under the same settings, without another control call, to show
    // whether the fault reached it as well.
    QCOMPARE(finish(network.get(serviceRequest(QStringLiteral("/stream"), *sim)), 10000).status,
             streamStatus);
}

void TestSimulator::signedOutLastsUntilLogin_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("pagefault");

    QTest::newRow("with the stream") << "signedout"
                                     << "same";
    QTest::newRow("pages alone") << "none"
                                 << "signedout";
}

// The signed-out state must outlast repeated visits and end with the login form being posted. Both
// ways of setting it, with the stream or for the pages alone, must end the same way.
void TestSimulator::signedOutLastsUntilLogin()
{
    QFETCH(QString, fault);
    QFETCH(QString, pagefault);

    QVERIFY(sim->control(
        QUrlQuery{{QStringLiteral("fault"), fault}, {QStringLiteral("pagefault"), pagefault}}));
    for (const QString &path : {QStringLiteral("/inbox"), QStringLiteral("/order")}) {
        // Asking twice shows that a redirect does not use up the fault.
        for (int i = 0; i < 2; ++i) {
            const Answer moved = finish(network.get(serviceRequest(path, *sim)), 10000);
            QCOMPARE(moved.status, 302);
            QCOMPARE(QString::fromLatin1(moved.location),
                     QStringLiteral("/login?continue=") + path);
        }
    }
    const Answer login =
        finish(network.get(serviceRequest(QStringLiteral("/login?continue=/inbox"), *sim)), 10000);
    QCOMPARE(login.status, 200);
    QVERIFY(login.body.contains("type=\"password\""));

    QNetworkRequest submit = serviceRequest(QStringLiteral("/login/submit"), *sim);
    submit.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // The post names a user and no password; submitting the form is enough to end the signed-out
    // state.
    QCOMPARE(finish(network.post(submit, QByteArray("user=demo")), 10000).status, 302);

    QCOMPARE(finish(network.get(serviceRequest(QStringLiteral("/inbox"), *sim)), 10000).status,
             200);
    QCOMPARE(finish(network.get(serviceRequest(QStringLiteral("/order"), *sim)), 10000).status,
             200);
    // In the first row the stream was signed out too, so one login has to bring it back together
    // with the pages.
    QCOMPARE(finish(network.get(serviceRequest(QStringLiteral("/stream"), *sim)), 10000).status,
             200);
}

// A session that ends where a webmail ends it: the inbox's own address shows
// a sign-in form (no redirect), until a sign-in.
void TestSimulator::signInFormAtTheSameAddress()
{
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("pagefault=signinhere"))));
    const Answer form = finish(network.get(serviceRequest(QStringLiteral("/inbox"), *sim)), 10000);
    // The status is the same as for a normal inbox, so just the content tells the two apart: a
    // password field and no unread rows.
    QCOMPARE(form.status, 200);
    QVERIFY(form.body.contains("type=\"password\""));
    QVERIFY(!form.body.contains("class=\"unread\""));

    QNetworkRequest submit = serviceRequest(QStringLiteral("/login/submit"), *sim);
    submit.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QCOMPARE(finish(network.post(submit, QByteArray("user=demo")), 10000).status, 302);
    const Answer inbox = finish(network.get(serviceRequest(QStringLiteral("/inbox"), *sim)), 10000);
    QCOMPARE(inbox.status, 200);
    QVERIFY(!inbox.body.contains("type=\"password\""));
    QVERIFY(inbox.body.contains("class=\"unread\""));
    // The sign-in resets the setting itself, so the pages stay normal for later requests and not
    // merely for the session that signed in.
    QCOMPARE(sim->state()[QStringLiteral("pagefault")].toString(), QStringLiteral("none"));
}

// Covers accepted clicks, refused ones, and the counters as the page and the state show them.
void TestSimulator::inboxClicksAreCounted()
{
    // The click is a POST with an empty body; its target travels in the query.
    auto click = [&](const QString &on) {
        return finish(network.post(serviceRequest(QStringLiteral("/inbox/click?on=") + on, *sim),
                                   QByteArray()),
                      10000)
            .status;
    };
    QCOMPARE(click(QStringLiteral("badge")), 204);
    QCOMPARE(click(QStringLiteral("page")), 204);
    QCOMPARE(click(QStringLiteral("page")), 204);
    // An unknown target is refused, and so is a GET to the click address. Neither may count, which
    // the totals below confirm: one badge click and two page clicks.
    QCOMPARE(click(QStringLiteral("window")), 400);
    QCOMPARE(
        finish(network.get(serviceRequest(QStringLiteral("/inbox/click?on=badge"), *sim)), 10000)
            .status,
        404);
    QCOMPARE(sim->clicks(), 1);
    QCOMPARE(sim->pageClicks(), 2);

    // The page starts its counters where the simulator stands.
    const Answer inbox = finish(network.get(serviceRequest(QStringLiteral("/inbox"), *sim)), 10000);
    QVERIFY(inbox.body.contains("<span id=\"clicks\">1</span>"));
    QVERIFY(inbox.body.contains("<span id=\"pageclicks\">2</span>"));

    // clear empties the click counters as well as the request records.
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("clear=1"))));
    QCOMPARE(sim->clicks(), 0);
    QCOMPARE(sim->pageClicks(), 0);
}

// Each refused call pairs a valid time=11:11 with one bad item. If settings were applied one by
// one before the bad item was found, the time would change; it must still read 09:41 at the end.
void TestSimulator::controlIsAllOrNothing()
{
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&fault=bogus"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&slow=-1"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&versionfault=bogus"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&nosuchkey=1"))));
    // The unread count is refused below zero, at 1001, and when it is not a number.
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&unread=-1"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&unread=1001"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&unread=many"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&inboxlate=yes"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&pagefault=bogus"))));
    // The profile pages have no marker to lose.
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&pagefault=nomarkers"))));
    // Serving a file needs the run's token: other local users must not read files through it.
    QVERIFY(
        !sim->control(QUrlQuery(QStringLiteral("time=11:11&download=/etc/passwd&token=wrong"))));
    QVERIFY(!sim->control(QUrlQuery(QStringLiteral("time=11:11&download=/etc/passwd&token="))));
    QCOMPARE(sim->state()[QStringLiteral("time")].toString(), QStringLiteral("09:41"));
    QCOMPARE(sim->state()[QStringLiteral("unread")].toInt(), 3);

    // The same time value is accepted once the rest of the call is valid, so the refusals above
    // were due to their other item.
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("time=11:11&count=5&marker=Flux&fault=slow"
                                                  "&slow=7&version=2.0.0.1&versionfault=crlf"
                                                  "&unread=5&order=Shipped&inboxlate=1"
                                                  "&pagefault=signedout"))));
    const QJsonObject state = sim->state();
    QCOMPARE(state[QStringLiteral("time")].toString(), QStringLiteral("11:11"));
    // The count is text in the state, while unread and slow are numbers. This is what lets a count
    // such as "03" keep its zero.
    QCOMPARE(state[QStringLiteral("count")].toString(), QStringLiteral("5"));
    QCOMPARE(state[QStringLiteral("marker")].toString(), QStringLiteral("Flux"));
    QCOMPARE(state[QStringLiteral("fault")].toString(), QStringLiteral("slow"));
    QCOMPARE(state[QStringLiteral("slow")].toInt(), 7);
    QCOMPARE(state[QStringLiteral("version")].toString(), QStringLiteral("2.0.0.1"));
    QCOMPARE(state[QStringLiteral("versionfault")].toString(), QStringLiteral("crlf"));
    QCOMPARE(state[QStringLiteral("unread")].toInt(), 5);
    QCOMPARE(state[QStringLiteral("order")].toString(), QStringLiteral("Shipped"));
    QCOMPARE(state[QStringLiteral("inboxlate")].toBool(), true);
    QCOMPARE(state[QStringLiteral("pagefault")].toString(), QStringLiteral("signedout"));
}

// Requests are recorded by path with the query kept apart, so calls with different queries share
// one counter. Raw headers replace Qt's own values, so the recorded text must match exactly.
void TestSimulator::stateRecordsRequestsAndHeaders()
{
    QNetworkRequest request = updateRequest(QStringLiteral("/kwn/version?1.2.0.26"));
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    QCOMPARE(finish(network.get(request), 10000).status, 200);
    QCOMPARE(finish(network.get(request), 10000).status, 200);

    const QJsonObject requests = sim->state()[QStringLiteral("requests")].toObject();
    QVERIFY2(!requests.contains(QStringLiteral("/control")), "control calls are not counted");
    const QJsonObject seen = requests[QStringLiteral("/kwn/version")].toObject();
    QCOMPARE(seen[QStringLiteral("count")].toInt(), 2);
    QCOMPARE(seen[QStringLiteral("query")].toString(), QStringLiteral("1.2.0.26"));
    QCOMPARE(seen[QStringLiteral("accept")].toString(), QStringLiteral("text/html, */*"));
    QCOMPARE(seen[QStringLiteral("useragent")].toString(),
             QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));

    QVERIFY(sim->control(QUrlQuery(QStringLiteral("clear=1"))));
    // The list is empty even though the clearing call and this read of the state came after the
    // clearing, so neither leaves an entry of its own.
    QVERIFY(sim->state()[QStringLiteral("requests")].toObject().isEmpty());
}

void TestSimulator::versionEndpoint_data()
{
    QTest::addColumn<QString>("versionFault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("bare version") << "none" << 200 << QByteArray("1.2.0.27");
    QTest::newRow("line end") << "crlf" << 200 << QByteArray("1.2.0.27\r\n");
    QTest::newRow("21 characters") << "long21" << 200 << QByteArray("1.2.0.27-xxxxxxxxxxxx");
    QTest::newRow("20 characters") << "len20" << 200 << QByteArray("1.2.0.27-xxxxxxxxxxx");
    QTest::newRow("not found") << "404" << 404 << QByteArray();
    QTest::newRow("server error") << "500" << 500 << QByteArray();
    QTest::newRow("redirect") << "redirect" << 302 << QByteArray();
}

void TestSimulator::versionEndpoint()
{
    QFETCH(QString, versionFault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("versionfault"), versionFault}}));
    const Answer answer =
        finish(network.get(updateRequest(QStringLiteral("/kwn/version?1.2.0.26"))), 10000);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.body, body);
        // Compared as a whole, so a charset parameter added to the type would fail here, unlike on
        // the HTML pages.
        QCOMPARE(answer.contentType, QByteArray("text/plain"));
    }
    if (status == 302) {
        QVERIFY(answer.location.startsWith("/kwn/moved"));
        // A client that wrongly follows it is answered with a version.
        const Answer moved =
            finish(network.get(updateRequest(QString::fromLatin1(answer.location))), 10000);
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.body, QByteArray("1.2.0.27"));
    }
}

// The simulator accepts the request and sends nothing, so the client has to give up by itself.
void TestSimulator::versionStallNeverAnswers()
{
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("versionfault=stall"))));
    QNetworkRequest request = updateRequest(QStringLiteral("/kwn/version?1.2.0.26"));
    // Aborts the transfer after 1.5 seconds without data, well inside the ten seconds of finish.
    // The reply therefore ends with an error and counts as finished. Status 0 shows that not even
    // the headers arrived.
    request.setTransferTimeout(1500);
    const Answer answer = finish(network.get(request), 10000);
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, 0);
    QVERIFY(answer.error != QNetworkReply::NoError);
    QVERIFY(answer.body.isEmpty());
}

// finish waits for an end that must not come here, so the test runs its own loop and counts what
// arrives.
void TestSimulator::versionEndlessKeepsStreaming()
{
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("versionfault=endless"))));
    std::unique_ptr<QNetworkReply> reply(
        network.get(updateRequest(QStringLiteral("/kwn/version?1.2.0.26"))));
    // 4 MiB, or 4194304 bytes, far more than a version text, so reaching it shows a body that
    // keeps coming.
    constexpr qint64 enough = 4 * 1024 * 1024;
    qint64 received = 0;
    QEventLoop loop;
    // The data is read and dropped as it arrives, so the reply does not buffer megabytes. The loop
    // is the context object, and it is destroyed before the reply, so the lambda cannot run with a
    // dead loop.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        received += reply->readAll().size();
        if (received > enough)
            loop.quit();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The loop ends at the amount, at the end of the body or after ten seconds. This check rules
    // out the second and the next one the third.
    QVERIFY2(!reply->isFinished(), "the body ended");
    QVERIFY(received > enough);
    reply->abort();

    // The simulator keeps serving after the client gave up.
    QVERIFY(sim->control(QUrlQuery(QStringLiteral("versionfault=none"))));
    QCOMPARE(finish(network.get(updateRequest(QStringLiteral("/kwn/version?1"))), 10000).body,
             QByteArray("1.2.0.27"));
}

// Tests the three ways to set the file: none chosen, chosen through control, and given as a start
// argument.
void TestSimulator::downloadServesTheChosenFile()
{
    const QString address = QStringLiteral("/dizodezer/download?kwn.exe");
    QCOMPARE(finish(network.get(updateRequest(address)), 10000).status, 404);

    QTemporaryFile file;
    QVERIFY(file.open());
    // The length is given because the data contains zero bytes; without it the array would stop
    // after four. The 16 bytes are the 15 written ones and the literal's closing zero. The literal
    // is split after \x7f because E is a hexadecimal digit and would be read as part of the
    // escape.
    QByteArray bytes("\x7f"
                     "ELF\0\0binary\r\n\xff",
                     16);
    // Brings the file to 300016 bytes, so the comparison also covers a body far larger than the
    // short answers of the other tests.
    bytes += QByteArray(300000, 'k');
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing writes out buffered data before another process reads the file. The file stays on
    // disk until the QTemporaryFile object is destroyed, so its name remains valid for the rest of
    // the test.
    file.close();

    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("download"), file.fileName()}}));
    const Answer answer = finish(network.get(updateRequest(address)), 10000);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType, QByteArray("application/octet-stream"));
    QCOMPARE(answer.body, bytes);

    // A path without a file is accepted as a setting; its absence shows at the download, as a 404.
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("download"), file.fileName() + "-missing"}}));
    QCOMPARE(finish(network.get(updateRequest(address)), 10000).status, 404);

    // The same file given at start.
    SimulatorProcess own({QStringLiteral("--download"), file.fileName()});
    QVERIFY2(own.isReady(), qPrintable(own.error()));
    // Built by hand because updateRequest addresses the shared process.
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(own.updateHost(), address)));
    QCOMPARE(finish(network.get(request), 10000).body, bytes);
}

// Runs the program directly through QProcess, so that its output and its exit can be checked.
void TestSimulator::stopsCleanlyOnTerminate()
{
    QProcess process;
    process.start(builtProgram(QStringLiteral("kwsimulator")), {});
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output can arrive in pieces, so it is collected until the ready line is complete. The short
    // wait of 100 ms keeps the ten-second limit in force when nothing is printed.
    while (!out.contains("ready\n") && clock.elapsed() < 10000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    QVERIFY(out.contains("https_port="));
    QVERIFY(out.contains("http_port="));
    // Terminating before the ready line could hit the program while it is still starting, which is
    // not the case tested here.
    QVERIFY(out.contains("ready\n"));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    // On Unix terminate sends SIGTERM. A process that does not handle the signal dies from it and
    // is reported as CrashExit, so a normal exit with code 0 shows an orderly stop.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// Runs the tests with a QCoreApplication, which provides the event loop for network and timers
// without needing a display. The moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
