// The profile watcher against the simulator's inbox and order pages, in the
// real browser engine.
#include "common/error.h"
#include "notifier/watch/profilewatcher.h"
#include "tests/support/guitest.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <csignal>

using namespace kwillwatch;

namespace {
constexpr int CheckTimeout = 30000;

Reading reading(const QString &label, ReadingKind kind, const QString &expression,
                AlertRule alert = AlertRule::Changes, const QStringList &quiet = {})
{
    Reading r;
    r.label = label;
    r.kind = kind;
    r.expression = expression;
    r.alert = alert;
    r.quiet = quiet;
    return r;
}

WatchProfile profile(const QString &name, const QUrl &address, const QList<Reading> &readings,
                     int wait = 0)
{
    WatchProfile p;
    p.name = name;
    p.address = address.toString();
    p.wait = wait;
    p.readings = readings;
    return p;
}
// Pages that misbehave, served over plain HTTP on loopback: each path has
// its page, every answer closes its connection.
class FixtureServer : public QObject
{
public:
    explicit FixtureServer(const QHash<QString, QByteArray> &pages) : pages(pages)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *c = server.nextPendingConnection()) {
                connect(c, &QTcpSocket::disconnected, c, [this, c] {
                    requests.remove(c);
                    c->deleteLater();
                });
                connect(c, &QTcpSocket::readyRead, c, [this, c] { answer(c); });
            }
        });
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

private:
    void answer(QTcpSocket *c)
    {
        QByteArray &seen = requests[c];
        seen += c->readAll();
        if (!seen.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromLatin1(seen.split(' ').value(1)).section(u'?', 0, 0);
        requests.remove(c);
        const QByteArray body = pages.value(path);
        c->write((body.isNull() ? QByteArray("HTTP/1.1 404 Not Found\r\n")
                                : QByteArray("HTTP/1.1 200 OK\r\n")) +
                 "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                 "Connection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        c->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QString, QByteArray> pages;
    QHash<QTcpSocket *, QByteArray> requests;
};

const QByteArray PlainPage = "<html><head><title>(5) Plain</title></head><body>"
                             "<span id=\"unread\">5</span></body></html>";
// Draws nothing more after the load, then computes for ever.
const QByteArray LoopingPage =
    "<html><head><title>Busy</title></head><body><p>Loading...</p><script>"
    "addEventListener('load', () => setTimeout(() => { for (;;) {} }, 300));"
    "</script></body></html>";
// Goes to itself again as soon as it has loaded.
const QByteArray ReloadingPage = "<html><head><title>Again</title></head><body><p>Again</p><script>"
                                 "addEventListener('load', () => setTimeout(() => "
                                 "location.replace(location.pathname + '?at=' + Date.now()), 50));"
                                 "</script></body></html>";
// Web applications that draw their counts only while shown: one skips its
// drawing while the page is hidden, one draws after a chain of short timers
// (a hidden page's timers wake once a second at most).
const QByteArray ShownOnlyPage =
    "<html><head><title>Feed</title></head><body><script>"
    "const draw = () => { if (document.visibilityState === 'visible' &&"
    " !document.getElementById('unread'))"
    " document.body.insertAdjacentHTML('beforeend', '<span id=\"unread\">7</span>'); };"
    "document.addEventListener('visibilitychange', draw); draw();"
    "</script></body></html>";
const QByteArray TimerChainPage =
    "<html><head><title>Feed</title></head><body><script>"
    "let steps = 0; const step = () => { if (++steps < 60) setTimeout(step, 10);"
    " else document.body.insertAdjacentHTML('beforeend', '<span id=\"unread\">7</span>'); };"
    "addEventListener('load', step);"
    "</script></body></html>";
} // namespace

class TestProfileWatcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void upAlertsOnceAndQuietValuesStaySilent();
    void lateContentIsReadWithinTheWait();
    void unreadablePageIsToldOncePerEpisode();
    void signedOutIsToldOnceAndEndsAfterSigningIn();
    void killedRendererDuringACheckLosesNoChange();
    void profilesTakeTurnsAtTheirOwnIntervals();
    void testReadsInTurnAndKeepsNothing();
    void failingAlertListenerLeavesTheWatchGoing();
    void nothingUnreadReadsZero_data();
    void nothingUnreadReadsZero();
    void serverDownIsToldAndTheChangeMeanwhileOnce();
    void signInFormAtTheSameAddressIsSignedOut();
    void listDrawnAfterTheLoadIsReadWhole();
    void pageThatNeverSettlesEndsAtTheDeadline_data();
    void pageThatNeverSettlesEndsAtTheDeadline();
    void renamedProfileKeepsItsValues();
    void pageIsReadAsShown_data();
    void pageIsReadAsShown();

private:
    // Checks one profile now and waits for the end of that check.
    bool check(const QString &name);
    QStringList noticesWith(const QString &text) const;
    // The alert spied at index i (negative: from the end).
    Alert alertAt(qsizetype i) const;

    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<QWebEngineProfile> browser;
    std::unique_ptr<ProfileWatcher> watcher;
    // How the last check ended, as the history hears it.
    CheckOutcome lastEnding() const;
    std::unique_ptr<QSignalSpy> alerts, notices, checks, endings;
};

