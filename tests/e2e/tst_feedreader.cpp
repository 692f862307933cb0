// The profile watcher on a real web application: Tiny Tiny RSS from Debian's
// package, signed in through the notifier's own browser, watched as a new
// user would set it up.
#include "notifier/watch/browser.h"
#include "notifier/watch/elementpicker.h"
#include "notifier/watch/profilewatcher.h"
#include "tests/e2e/feedreadersite.h"
#include "tests/support/eventwait.h"
#include "tests/support/guitest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

using namespace kwillwatch;

namespace {
constexpr int PageTimeout = 120000;
// A check of the real site loads its page and waits for it to settle: a few
// seconds, the profile's whole wait for a zero.
constexpr int CheckTimeout = 90000;

// The watches a new user sets up on the reader's page.
enum class Watched
{
    Title, // the number in the title, "(2) Tiny Tiny RSS"; gone with nothing unread
    Badge, // the picked unread badge of the feed
    Rows   // how many unread rows the picked row's kind has
};
} // namespace

class TestFeedReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void nothingUnreadReadsZero();
    void changeWhileTheServerIsDownIsToldOnce();
    void signedOutIsToldOnceAndItsPageNeverRead();
    void serverDownIsToldAfterThreeChecks();
    void rowsDrawnAfterTheLoadAreCountedWhole();

private:
    QVariant evaluate(const QString &script, quint32 world = QWebEngineScript::MainWorld);
    // Signs in as a person would: the form filled in the window's page.
    bool signIn();
    // What the picker makes of the element a selector finds in the window.
    std::optional<PickedElement> pick(const QString &selector);
    WatchProfile profileOf(Watched watched) const;
    // The three kinds of watch, each of them on every load a step makes.
    QList<WatchProfile> everyKind() const;
    bool check(const QString &name);
    // Each watch checked in turn.
    bool check(const QList<WatchProfile> &watches);
    QList<Notice> noticesOf(const QString &name) const;
    QList<Alert> alertsOf(const QString &name) const;
    // The watch's value, as text.
    QString valueOf(const QString &name) const;
    // One line per watch, its name and what the function says of it:
    // compared whole, a failure names the watch.
    QStringList perWatch(const QList<WatchProfile> &watches,
                         const std::function<QString(const WatchProfile &)> &what) const;
    QStringList valuesOf(const QList<WatchProfile> &watches) const;
    QStringList statusesOf(const QList<WatchProfile> &watches) const;
    QStringList noticesOf(const QList<WatchProfile> &watches) const;
    QStringList alertsOf(const QList<WatchProfile> &watches) const;

    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<FeedReaderSite> site;
    std::unique_ptr<QWidget> window;
    Browser *browser = nullptr;
    PickedElement badge, row;
    std::unique_ptr<ProfileWatcher> watcher;
    std::unique_ptr<QSignalSpy> alerts, notices, checks;
};

