// The simulator's pages as the real browser sees them: the notifier reads the serialized DOM
// and the main frame's address, so the markup and the addresses must survive Chromium as
// written.
#include "tests/support/simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

namespace {

// Turns the asynchronous toHtml() into a plain call by running a local event loop until the
// callback delivers the text. If nothing comes within ten seconds the result is an empty string,
// which the pattern checks in the caller then report.
QString serialized(QWebEnginePage &page)
{
    QString html;
    bool done = false;
    QEventLoop loop;
    page.toHtml([&](const QString &result) {
        html = result;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // If the callback has already run, its quit() had no running loop to stop, and exec() would
    // sit out the whole ten seconds. The flag avoids that.
    if (!done)
        loop.exec();
    return html;
}

// What a watch profile reads, taken the way a browser sees it: null where nothing matches.
QJsonObject readings(QWebEnginePage &page)
{
    // The script hands back one JSON string rather than an object, so a selector that matches
    // nothing arrives as an explicit null, distinct from a key that is absent.
    const QString script = QStringLiteral(R"(
(function () {
  function text(selector) {
    var e = document.querySelector(selector);
    return e ? e.textContent.trim() : null;
  }
  // The page's own time since its load event ended (-1 before).
  function loadedFor() {
    var nav = performance.getEntriesByType("navigation")[0];
    return nav && nav.loadEventEnd > 0 ? performance.now() - nav.loadEventEnd : -1;
  }
  return JSON.stringify({title: document.title, badge: text("#unread"),
                         rows: document.querySelectorAll("tr.unread").length,
                         status: text("#status"), clicks: text("#clicks"),
                         pageclicks: text("#pageclicks"),
                         sinceLoad: loadedFor()});
})())");
    QString json;
    bool done = false;
    QEventLoop loop;
    page.runJavaScript(script, [&](const QVariant &result) {
        json = result.toString();
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    // After a timeout the string is empty and so is the object. Its values are then undefined,
    // which equals neither null nor a text, so a failed reading cannot pass for a missing element.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Waits until the page shows exactly this address and a load has finished since the call. The
// address alone is not enough, because it can change before the document is complete. Callers
// start the load just before and call this without returning to the event loop, so the spy sees
// the finish. It returns false after ms milliseconds.
bool waitForUrl(QWebEnginePage &page, const QString &url, int ms)
{
    QSignalSpy loads(&page, &QWebEnginePage::loadFinished);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // The fully encoded form keeps escapes such as %3A as they are, so the comparison is on
        // the literal address.
        if (page.url().toString(QUrl::FullyEncoded) == url && !loads.isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

// One simulator process and one browser profile serve all the tests, so settings and cookies carry
// over from one test to the next. A test that depends on a setting must set it itself before it
// loads a page.
class TestSimulatorBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void streamPageSurvivesSerialization_data();
    void streamPageSurvivesSerialization();
    void loginReachesLoginDoneThenSettings();
    void profilePagesReadAsWatched_data();
    void profilePagesReadAsWatched();
    void lateBadgeAppearsAfterLoad();
    void badgeClickReachesItsHandlers();

private:
    std::unique_ptr<SimulatorProcess> sim;
    // Declared after the simulator, so it is also destroyed before it. Pages are locals of the
    // tests and are gone by then, as a profile must outlive its pages.
    std::unique_ptr<QWebEngineProfile> profile;
};

void TestSimulatorBrowser::initTestCase()
{
    sim = std::make_unique<SimulatorProcess>();
    // A failure here makes Qt Test skip the test functions, so they may use the simulator without
    // checking it again.
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
    profile = std::make_unique<QWebEngineProfile>(); // off the record
}

void TestSimulatorBrowser::cleanupTestCase()
{
    profile.reset();
    sim.reset();
}

// The rows pick values that would change if anything treated them as numbers or normalised them: a
// time and a count with leading zeros, a count of 0, and a marker in lower case.
void TestSimulatorBrowser::streamPageSurvivesSerialization_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("count");

    QTest::newRow("Stream") << "Stream"
                            << "12:34"
                            << "3";
    QTest::newRow("Flux") << "Flux"
                          << "00:07"
                          << "0";
    QTest::newRow("lower case") << "stream"
                                << "23:59"
                                << "042";
}

void TestSimulatorBrowser::streamPageSurvivesSerialization()
{
    QFETCH(QString, marker);
    QFETCH(QString, time);
    QFETCH(QString, count);
    // The page must be configured before it is loaded, since the markup is checked only once.
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("marker"), marker},
                                   {QStringLiteral("time"), time},
                                   {QStringLiteral("count"), count}}));

    QWebEnginePage page(profile.get());
    const QString base = QStringLiteral("https://") + sim->serviceHost();
    // The address loaded carries a query and the one waited for does not, so the test gets past
    // this point only when the browser has ended up at /stream without it.
    page.load(QUrl(base + QStringLiteral("/stream?tab=XX")));
    QVERIFY2(waitForUrl(page, base + QStringLiteral("/stream"), 30000),
             qPrintable(page.url().toString()));

    const QString html = serialized(page);
    QVERIFY(html.contains(marker + QStringLiteral("</span></div>")));
    // The serializer writes a no-break space as the entity, so the pattern looks for the text
    // &nbsp; and not for the character.
    const auto timeMatch =
        QRegularExpression(QStringLiteral("(\\d\\d):(\\d\\d)</a></span> &nbsp;-&nbsp; <"))
            .match(html);
    QVERIFY2(timeMatch.hasMatch(), qPrintable(html));
    QCOMPARE(timeMatch.captured(1) + QLatin1Char(':') + timeMatch.captured(2), time);
    const auto countMatch =
        QRegularExpression(QStringLiteral(">(\\d+)</span></span></a>")).match(html);
    QVERIFY2(countMatch.hasMatch(), qPrintable(html));
    // Compared as text: for the row "042" a capture of "42" would be a failure.
    QCOMPARE(countMatch.captured(1), count);
}

void TestSimulatorBrowser::loginReachesLoginDoneThenSettings()
{
    QWebEnginePage page(profile.get());
    const QString base = QStringLiteral("https://") + sim->serviceHost();
    page.load(QUrl(base + QStringLiteral("/login")));
    // The login page has to be finished before the list below is connected. Otherwise its own
    // loadFinished would be recorded and seen.first() would be the login address.
    QVERIFY(waitForUrl(page, base + QStringLiteral("/login"), 30000));

    QStringList seen;
    connect(&page, &QWebEnginePage::loadFinished, this,
            [&] { seen << page.url().toString(QUrl::FullyEncoded); });
    page.runJavaScript(QStringLiteral("document.getElementById('signin').click();"));

    // The inner address stays percent-encoded, as the recorded addresses are taken in fully
    // encoded form too.
    const QString loginDone = base + QStringLiteral("/accounts/CheckCookie?chtml=LoginDoneHtml"
                                                    "&dnConn=https%3A%2F%2Faccounts.youtube.com"
                                                    "&pstMsg=1");
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(base + QStringLiteral("/settings/")), 30000);
    // The login-done page finishes loading as its own page before the browser moves on.
    QCOMPARE(seen.first(), loginDone);
    // Index 1 exists here: the list contains the settings address, and its first entry was just
    // shown to be a different one.
    QCOMPARE(seen.at(1), base + QStringLiteral("/settings/"));
    // Looks at what the simulator recorded for the settings request, which shows that the browser
    // really sent the login cookie and not merely that it reached the address.
    QVERIFY(sim->state()[QStringLiteral("requests")][QStringLiteral("/settings/")]
                        [QStringLiteral("cookie")]
                            .toString()
                            .contains(QLatin1String("kwlogin=")));
}

// Each row lists only the keys it cares about, and other readings are ignored. In the changed
// markup the title still reads the same while the badge or status must be null and the unread rows
// 0.
void TestSimulatorBrowser::profilePagesReadAsWatched_data()
{
    QTest::addColumn<bool>("inbox");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonValue none = QJsonValue::Null;
    QTest::newRow("inbox") << true << "none"
                           << QJsonObject{{"title", "(5) Inbox"}, {"badge", "5"}, {"rows", 5}};
    QTest::newRow("inbox in changed markup")
        << true << "markup" << QJsonObject{{"title", "(5) Inbox"}, {"badge", none}, {"rows", 0}};
    QTest::newRow("order") << false << "none"
                           << QJsonObject{{"title", "Order 1042 - Kwill"}, {"status", "Shipped"}};
    QTest::newRow("order in changed markup")
        << false << "markup" << QJsonObject{{"title", "Order 1042 - Kwill"}, {"status", none}};
}

void TestSimulatorBrowser::profilePagesReadAsWatched()
{
    QFETCH(bool, inbox);
    QFETCH(QString, fault);
    QFETCH(QJsonObject, expected);
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("fault"), fault}}));
    QVERIFY(sim->setUnread(5));
    QVERIFY(sim->setOrder(QStringLiteral("Shipped")));

    QWebEnginePage page(profile.get());
    const QUrl url = inbox ? sim->inboxUrl() : sim->orderUrl();
    page.load(url);
    QVERIFY(waitForUrl(page, url.toString(QUrl::FullyEncoded), 30000));
    const QJsonObject read = readings(page);
    // The comparison includes the JSON type: the badge is the string "5", the row count the number
    // 5. On a mismatch the message shows the complete reading.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(read.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") +
                            QString::fromUtf8(QJsonDocument(read).toJson())));
}