void TestProfileWatcher::initTestCase()
{
    env = std::make_unique<IsolatedEnvironment>();
    sim = std::make_unique<SimulatorProcess>();
    QVERIFY2(sim->isReady(), qPrintable(sim->error()));
    browser = std::make_unique<QWebEngineProfile>();
}

void TestProfileWatcher::init()
{
    QVERIFY(sim->control({{"unread", "3"},
                          {"order", "Packed"},
                          {"inboxlate", "0"},
                          {"fault", "none"},
                          {"pagefault", "same"}}));
    watcher = std::make_unique<ProfileWatcher>(browser.get());
    // Checks come when the test asks for them, unless it sets intervals.
    watcher->setFirstCheckDelay(24 * 3600 * 1000);
    alerts = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::alert);
    notices = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::notice);
    checks = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::checked);
    endings = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::concluded);
}

void TestProfileWatcher::cleanup()
{
    alerts.reset();
    notices.reset();
    checks.reset();
    endings.reset();
    watcher.reset();
}

void TestProfileWatcher::cleanupTestCase()
{
    browser.reset();
    sim.reset();
    env.reset();
}

bool TestProfileWatcher::check(const QString &name)
{
    const int before = checks->count();
    watcher->checkNow(name);
    return QTest::qWaitFor([&] { return checks->count() > before; }, CheckTimeout);
}

QStringList TestProfileWatcher::noticesWith(const QString &text) const
{
    QStringList found;
    for (const QList<QVariant> &n : *notices)
        if (n.at(0).value<Notice>().text == text)
            found << text;
    return found;
}

CheckOutcome TestProfileWatcher::lastEnding() const
{
    if (endings->isEmpty())
        qFatal("no check has ended");
    return endings->last().at(2).value<CheckOutcome>();
}

Alert TestProfileWatcher::alertAt(qsizetype i) const
{
    return alerts->at(i < 0 ? alerts->size() + i : i).at(0).value<Alert>();
}