void TestFeedReader::initTestCase()
{
    env = std::make_unique<IsolatedEnvironment>();
    site = std::make_unique<FeedReaderSite>();
    QVERIFY2(site->isReady(), qPrintable(site->error()));
    // The notifier's own browser, in a window of the program's size.
    window = std::make_unique<QWidget>();
    window->resize(1000, 760);
    browser = new Browser(window.get(), env->root() + QStringLiteral("/browser"));
    window->show();
    QVERIFY(site->addItem(QStringLiteral("Welcome")));
    QVERIFY(site->addItem(QStringLiteral("Second news")));
    QVERIFY2(signIn(), "could not sign in to the feed reader");

    // The user picks the feed's unread badge, then an unread row's title
    // ("how many" of its kind).
    // Its category opened first, as the user would.
    const auto shows = [this](const QString &condition) {
        return WaitUntil([&] { return evaluate(condition).toBool(); }, PageTimeout);
    };
    QVERIFY(shows(QStringLiteral("!!dijit.byId('feedTree')._itemNodesMap['CAT:1']")));
    evaluate(QStringLiteral("const t = dijit.byId('feedTree');"
                            "if (!t._itemNodesMap['CAT:1'][0].isExpanded) t.collapseCat(1);"));
    QVERIFY(shows(QStringLiteral("!!dijit.byId('feedTree')._itemNodesMap['FEED:1'] && "
                                 "dijit.byId('feedTree')._itemNodesMap['FEED:1'][0]"
                                 ".unreadCounterNode.textContent === '2'")));
    const QString node =
        evaluate(QStringLiteral("dijit.byId('feedTree')._itemNodesMap['FEED:1'][0].id")).toString();
    const std::optional<PickedElement> badgePick =
        pick(QStringLiteral("#%1 > .dijitTreeRow > .counterNode.unread").arg(node));
    QVERIFY(badgePick);
    badge = *badgePick;
    QCOMPARE(badge.element.value, QStringLiteral("2"));
    QVERIFY(WaitUntil(
        [&] {
            return evaluate(QStringLiteral("document.querySelectorAll('.cdm.Unread').length"))
                       .toInt() == 2;
        },
        PageTimeout));
    const std::optional<PickedElement> rowPick =
        pick(QStringLiteral(".cdm.Unread[data-article-title='Second news'] a.title"));
    QVERIFY(rowPick);
    row = *rowPick;
    QCOMPARE(row.firstOfKind.count, 2);
    QCOMPARE(row.howMany().count, 2);
    // The user reads the newest row, which the reader also selects: the
    // picks still find it, as the newest of its kind, and count the one
    // left unread.
    evaluate(QStringLiteral("document.querySelector(\".cdm.Unread[data-article-title='Second "
                            "news'] .titleWrap\").click(); true"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return evaluate(QStringLiteral("document.querySelectorAll('.cdm.Unread').length"))
                       .toInt() == 1;
        },
        PageTimeout));
    const auto finds = [this](const QString &selector, const QString &script) {
        return evaluate(QStringLiteral("(function (found) { return %1; })("
                                       "document.querySelectorAll(%2))")
                            .arg(script, QString::fromUtf8(QJsonDocument(QJsonArray{selector})
                                                               .toJson(QJsonDocument::Compact))
                                             .chopped(1)
                                             .mid(1)))
            .toBool();
    };
    const QString newest =
        QStringLiteral("found.length > 0 && found[0].closest('.cdm').dataset.articleTitle === "
                       "'Second news'");
    QVERIFY2(finds(row.element.selector, newest), qPrintable(row.element.selector));
    QVERIFY2(finds(row.firstOfKind.selector, newest + QStringLiteral(" && found.length === 2")),
             qPrintable(row.firstOfKind.selector));
    QVERIFY2(finds(row.howMany().selector, QStringLiteral("found.length === 1")),
             qPrintable(row.howMany().selector));
    QVERIFY2(finds(row.anchor, QStringLiteral("found.length === 1")), qPrintable(row.anchor));
    qInfo("picked badge %s (anchor %s)", qPrintable(badge.element.selector),
          qPrintable(badge.anchor));
    qInfo("picked rows %s (anchor %s)", qPrintable(row.howMany().selector), qPrintable(row.anchor));
    // The window goes elsewhere: nothing the user does there reads an item.
    browser->loadUrl(QStringLiteral("about:blank"));
}

void TestFeedReader::init()
{
    QVERIFY2(site->startWeb(), qPrintable(site->error()));
    QVERIFY2(site->readAll(), qPrintable(site->error()));
    watcher = std::make_unique<ProfileWatcher>(browser->profile());
    // Checks come when the test asks for them, unless it sets intervals.
    watcher->setFirstCheckDelay(24 * 3600 * 1000);
    // The reader's page loads dozens of scripts from one PHP process: on a
    // machine whose cores are busy that takes longer than a site's usual
    // budget.
    watcher->setLoadBudgetMs(PageTimeout);
    alerts = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::alert);
    notices = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::notice);
    checks = std::make_unique<QSignalSpy>(watcher.get(), &ProfileWatcher::checked);
    connect(watcher.get(), &ProfileWatcher::logLine, this,
            [](const QString &line) { qInfo("log: %s", qPrintable(line)); });
}