void TestSimulatorBrowser::lateBadgeAppearsAfterLoad()
{
    // The last row of the preceding test leaves the fault at "markup", in which the badge is never
    // found, so it has to be reset here.
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("fault"), QStringLiteral("none")}}));
    QVERIFY(sim->setUnread(7));
    QVERIFY(sim->setInboxLate(true));

    QWebEnginePage page(profile.get());
    page.load(sim->inboxUrl());
    QVERIFY(waitForUrl(page, sim->inboxUrl().toString(QUrl::FullyEncoded), 30000));
    // This clock only feeds the message at the end. The checks use the page's own clock, since
    // time passes between the load event and the moment this process notices it.
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    QJsonObject read = readings(page);
    QCOMPARE(read.value(QStringLiteral("title")).toString(), QStringLiteral("(7) Inbox"));
    // Before 1.5 s after the load by the page's own clock, there is no badge
    // and no unread row.
    // A busy machine may read later than that; then it says nothing.
    const auto early = [](const QJsonObject &r) {
        // A reading counts as early from 0 up to 1400 ms, which leaves 100 ms before the badge may
        // appear. With -1, before the load event has ended, or with 1600, the checks below pass
        // without judging anything.
        const double since = r.value(QStringLiteral("sinceLoad")).toDouble();
        return since >= 0 && since < 1400;
    };
    QVERIFY2(!early(read) || read.value(QStringLiteral("badge")).isNull(),
             "the badge is there at the load");
    QVERIFY2(!early(read) || read.value(QStringLiteral("rows")).toInt() == 0,
             "the unread rows are there at the load");
    QTest::qWait(500);
    read = readings(page);
    QVERIFY2(!early(read) || read.value(QStringLiteral("badge")).isNull(), "the badge came early");

    // The macro evaluates its expression repeatedly, so the script runs anew on each try until the
    // badge reads 7 or ten seconds are over.
    QTRY_COMPARE_WITH_TIMEOUT(readings(page).value(QStringLiteral("badge")).toString(),
                              QStringLiteral("7"), 10000);
    QCOMPARE(readings(page).value(QStringLiteral("rows")).toInt(), 7);
    qInfo("badge drawn %lld ms after the load finished", qint64(sinceLoad.elapsed()));
}