void TestProfileWatcher::upAlertsOnceAndQuietValuesStaySilent()
{
    watcher->setProfiles({profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Unread"), ReadingKind::Title, QStringLiteral("\\((\\d+)\\)"),
                 AlertRule::Up, {QStringLiteral("0")}),
         reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr.unread"))})});
    QVERIFY(check(QStringLiteral("Inbox"))); // the baseline: silent
    QCOMPARE(alerts->count(), 0);
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("3")));
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(1),
             std::optional<QString>(QStringLiteral("3")));

    QVERIFY(sim->setUnread(5));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1); // one alert names both readings that changed
    const Alert alert = alertAt(0);
    QCOMPARE(alert.watch, QStringLiteral("Inbox"));
    QCOMPARE(alert.address, sim->inboxUrl().toString());
    QCOMPARE(alert.title, QStringLiteral("Unread: 5; Rows: 5"));
    QCOMPARE(alert.line, QStringLiteral("Inbox: Unread: 5; Rows: 5"));
    QCOMPARE(alert.heading, QStringLiteral("Kwillwatch: Inbox"));

    QVERIFY(check(QStringLiteral("Inbox"))); // 5 -> 5
    QCOMPARE(alerts->count(), 1);
    QVERIFY(sim->setUnread(4)); // down: "up" is silent, but the rows changed
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 2);
    QCOMPARE(alertAt(-1).title, QStringLiteral("Rows: 4"));
    QVERIFY(sim->setUnread(0)); // quiet for the title, a change for the rows
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alertAt(-1).title, QStringLiteral("Rows: 0"));
    QCOMPARE(notices->count(), 0);
    QVERIFY(!watcher->hasPage()); // let go after each check
}

void TestProfileWatcher::lateContentIsReadWithinTheWait()
{
    QVERIFY(sim->setInboxLate(true));
    watcher->setProfiles({profile(
        QStringLiteral("Badge"), sim->inboxUrl(),
        {reading(QStringLiteral("Unread"), ReadingKind::Text, QStringLiteral("#unread"))}, 5)});
    QVERIFY(check(QStringLiteral("Badge")));
    QCOMPARE(watcher->state(QStringLiteral("Badge"))->values().value(0),
             std::optional<QString>(QStringLiteral("3")));
    QCOMPARE(watcher->state(QStringLiteral("Badge"))->status(), ProfileStatus::Ok);
}

void TestProfileWatcher::unreadablePageIsToldOncePerEpisode()
{
    const QString told = QStringLiteral("Kwillwatch cannot read Orders any more.");
    watcher->setProfiles({profile(
        QStringLiteral("Orders"), sim->orderUrl(),
        {reading(QStringLiteral("Status"), ReadingKind::Text, QStringLiteral("#status"))})});
    QVERIFY(check(QStringLiteral("Orders")));
    QVERIFY(sim->control({{"pagefault", "markup"}}));
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(check(QStringLiteral("Orders")));
        QCOMPARE(noticesWith(told).size(), i >= 3 ? 1 : 0);
        QCOMPARE(lastEnding(), CheckOutcome::CannotRead);
    }
    // Readable again, with another value: the change made meanwhile is told once.
    QVERIFY(sim->control({{"pagefault", "same"}, {"order", "Shipped"}}));
    QVERIFY(check(QStringLiteral("Orders")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).title, QStringLiteral("Status: Shipped"));
    QCOMPARE(watcher->state(QStringLiteral("Orders"))->status(), ProfileStatus::Ok);
    QVERIFY(check(QStringLiteral("Orders")));
    QVERIFY(sim->setOrder(QStringLiteral("Delivered")));
    QVERIFY(check(QStringLiteral("Orders")));
    QCOMPARE(alerts->count(), 2);
    QCOMPARE(alertAt(1).title, QStringLiteral("Status: Delivered"));
    QCOMPARE(noticesWith(told).size(), 1);
}