void TestFeedReader::cleanup()
{
    alerts.reset();
    notices.reset();
    checks.reset();
    watcher.reset();
}

void TestFeedReader::cleanupTestCase()
{
    window.reset();
    site.reset();
    env.reset();
}

QVariant TestFeedReader::evaluate(const QString &script, quint32 world)
{
    std::optional<QVariant> answer;
    QPointer<QWebEnginePage> page = browser->view()->page();
    page->runJavaScript(script, world, [&answer](const QVariant &v) { answer = v; });
    if (!WaitUntil([&] { return answer.has_value() || !page; }, PageTimeout))
        return {};
    return answer.value_or(QVariant());
}

bool TestFeedReader::signIn()
{
    browser->loadUrl(site->url().toString());
    const auto shows = [this](const QString &condition) {
        return WaitUntil(
            [&] {
                return evaluate(QStringLiteral("document.readyState === 'complete' && (%1)")
                                    .arg(condition))
                    .toBool();
            },
            PageTimeout);
    };
    if (!shows(QStringLiteral("!!document.querySelector('input[name=password]')"))) {
        qWarning("no sign-in form at %s: \"%s\"\n%s", qPrintable(browser->url()),
                 qPrintable(browser->view()->title()), qPrintable(site->webLog().right(3000)));
        return false;
    }
    evaluate(
        QStringLiteral("document.querySelector('input[name=login]').value = '%1';"
                       "document.querySelector('input[name=password]').value = '%2';"
                       "document.querySelector('input[name=password]').form.submit();")
            .arg(QLatin1String(FeedReaderSite::Login), QLatin1String(FeedReaderSite::Password)));
    const QString signedIn =
        QStringLiteral("!document.querySelector('input[name=password]') && "
                       "!!document.querySelector('#feedTree .dijitTreeLabel')");
    if (shows(signedIn))
        return true;
    // The reader's start sometimes stalls on a busy machine; a person
    // would load the page again.
    qWarning("the reader did not start at %s: \"%s\"; loading it again", qPrintable(browser->url()),
             qPrintable(browser->view()->title()));
    browser->reload();
    if (shows(signedIn))
        return true;
    qWarning("not signed in at %s: \"%s\"\n%s", qPrintable(browser->url()),
             qPrintable(browser->view()->title()), qPrintable(site->webLog().right(3000)));
    return false;
}

std::optional<PickedElement> TestFeedReader::pick(const QString &selector)
{
    const QVariant described = evaluate(
        PickerCall(QStringLiteral("describeFirst"), QJsonArray{selector}, true), PickerWorld);
    return ParsePick(described, browser->url(), browser->view()->title());
}

WatchProfile TestFeedReader::profileOf(Watched watched) const
{
    WatchProfile p;
    p.address = site->url().toString();
    p.interval = 1;
    Reading r;
    r.alert = AlertRule::Up;
    r.absent = AbsentValue::Zero;
    switch (watched) {
    case Watched::Title:
        p.name = QStringLiteral("News by its title");
        r.label = QStringLiteral("Unread");
        r.kind = ReadingKind::Title;
        r.expression = QStringLiteral("\\((\\d+)\\)");
        break;
    case Watched::Badge:
        p.name = QStringLiteral("News by its badge");
        p.anchor = badge.anchor;
        r.label = QStringLiteral("Unread");
        r.kind = ReadingKind::Text;
        r.expression = badge.element.selector;
        break;
    case Watched::Rows:
        p.name = QStringLiteral("News by its rows");
        p.anchor = row.anchor;
        r.label = QStringLiteral("Unread rows");
        r.kind = ReadingKind::Count;
        r.expression = row.howMany().selector;
        break;
    }
    p.readings = {r};
    return p;
}

QList<WatchProfile> TestFeedReader::everyKind() const
{
    return {profileOf(Watched::Title), profileOf(Watched::Badge), profileOf(Watched::Rows)};
}