// Two clicks are made, one on the badge and one on the table. The badge's handler must count 1 and
// the page's 2, so the badge click has to reach both and the table click only the page's.
void TestSimulatorBrowser::badgeClickReachesItsHandlers()
{
    QVERIFY(sim->control(QUrlQuery{{QStringLiteral("fault"), QStringLiteral("none")},
                                   {QStringLiteral("clear"), QStringLiteral("1")}}));
    // Undoes the late badge of the preceding test. With it, the element would not exist yet when
    // the script asks for it, and the script would stop before either click.
    QVERIFY(sim->setInboxLate(false));
    QWebEnginePage page(profile.get());
    page.load(sim->inboxUrl());
    QVERIFY(waitForUrl(page, sim->inboxUrl().toString(QUrl::FullyEncoded), 30000));

    page.runJavaScript(QStringLiteral("document.getElementById('unread').click();"
                                      "document.querySelector('table').click();"));
    // The counts reach the simulator some time after the script ran. Waiting for the page's total
    // of 2 first means both clicks have arrived when the badge's count is compared.
    QTRY_COMPARE_WITH_TIMEOUT(sim->pageClicks(), 2, 10000);
    QCOMPARE(sim->clicks(), 1);
    const QJsonObject read = readings(page);
    QCOMPARE(read.value(QStringLiteral("clicks")).toString(), QStringLiteral("1"));
    QCOMPARE(read.value(QStringLiteral("pageclicks")).toString(), QStringLiteral("2"));
}

int main(int argc, char *argv[])
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute takes effect only if set before
    // the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSimulatorBrowser test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_simulatorbrowser.moc"