void TestProfileWatcher::signedOutIsToldOnceAndEndsAfterSigningIn()
{
    const QString told =
        QStringLiteral("You are signed out of Orders. Sign in again in the Kwillwatch window.");
    WatchProfile orders =
        profile(QStringLiteral("Orders"), sim->orderUrl(),
                {reading(QStringLiteral("Status"), ReadingKind::Text, QStringLiteral("#status"))});
    orders.signIn = QStringLiteral("https://") + sim->serviceHost() + QStringLiteral("/login");
    watcher->setProfiles({orders});
    QVERIFY(check(QStringLiteral("Orders")));
    QVERIFY(sim->control({{"pagefault", "signedout"}}));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(check(QStringLiteral("Orders")));
        QCOMPARE(noticesWith(told).size(), 1);
        QCOMPARE(watcher->state(QStringLiteral("Orders"))->status(), ProfileStatus::SignedOut);
        QCOMPARE(lastEnding(), CheckOutcome::SignedOut);
    }
    // Signing in, as the user would in the window (same browser profile).
    QWebEnginePage window(browser.get());
    QSignalSpy loaded(&window, &QWebEnginePage::loadFinished);
    window.load(QUrl(orders.signIn + QStringLiteral("/submit")));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, CheckTimeout);
    QVERIFY(check(QStringLiteral("Orders")));
    QCOMPARE(watcher->state(QStringLiteral("Orders"))->status(), ProfileStatus::Ok);
    // A later expiry is told again.
    QVERIFY(sim->control({{"pagefault", "signedout"}}));
    QVERIFY(check(QStringLiteral("Orders")));
    QCOMPARE(noticesWith(told).size(), 2);
    QCOMPARE(alerts->count(), 0);
}

void TestProfileWatcher::killedRendererDuringACheckLosesNoChange()
{
    watcher->setProfiles({profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Unread"), ReadingKind::Text, QStringLiteral("#unread"))})});
    QVERIFY(check(QStringLiteral("Inbox")));
    QVERIFY(sim->setUnread(7));
    QVERIFY(sim->control({{"pagefault", "slow"}}));
    const int before = checks->count();
    watcher->checkNow(QStringLiteral("Inbox"));
    // While the slow page loads, its renderer dies.
    QTRY_VERIFY_WITH_TIMEOUT(watcher->hasPage(), CheckTimeout);
    QWebEnginePage *page = watcher->findChild<QWebEnginePage *>();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->renderProcessPid() > 0, CheckTimeout);
    QCOMPARE(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(checks->count() > before, CheckTimeout);
    QCOMPARE(alerts->count(), 0);
    QCOMPARE(notices->count(), 0);
    QCOMPARE(lastEnding(), CheckOutcome::Crashed);
    // The next check sees the change, once.
    QVERIFY(sim->control({{"pagefault", "same"}}));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(lastEnding(), CheckOutcome::Read);
    QCOMPARE(endings->last().at(3).value<QList<std::optional<QString>>>(),
             (QList<std::optional<QString>>{QStringLiteral("7")}));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).changes.value(0).value, QStringLiteral("7"));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
}

void TestProfileWatcher::profilesTakeTurnsAtTheirOwnIntervals()
{
    // A "minute" of a second: the inbox every second, the order every three.
    // How long a check takes depends on the machine, so the test waits for
    // checks rather than for time, and then looks only at what no speed can
    // change: the order of the turns and the least time between them.
    watcher->setMinuteMs(1000);
    watcher->setFirstCheckDelay(0);
    WatchProfile inbox = profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Unread"), ReadingKind::Title, QStringLiteral("\\((\\d+)\\)"))});
    inbox.interval = 1;
    WatchProfile orders =
        profile(QStringLiteral("Orders"), sim->orderUrl(),
                {reading(QStringLiteral("Status"), ReadingKind::Text, QStringLiteral("#status"))});
    orders.interval = 3;
    int most = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this,
            [&] { most = qMax(most, int(watcher->findChildren<QWebEnginePage *>().size())); });
    poll.start(20);
    // When each check ended, on the test's monotonic clock.
    QElapsedTimer clock;
    clock.start();
    QList<std::pair<QString, qint64>> ends;
    connect(watcher.get(), &ProfileWatcher::checked, this, [&](const QString &name) {
        ends.append({name, clock.elapsed()});
    });
    const auto count = [&](const QString &name) {
        return std::count_if(ends.cbegin(), ends.cend(),
                             [&](const auto &end) { return end.first == name; });
    };
    watcher->setProfiles({inbox, orders});
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("Orders")) >= 3, 10 * CheckTimeout);
    watcher->shutdown();

    QStringList turns;
    QHash<QString, qint64> lastEnd;
    for (const auto &[name, at] : std::as_const(ends)) {
        turns << name.left(1);
        // The next check starts an interval after the end of the one before.
        const qint64 interval = name == QLatin1String("Inbox") ? 1000 : 3000;
        if (lastEnd.contains(name))
            QVERIFY2(at - lastEnd[name] >= interval,
                     qPrintable(QStringLiteral("%1 again after %2 ms: %3")
                                    .arg(name)
                                    .arg(at - lastEnd[name])
                                    .arg(turns.join(QString()))));
        lastEnd[name] = at;
    }
    // Both are due at the start, in their order; after that the inbox is
    // due sooner than the order every time, so it always has its turn
    // between two of the order's.
    const QString order = turns.join(QString());
    QVERIFY2(order.startsWith(QStringLiteral("IO")), qPrintable(order));
    QVERIFY2(!order.contains(QStringLiteral("OO")), qPrintable(order));
    QCOMPARE(most, 1); // never two pages at once
    QCOMPARE(alerts->count(), 0);
}