bool TestFeedReader::check(const QString &name)
{
    const auto ended = [&] {
        return std::count_if(checks->begin(), checks->end(),
                             [&](const QList<QVariant> &c) { return c.at(0).toString() == name; });
    };
    const qsizetype before = ended();
    watcher->checkNow(name);
    return WaitUntil([&] { return ended() > before; }, CheckTimeout);
}

bool TestFeedReader::check(const QList<WatchProfile> &watches)
{
    for (const WatchProfile &p : watches)
        if (!check(p.name)) {
            qWarning("the check of %s did not end", qPrintable(p.name));
            return false;
        }
    return true;
}

QList<Notice> TestFeedReader::noticesOf(const QString &name) const
{
    QList<Notice> found;
    for (const QList<QVariant> &n : *notices)
        if (n.at(0).value<Notice>().watch == name)
            found << n.at(0).value<Notice>();
    return found;
}

QList<Alert> TestFeedReader::alertsOf(const QString &name) const
{
    QList<Alert> found;
    for (const QList<QVariant> &a : *alerts)
        if (a.at(0).value<Alert>().watch == name)
            found << a.at(0).value<Alert>();
    return found;
}

QString TestFeedReader::valueOf(const QString &name) const
{
    const ProfileState *state = watcher->state(name);
    if (!state)
        return QStringLiteral("(no such watch)");
    if (const std::optional<QString> v = state->values().value(0))
        return *v;
    // What the last check made of the page, for the failure's message.
    const ReadResult r = watcher->lastResults(name).value(0);
    return QStringLiteral("(none: %1, found %2 \"%3\" %4)")
        .arg(StatusWord(state->status()))
        .arg(int(r.status))
        .arg(r.value, r.error);
}

QStringList TestFeedReader::perWatch(const QList<WatchProfile> &watches,
                                     const std::function<QString(const WatchProfile &)> &what) const
{
    QStringList lines;
    for (const WatchProfile &p : watches)
        lines << p.name + QStringLiteral(": ") + what(p);
    return lines;
}

QStringList TestFeedReader::valuesOf(const QList<WatchProfile> &watches) const
{
    return perWatch(watches, [this](const WatchProfile &p) { return valueOf(p.name); });
}

QStringList TestFeedReader::statusesOf(const QList<WatchProfile> &watches) const
{
    return perWatch(watches, [this](const WatchProfile &p) {
        const ProfileState *state = watcher->state(p.name);
        return state ? StatusWord(state->status()) : QStringLiteral("(no such watch)");
    });
}

QStringList TestFeedReader::noticesOf(const QList<WatchProfile> &watches) const
{
    return perWatch(watches, [this](const WatchProfile &p) {
        QStringList kinds;
        for (const Notice &n : noticesOf(p.name))
            kinds << (n.kind == NoticeKind::CannotRead  ? QStringLiteral("cannot read")
                      : n.kind == NoticeKind::SignedOut ? QStringLiteral("signed out")
                                                        : n.text);
        return kinds.join(QStringLiteral(" | "));
    });
}

QStringList TestFeedReader::alertsOf(const QList<WatchProfile> &watches) const
{
    return perWatch(watches, [this](const WatchProfile &p) {
        QStringList titles;
        for (const Alert &a : alertsOf(p.name))
            titles << a.title;
        return titles.join(QStringLiteral(" | "));
    });
}