void TestProfileWatcher::testReadsInTurnAndKeepsNothing()
{
    const WatchProfile inbox = profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Unread"), ReadingKind::Title, QStringLiteral("\\((\\d+)\\)")),
         reading(QStringLiteral("Broken"), ReadingKind::Count, QStringLiteral("div["))});
    watcher->setProfiles({inbox});
    QVERIFY(check(QStringLiteral("Inbox"))); // baseline 3
    QSignalSpy tests(watcher.get(), &ProfileWatcher::tested);
    // The most pages alive at once, looked at every turn of the event loop.
    qsizetype pages = 0;
    QTimer look;
    connect(&look, &QTimer::timeout, this,
            [&] { pages = qMax(pages, watcher->findChildren<QWebEnginePage *>().size()); });
    look.start(0);

    QVERIFY(sim->setUnread(5));
    const int before = checks->count();
    watcher->checkNow(QStringLiteral("Inbox"));
    const quint64 first = watcher->test(inbox); // waits for the end of the check
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 1, CheckTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(checks->count() > before, CheckTimeout);
    QCOMPARE(tests[0][0].toULongLong(), first);
    const auto results = tests[0][1].value<QList<ReadResult>>();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].value, QStringLiteral("5"));
    QCOMPARE(results[1].status, ReadResult::Error);
    QVERIFY2(results[1].error.contains(QStringLiteral("'div[' is not a valid selector")),
             qPrintable(results[1].error));
    QCOMPARE(tests[0][3].toString(), QString());
    // The test moved no baseline: the check still saw 3 -> 5.
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).changes.value(0).value, QStringLiteral("5"));
    QCOMPARE(pages, 1);

    // A page that cannot load says so, and changes nothing either.
    WatchProfile nowhere = inbox;
    nowhere.address = QStringLiteral("https://127.0.0.1:9/");
    watcher->test(nowhere);
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 2, CheckTimeout);
    QCOMPARE(tests[1][3].toString(), QStringLiteral("The page could not be loaded."));
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("5")));
    QCOMPARE(watcher->lastResults(QStringLiteral("Inbox")).value(1).status, ReadResult::Error);
}

void TestProfileWatcher::failingAlertListenerLeavesTheWatchGoing()
{
    watcher->setProfiles({profile(
        QStringLiteral("Orders"), sim->orderUrl(),
        {reading(QStringLiteral("Status"), ReadingKind::Text, QStringLiteral("#status"))})});
    QVERIFY(check(QStringLiteral("Orders")));
    bool thrown = false;
    const auto connection = connect(watcher.get(), &ProfileWatcher::alert, this, [&] {
        if (!std::exchange(thrown, true))
            throw kw::Error(QStringLiteral("the listener failed"));
    });
    // The exception reaches the error box instead of ending the program.
    DialogAnswer box;
    answerNextDialog(&box);
    QVERIFY(sim->setOrder(QStringLiteral("Shipped")));
    watcher->checkNow(QStringLiteral("Orders"));
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, CheckTimeout);
    QVERIFY(thrown);
    QCOMPARE(box.text, QStringLiteral("the listener failed"));
    // The watch goes on: the next change is told.
    QVERIFY(sim->setOrder(QStringLiteral("Delivered")));
    QTRY_VERIFY_WITH_TIMEOUT(watcher->checking().isEmpty(), CheckTimeout);
    QVERIFY(check(QStringLiteral("Orders")));
    disconnect(connection);
    QCOMPARE(alertAt(-1).changes.value(0).value, QStringLiteral("Delivered"));
}

// Nothing unread: the title loses its number and the badge is removed. A
// reading that declares absence as 0 reads 0 on the recognised page.
void TestProfileWatcher::nothingUnreadReadsZero_data()
{
    QTest::addColumn<Reading>("unread");
    Reading title = reading(QStringLiteral("Unread"), ReadingKind::Title,
                            QStringLiteral("\\((\\d+)\\)"), AlertRule::Up);
    title.absent = AbsentValue::Zero;
    Reading badge = reading(QStringLiteral("Unread"), ReadingKind::Text, QStringLiteral("#unread"),
                            AlertRule::Up);
    badge.absent = AbsentValue::Zero;
    QTest::newRow("the title's number") << title;
    QTest::newRow("the badge") << badge;
}

void TestProfileWatcher::nothingUnreadReadsZero()
{
    QFETCH(Reading, unread);
    WatchProfile inbox = profile(QStringLiteral("Inbox"), sim->inboxUrl(), {unread});
    inbox.anchor = QStringLiteral("table.mail");
    watcher->setProfiles({inbox});
    QVERIFY(check(QStringLiteral("Inbox")));
    QVERIFY(sim->setUnread(0));
    for (int i = 0; i < 4; ++i)
        QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(notices->count(), 0);
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->status(), ProfileStatus::Ok);
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(alerts->count(), 0);
    // The first mail after it is told.
    QVERIFY(sim->setUnread(1));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).title, QStringLiteral("Unread: 1"));
}

// The server stopped: every check fails to load. Three in a row are told
// once; the mail that came meanwhile is told once when it is back.
void TestProfileWatcher::serverDownIsToldAndTheChangeMeanwhileOnce()
{
    const QString told = QStringLiteral("Kwillwatch cannot read Inbox any more.");
    watcher->setProfiles({profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr.unread"))})});
    QVERIFY(check(QStringLiteral("Inbox")));
    const QDateTime before = watcher->state(QStringLiteral("Inbox"))->lastCheck();
    QVERIFY(sim->stop());
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(check(QStringLiteral("Inbox")));
        QCOMPARE(noticesWith(told).size(), i >= 3 ? 1 : 0);
    }
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->status(), ProfileStatus::CannotRead);
    QVERIFY(watcher->state(QStringLiteral("Inbox"))->lastCheck() > before);
    QVERIFY(sim->restart());
    QVERIFY(sim->setUnread(5));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).title, QStringLiteral("Rows: 5"));
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->status(), ProfileStatus::Ok);
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(noticesWith(told).size(), 1);
}