// Nothing unread: the title loses its "(N)" and the feed's badge goes.
// That reads 0, never "cannot read"; the next item is told.
void TestFeedReader::nothingUnreadReadsZero()
{
    const QList<WatchProfile> all = everyKind();
    watcher->setProfiles(all);
    QVERIFY(site->addItem(QStringLiteral("One")));
    QVERIFY(site->addItem(QStringLiteral("Two")));
    QVERIFY(check(all));
    QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("2"); }));
    QVERIFY(site->readAll());
    const QStringList none = perWatch(all, [](auto &) { return QString(); });
    for (int i = 1; i <= WatchCore::BadChecksBeforeNotice; ++i) {
        QVERIFY(check(all));
        QCOMPARE(noticesOf(all), none);
        QCOMPARE(statusesOf(all),
                 perWatch(all, [](auto &) { return StatusWord(WatchStatus::Ok); }));
        QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("0"); }));
    }
    QCOMPARE(alertsOf(all), none);
    QVERIFY(site->addItem(QStringLiteral("Three")));
    QVERIFY(check(all));
    QCOMPARE(alertsOf(all), perWatch(all, [](const WatchProfile &p) {
                 return p.readings[0].label + QStringLiteral(": 1");
             }));
}

// The web server stopped; an item arrives meanwhile: after the episode's
// notice, each watch tells the item once when the server is back.
void TestFeedReader::changeWhileTheServerIsDownIsToldOnce()
{
    const QList<WatchProfile> all = everyKind();
    watcher->setProfiles(all);
    QVERIFY(site->addItem(QStringLiteral("Before")));
    QVERIFY(check(all));
    QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("1"); }));
    QVERIFY2(site->stopWeb(), qPrintable(site->error()));
    QVERIFY(site->addItem(QStringLiteral("Meanwhile")));
    for (int i = 0; i < WatchCore::BadChecksBeforeNotice; ++i)
        QVERIFY(check(all));
    const QStringList cannotRead =
        perWatch(all, [](auto &) { return QStringLiteral("cannot read"); });
    QCOMPARE(noticesOf(all), cannotRead);
    QCOMPARE(statusesOf(all),
             perWatch(all, [](auto &) { return StatusWord(WatchStatus::CannotRead); }));
    QVERIFY2(site->startWeb(), qPrintable(site->error()));
    QVERIFY(check(all));
    QCOMPARE(statusesOf(all), perWatch(all, [](auto &) { return StatusWord(WatchStatus::Ok); }));
    const QStringList told = perWatch(
        all, [](const WatchProfile &p) { return p.readings[0].label + QStringLiteral(": 2"); });
    QCOMPARE(alertsOf(all), told);
    QVERIFY(check(all));
    QCOMPARE(alertsOf(all), told);
    QCOMPARE(noticesOf(all), cannotRead);
}

// The sessions ended: the reader shows its sign-in form at the same
// address. Every kind of watch tells it once and takes nothing from that
// page; signed in again, only a new item is told.
void TestFeedReader::signedOutIsToldOnceAndItsPageNeverRead()
{
    const QList<WatchProfile> all = everyKind();
    watcher->setProfiles(all);
    QVERIFY(site->addItem(QStringLiteral("Kept")));
    QVERIFY(check(all));
    QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("1"); }));
    QVERIFY(site->endSessions());
    const QStringList signedOut =
        perWatch(all, [](auto &) { return QStringLiteral("signed out"); });
    for (int i = 0; i < WatchCore::BadChecksBeforeNotice; ++i) {
        QVERIFY(check(all));
        QCOMPARE(noticesOf(all), signedOut);
        QCOMPARE(statusesOf(all),
                 perWatch(all, [](auto &) { return StatusWord(WatchStatus::SignedOut); }));
        QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("1"); }));
    }
    QVERIFY2(signIn(), "could not sign in again");
    browser->loadUrl(QStringLiteral("about:blank"));
    QVERIFY(check(all));
    QCOMPARE(statusesOf(all), perWatch(all, [](auto &) { return StatusWord(WatchStatus::Ok); }));
    QCOMPARE(valuesOf(all), perWatch(all, [](auto &) { return QStringLiteral("1"); }));
    const QStringList none = perWatch(all, [](auto &) { return QString(); });
    QCOMPARE(alertsOf(all), none);
    QVERIFY(site->addItem(QStringLiteral("After")));
    QVERIFY(check(all));
    QCOMPARE(alertsOf(all), perWatch(all, [](const WatchProfile &p) {
                 return p.readings[0].label + QStringLiteral(": 2");
             }));
    QCOMPARE(noticesOf(all), signedOut);
}