// A webmail signs out at the inbox's own address: a sign-in form, where a
// count of rows reads 0. That is told once, and its 0 is never taken.
void TestProfileWatcher::signInFormAtTheSameAddressIsSignedOut()
{
    const QString told =
        QStringLiteral("You are signed out of Inbox. Sign in again in the Kwillwatch window.");
    watcher->setProfiles({profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr.unread"))})});
    QVERIFY(check(QStringLiteral("Inbox")));
    QVERIFY(sim->control({{"pagefault", "signinhere"}}));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(check(QStringLiteral("Inbox")));
        QCOMPARE(noticesWith(told).size(), 1);
        QCOMPARE(watcher->state(QStringLiteral("Inbox"))->status(), ProfileStatus::SignedOut);
        QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
                 std::optional<QString>(QStringLiteral("3")));
    }
    // Signed in again with nothing new: no alert.
    QVERIFY(sim->control({{"pagefault", "same"}}));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->status(), ProfileStatus::Ok);
    QCOMPARE(alerts->count(), 0);
    QCOMPARE(notices->count(), 1);
}

// The late inbox draws its rows by script after the load: a count alone must
// wait for the page to settle, not take the 0 it finds at once.
void TestProfileWatcher::listDrawnAfterTheLoadIsReadWhole()
{
    QVERIFY(sim->setInboxLate(true));
    watcher->setProfiles({profile(
        QStringLiteral("Inbox"), sim->inboxUrl(),
        {reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr.unread"))}, 10)});
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("3")));
    QVERIFY(sim->setUnread(5));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).title, QStringLiteral("Rows: 5"));
}

void TestProfileWatcher::pageThatNeverSettlesEndsAtTheDeadline_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("a script that never ends, after the load") << LoopingPage;
    QTest::newRow("a load after every load") << ReloadingPage;
}

void TestProfileWatcher::pageThatNeverSettlesEndsAtTheDeadline()
{
    QFETCH(QByteArray, page);
    FixtureServer server({{QStringLiteral("/stuck"), page}, {QStringLiteral("/plain"), PlainPage}});
    // A check's deadline of a few seconds: the load's budget and the wait.
    watcher->setLoadBudgetMs(5000);
    const QString told = QStringLiteral("Kwillwatch cannot read Stuck any more.");
    // The window's page, on the same browser profile; its renderer may be
    // ended with the stuck one, and it is loaded again as the window does.
    QWebEnginePage window(browser.get());
    connect(
        &window, &QWebEnginePage::renderProcessTerminated, &window,
        [&window] { window.triggerAction(QWebEnginePage::Reload); }, Qt::QueuedConnection);
    QSignalSpy shown(&window, &QWebEnginePage::loadFinished);
    window.load(server.url(QStringLiteral("/plain")));
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() > 0, CheckTimeout);
    // What the page draws late is read again and again within the wait.
    watcher->setProfiles(
        {profile(QStringLiteral("Stuck"), server.url(QStringLiteral("/stuck")),
                 {reading(QStringLiteral("Badge"), ReadingKind::Text, QStringLiteral("#later"))},
                 2),
         profile(
             QStringLiteral("Plain"), server.url(QStringLiteral("/plain")),
             {reading(QStringLiteral("Unread"), ReadingKind::Text, QStringLiteral("#unread"))})});
    // Each check ends, reads nothing and counts towards the notice.
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(check(QStringLiteral("Stuck")));
        QVERIFY(!watcher->hasPage());
        QCOMPARE(noticesWith(told).size(), i >= 3 ? 1 : 0);
    }
    QCOMPARE(watcher->state(QStringLiteral("Stuck"))->status(), ProfileStatus::CannotRead);
    QVERIFY(!watcher->state(QStringLiteral("Stuck"))->values().value(0));
    // The other profiles are read as before, and the window's page answers;
    // with the usual budget, as a busy machine may need more than a few seconds.
    watcher->setLoadBudgetMs(ProfileWatcher::LoadBudgetMs);
    QVERIFY(check(QStringLiteral("Plain")));
    QCOMPARE(watcher->state(QStringLiteral("Plain"))->status(), ProfileStatus::Ok);
    QCOMPARE(watcher->lastResults(QStringLiteral("Plain")).value(0).status, ReadResult::Value);
    QCOMPARE(watcher->state(QStringLiteral("Plain"))->values().value(0),
             std::optional<QString>(QStringLiteral("5")));
    bool answered = false;
    window.runJavaScript(QStringLiteral("6 * 7"),
                         [&](const QVariant &v) { answered = v.toInt() == 42; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, CheckTimeout);
    // A test of the profile ends alike, and says why.
    watcher->setLoadBudgetMs(5000);
    QSignalSpy tests(watcher.get(), &ProfileWatcher::tested);
    watcher->test(watcher->profiles().value(0));
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 1, CheckTimeout);
    QCOMPARE(tests[0][3].toString(), QStringLiteral("The page did not finish in time."));
    QCOMPARE(alerts->count(), 0);
}