// The server down, connections refused: the checks at the watch's own
// interval and "Check now" alike count, and the third tells it once.
void TestFeedReader::serverDownIsToldAfterThreeChecks()
{
    watcher->setMinuteMs(2000);
    watcher->setFirstCheckDelay(0);
    WatchProfile p = profileOf(Watched::Title);
    QVERIFY(site->addItem(QStringLiteral("Up")));
    watcher->setProfiles({p});
    QVERIFY(WaitUntil([&] { return checks->count() >= 1; }, CheckTimeout));
    QCOMPARE(valueOf(p.name), QStringLiteral("1"));
    // No check of its own while the server stops: one under way then would
    // read the page or not, as it happens.
    p.enabled = false;
    watcher->setProfiles({p});
    QVERIFY(WaitUntil([&] { return watcher->checking().isEmpty(); }, CheckTimeout));
    QVERIFY2(site->stopWeb(), qPrintable(site->error()));
    const QDateTime up = watcher->state(p.name)->lastCheck();
    // Each check that ends is looked at as it ends.
    QList<std::pair<int, ProfileStatus>> seen; // notices so far, status
    connect(watcher.get(), &ProfileWatcher::checked, this, [&](const QString &name) {
        if (name == p.name)
            seen.append({int(noticesOf(p.name).size()), watcher->state(p.name)->status()});
    });
    QVERIFY(check(p.name)); // "Check now"
    QCOMPARE(seen.size(), 1);
    p.enabled = true; // then its own checks
    watcher->setProfiles({p});
    QVERIFY(WaitUntil([&] { return seen.size() > WatchCore::BadChecksBeforeNotice; },
                      (WatchCore::BadChecksBeforeNotice + 1) * CheckTimeout));
    QCOMPARE(seen.value(0).first, 0);
    QCOMPARE(seen.value(1).first, 0);
    QCOMPARE(seen.value(1).second, ProfileStatus::Ok);
    QCOMPARE(seen.value(2).first, 1);
    QCOMPARE(seen.value(2).second, ProfileStatus::CannotRead);
    QCOMPARE(seen.value(3).first, 1);
    QCOMPARE(noticesOf(p.name).value(0).kind, NoticeKind::CannotRead);
    QVERIFY(watcher->state(p.name)->lastCheck() > up);
    QVERIFY(check(p.name)); // "Check now" again: nothing more to tell
    QCOMPARE(noticesOf(p.name).size(), 1);
    // Back: read again, nothing new, nothing told.
    QVERIFY2(site->startWeb(), qPrintable(site->error()));
    // A check under way as it started may still fail; the next reads.
    QVERIFY(WaitUntil([&] { return watcher->state(p.name)->status() == ProfileStatus::Ok; },
                      2 * CheckTimeout));
    QCOMPARE(valueOf(p.name), QStringLiteral("1"));
    QCOMPARE(alertsOf(p.name).size(), 0);
    QCOMPARE(noticesOf(p.name).size(), 1);
}

// The reader draws its rows by script well after the load: a watch with
// only a count of them reads the whole list, never the 0 before it.
void TestFeedReader::rowsDrawnAfterTheLoadAreCountedWhole()
{
    WatchProfile p = profileOf(Watched::Rows);
    p.name = QStringLiteral("Rows alone");
    p.anchor.clear();
    watcher->setProfiles({p});
    for (int i = 1; i <= 5; ++i)
        QVERIFY(site->addItem(QStringLiteral("Item %1").arg(i)));
    QVERIFY(check(p.name));
    QCOMPARE(valueOf(p.name), QStringLiteral("5"));
    QVERIFY(site->addItem(QStringLiteral("Item 6")));
    QVERIFY(check(p.name));
    QCOMPARE(alertsOf(p.name).size(), 1);
    QCOMPARE(alertsOf(p.name).value(0).title, QStringLiteral("Unread rows: 6"));
}

KW_BROWSER_TEST_MAIN(TestFeedReader)
#include "tst_feedreader.moc"