void TestProfileWatcher::renamedProfileKeepsItsValues()
{
    WatchProfile inbox =
        profile(QStringLiteral("Inbox"), sim->inboxUrl(),
                {reading(QStringLiteral("Rows"), ReadingKind::Count, QStringLiteral("tr.unread"))});
    inbox.id = QStringLiteral("a1");
    watcher->setProfiles({inbox});
    QVERIFY(check(QStringLiteral("Inbox"))); // the baseline: 3
    QCOMPARE(alerts->count(), 0);

    // Renamed while the mail came: the change is told under the new name.
    inbox.name = QStringLiteral("Mail");
    watcher->setProfiles({inbox});
    QVERIFY(!watcher->state(QStringLiteral("Inbox")));
    QVERIFY(sim->setUnread(5));
    QVERIFY(check(QStringLiteral("Mail")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(alertAt(0).watch, QStringLiteral("Mail"));
    QCOMPARE(alertAt(0).title, QStringLiteral("Rows: 5"));

    // Another profile under the old name is not the renamed one: it starts
    // with a baseline of its own.
    WatchProfile other = inbox;
    other.id = QStringLiteral("b2");
    other.name = QStringLiteral("Inbox");
    watcher->setProfiles({inbox, other});
    QVERIFY(sim->setUnread(2));
    QVERIFY(check(QStringLiteral("Inbox")));
    QCOMPARE(alerts->count(), 1);
    QCOMPARE(watcher->state(QStringLiteral("Inbox"))->values().value(0),
             std::optional<QString>(QStringLiteral("2")));
}

void TestProfileWatcher::pageIsReadAsShown_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("drawn only while shown") << ShownOnlyPage;
    QTest::newRow("drawn after a chain of timers") << TimerChainPage;
}

// The watcher's page is seen by nobody, yet the page must behave as shown:
// what it draws only then is read, within a wait far shorter than the
// chain would take hidden.
void TestProfileWatcher::pageIsReadAsShown()
{
    QFETCH(QByteArray, page);
    FixtureServer server({{QStringLiteral("/feed"), page}});
    watcher->setProfiles({profile(
        QStringLiteral("Feed"), server.url(QStringLiteral("/feed")),
        {reading(QStringLiteral("Unread"), ReadingKind::Text, QStringLiteral("#unread"))}, 10)});
    QVERIFY(check(QStringLiteral("Feed")));
    QCOMPARE(watcher->lastResults(QStringLiteral("Feed")).value(0).status, ReadResult::Value);
    QCOMPARE(watcher->state(QStringLiteral("Feed"))->values().value(0),
             std::optional<QString>(QStringLiteral("7")));
    // A test of the profile reads it alike.
    QSignalSpy tests(watcher.get(), &ProfileWatcher::tested);
    watcher->test(watcher->profiles().value(0));
    QTRY_COMPARE_WITH_TIMEOUT(tests.count(), 1, CheckTimeout);
    const auto results = tests[0][1].value<QList<ReadResult>>();
    QCOMPARE(results.value(0).status, ReadResult::Value);
    QCOMPARE(results.value(0).value, QStringLiteral("7"));
}

KW_BROWSER_TEST_MAIN(TestProfileWatcher)
#include "tst_profilewatcher.moc"
