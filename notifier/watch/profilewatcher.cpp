#include "notifier/watch/profilewatcher.h"

#include "locale/gettext.h"
#include "notifier/profiles/domreading.h"
#include "platform/processcontrol.h"
#include "platform/systemevents.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <limits>
#include <utility>

namespace kwillwatch {

// Each check's duration, for the footprint measure ("kw.profiles.info=true").
Q_LOGGING_CATEGORY(lcProfiles, "kw.profiles", QtWarningMsg)

namespace {
qint64 now()
{
    return QDeadlineTimer::current().deadline();
}
constexpr qint64 Running = std::numeric_limits<qint64>::max();

// A page that was loaded, as the history keeps it.
CheckOutcome Ending(Conclusion::Kind kind)
{
    switch (kind) {
    case Conclusion::Read:
        return CheckOutcome::Read;
    case Conclusion::SignedOut:
        return CheckOutcome::SignedOut;
    case Conclusion::Blind:
    case Conclusion::Unreachable:
        break;
    }
    return CheckOutcome::CannotRead;
}
} // namespace

// A page nobody sees (though it behaves as shown while it is read): whatever
// it asks of a person (alerts, questions, permissions) is declined without a
// word.
class HiddenPage : public QWebEnginePage
{
public:
    explicit HiddenPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        setAudioMuted(true);
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
    }

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }
};

ProfileWatcher::ProfileWatcher(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent), browserProfile(profile), scheduler(new QTimer(this)),
      deadline(new QTimer(this)), retry(new QTimer(this)), catchUpDelay(new QTimer(this)),
      systemEvents(new kw::platform::SystemEvents(this))
{
    setObjectName(QStringLiteral("profileWatcher"));
    scheduler->setSingleShot(true);
    connect(scheduler, &QTimer::timeout, this, &ProfileWatcher::schedule);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &ProfileWatcher::overrun);
    retry->setSingleShot(true);
    retry->setInterval(RetryStepMs);
    connect(retry, &QTimer::timeout, this, &ProfileWatcher::read);
    catchUpDelay->setSingleShot(true);
    catchUpDelay->setInterval(CatchUpDelayMs);
    connect(catchUpDelay, &QTimer::timeout, this, &ProfileWatcher::checkAllNow);
    connect(systemEvents, &kw::platform::SystemEvents::networkReturned, catchUpDelay,
            qOverload<>(&QTimer::start));
    connect(systemEvents, &kw::platform::SystemEvents::resumed, catchUpDelay,
            qOverload<>(&QTimer::start));
}

ProfileWatcher::~ProfileWatcher()
{
    shutdown();
}

void ProfileWatcher::setProfiles(const QList<WatchProfile> &profiles)
{
    decltype(entries) kept;
    QHash<QString, QString> renamed;
    for (const WatchProfile &p : profiles) {
        std::unique_ptr<Entry> e;
        // The same profile under a new name keeps its values: they follow
        // its id, and its name only where no id is known.
        auto same = [&p](const QString &name, const Entry &old) {
            const QString oldId = old.state.profile().id;
            return !p.id.isEmpty() && !oldId.isEmpty() ? oldId == p.id : name == p.name;
        };
        for (auto &[name, old] : entries) {
            if (old && same(name, *old)) {
                if (name != p.name)
                    renamed.insert(name, p.name);
                e = std::move(old);
                break;
            }
        }
        if (e) {
            e->state.setProfile(p);
            if (!p.enabled)
                e->queued = false;
        } else {
            e = std::make_unique<Entry>(
                Entry{ProfileState(p), nullptr, now() + firstDelay, false, {}});
        }
        e->patterns = std::make_unique<PatternReadings>(p.readings);
        kept.emplace_back(p.name, std::move(e));
    }
    entries = std::move(kept);
    for (QString &name : queue)
        name = renamed.value(name, name);
    if (!testEntry)
        current = renamed.value(current, current);
    queue.removeIf([this](const QString &name) {
        const Entry *e = entry(name);
        return !e || !e->state.profile().enabled;
    });
    // A profile removed while it is checked: its check ends here, unsaid.
    if (!current.isEmpty() && !testEntry && !entry(current)) {
        releasePage();
        current.clear();
    }
    schedule();
}

void ProfileWatcher::setRecords(const QString &name, int reading, std::optional<double> lowest,
                                std::optional<double> highest)
{
    if (Entry *e = entry(name))
        e->state.setRecords(reading, lowest, highest);
}

QList<WatchProfile> ProfileWatcher::profiles() const
{
    QList<WatchProfile> list;
    for (const auto &[name, e] : entries)
        list << e->state.profile();
    return list;
}

const ProfileState *ProfileWatcher::state(const QString &name) const
{
    for (const auto &[n, e] : entries)
        if (n == name)
            return &e->state;
    return nullptr;
}

ProfileWatcher::Entry *ProfileWatcher::entry(const QString &name)
{
    for (auto &[n, e] : entries)
        if (n == name)
            return e.get();
    return nullptr;
}

ProfileWatcher::Entry *ProfileWatcher::active()
{
    if (testEntry)
        return testEntry.get();
    return current.isEmpty() ? nullptr : entry(current);
}

QList<ReadResult> ProfileWatcher::lastResults(const QString &name) const
{
    for (const auto &[n, e] : entries)
        if (n == name)
            return e->last;
    return {};
}

quint64 ProfileWatcher::test(const WatchProfile &profile)
{
    tests.append({++lastTestId, profile});
    if (!stopped)
        QTimer::singleShot(0, this, &ProfileWatcher::schedule);
    return lastTestId;
}

void ProfileWatcher::cancelTest(quint64 id)
{
    tests.removeIf([id](const TestRun &t) { return t.id == id; });
    if (!testEntry || testId != id)
        return;
    dropTest();
    schedule();
}

qint64 ProfileWatcher::testTimeLeft(quint64 id) const
{
    if (!testEntry || testId != id || !deadline->isActive() || overrunStage != Overrun::None)
        return -1;
    const qint64 left = deadline->remainingTime();
    return readUntil > 0 ? qBound<qint64>(0, readUntil - now(), left) : left;
}

void ProfileWatcher::dropTest()
{
    deadline->stop();
    overrunStage = Overrun::None;
    retry->stop();
    ++round;
    current.clear();
    releasePage();
    testEntry.reset();
    testId = 0;
}

void ProfileWatcher::checkAllNow()
{
    for (auto &[name, e] : entries)
        if (e->state.profile().enabled && e->due != Running)
            e->due = 0;
    schedule();
}

void ProfileWatcher::checkNow(const QString &name)
{
    Entry *e = entry(name);
    if (!e || e->due == Running || e->queued)
        return;
    e->queued = true;
    queue.append(name);
    schedule();
}

QString ProfileWatcher::checking() const
{
    return current;
}

bool ProfileWatcher::hasPage() const
{
    return !page.isNull();
}

void ProfileWatcher::shutdown()
{
    stopped = true;
    scheduler->stop();
    deadline->stop();
    retry->stop();
    catchUpDelay->stop();
    // A page answers what was asked of it while it is deleted: those answers
    // belong to no check any more.
    ++round;
    current.clear();
    tests.clear();
    testEntry.reset();
    // The pages must go before the browser profile they are made on, also
    // those let go a moment ago and not deleted yet.
    delete page;
    for (const QPointer<HiddenPage> &old : std::as_const(retired))
        delete old.data();
    retired.clear();
}

void ProfileWatcher::leaveCatchUpToOwner()
{
    delete systemEvents;
    systemEvents = nullptr;
}

void ProfileWatcher::setMinuteMs(int ms)
{
    minuteMs = ms;
}

void ProfileWatcher::setFirstCheckDelay(int ms)
{
    firstDelay = ms;
}

void ProfileWatcher::setLoadBudgetMs(int ms)
{
    loadBudget = ms;
}

qint64 ProfileWatcher::intervalMs(const Entry &e) const
{
    return qint64(e.state.profile().interval) * minuteMs;
}

void ProfileWatcher::schedule()
{
    if (stopped)
        return;
    const qint64 t = now();
    for (auto &[name, e] : entries) {
        if (e->state.profile().enabled && !e->queued && e->due <= t) {
            e->queued = true;
            queue.append(name);
        }
    }
    // One load at a time: the next waits for the end of this one. A test
    // goes first: someone waits for it.
    if (current.isEmpty() && !tests.isEmpty())
        startTest();
    else if (current.isEmpty() && !queue.isEmpty())
        start(queue.takeFirst());
    qint64 next = Running;
    for (const auto &[name, e] : entries)
        if (e->state.profile().enabled && !e->queued)
            next = qMin(next, e->due);
    if (next == Running)
        scheduler->stop();
    else
        scheduler->start(
            int(qBound(qint64(0), next - t, qint64(std::numeric_limits<int>::max() / 2))));
}

void ProfileWatcher::start(const QString &name)
{
    retired.removeAll(nullptr);
    Entry *e = entry(name);
    if (!e)
        return;
    e->queued = false;
    e->due = Running;
    current = name;
    openPage(e->state.profile().address);
}

void ProfileWatcher::startTest()
{
    const TestRun run = tests.takeFirst();
    testId = run.id;
    testEntry =
        std::make_unique<Entry>(Entry{ProfileState(run.profile),
                                      std::make_unique<PatternReadings>(run.profile.readings),
                                      Running,
                                      false,
                                      {}});
    // Never empty while it runs: the answers of the page check for that.
    current = run.profile.name.isEmpty() ? QStringLiteral("-") : run.profile.name;
    openPage(run.profile.address);
}

void ProfileWatcher::openPage(const QString &address)
{
    checkClock.start();
    ++round;
    releasePage();
    page = new HiddenPage(browserProfile, this);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loaded(true);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            loaded(false);
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // Another document (a redirect by script): what was read goes.
            // The deadline stays: a page that keeps navigating ends there.
            ++round;
            retry->stop();
            break;
        }
    });
    // A renderer that dies takes the check with it; the next turn tries again.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { giveUp(CheckOutcome::Crashed); });
    const Entry *e = active();
    deadline->start(loadBudget + (e ? e->state.profile().wait : 0) * 1000);
    readUntil = 0; // set when the page has loaded
    page->load(QUrl(address));
    // Seen by nobody, the page still behaves as shown for its short life: a
    // hidden page's timers wake once a second at most, which stretches a
    // web application's start (script modules, then requests, then
    // drawing) many times over, and many draw nothing new while hidden.
    // Only once loading has begun: before that the engine takes it later.
    page->setVisible(true);
}

void ProfileWatcher::loaded(bool ok)
{
    // A renderer being ended leaves its page unfinished: the check ends then.
    if (current.isEmpty() || !page || overrunStage == Overrun::Ending)
        return;
    // An error page (no connection, an error status) tells nothing about
    // the profile's values.
    if (!ok) {
        giveUp();
        return;
    }
    const Entry *e = active();
    readUntil = now() + qint64(e->state.profile().wait) * 1000;
    settling.clear();
    settlingSince = 0;
    read();
}

void ProfileWatcher::read()
{
    Entry *e = active();
    if (!e || !page)
        return;
    const WatchProfile &profile = e->state.profile();
    QList<Reading> dom;
    for (const Reading &r : profile.readings)
        if (!r.isPattern())
            dom << r;
    // The anchor goes last, read as a count; the script also says whether a
    // password field shows, whatever the readings are.
    const bool anchored = !profile.anchor.isEmpty();
    if (anchored) {
        Reading anchor;
        anchor.kind = ReadingKind::Count;
        anchor.expression = profile.anchor;
        dom << anchor;
    }
    const QString url = page->url().toString(QUrl::FullyEncoded);
    QList<ReadResult> results(profile.readings.size());
    // The selectors go in as data, in a world of our own that the page's
    // scripts cannot see.
    QPointer<ProfileWatcher> self(this);
    const quint64 r = round;
    page->runJavaScript(
        DomReadScript(dom), QWebEngineScript::ApplicationWorld,
        [self, r, dom, results, url, anchored](const QVariant &answer) mutable {
            if (!self)
                return;
            // Handed on from the event loop: an exception from what follows
            // (the alert's listeners) cannot pass through the engine's frames.
            QMetaObject::invokeMethod(
                self,
                [self, r, dom, results, url, anchored, value = answer]() mutable {
                    if (!self || self->stopped || r != self->round || self->current.isEmpty())
                        return;
                    bool password = false;
                    const QList<ReadResult> found = ParseDomResults(value, dom, &password);
                    const QList<Reading> &readings = self->active()->state.profile().readings;
                    qsizetype next = 0;
                    for (qsizetype i = 0; i < readings.size() && next < found.size(); ++i)
                        if (!readings[i].isPattern())
                            results[i] = found[next++];
                    const bool anchor = anchored && !found.isEmpty() &&
                                        found.last().status == ReadResult::Value &&
                                        found.last().matches > 0;
                    self->readSource(results, url, password, anchor);
                },
                Qt::QueuedConnection);
        });
}

void ProfileWatcher::readSource(QList<ReadResult> results, const QString &url, bool password,
                                bool anchor)
{
    Entry *e = active();
    if (!e || !page)
        return;
    const QList<Reading> &readings = e->state.profile().readings;
    bool needsSource = false;
    for (qsizetype i = 0; i < readings.size(); ++i) {
        if (readings[i].kind == ReadingKind::Title)
            results[i] = e->patterns->read(i, page->title());
        needsSource = needsSource || readings[i].kind == ReadingKind::Source;
    }
    const auto conclude = [this, url, password, anchor](const QList<ReadResult> &all) {
        const Entry *en = active();
        if (!en)
            return;
        const WatchProfile &profile = en->state.profile();
        const qint64 t = now();
        // A test, which someone waits for, ends once every reading has a value.
        const bool allFound = std::none_of(all.begin(), all.end(), [](const ReadResult &r) {
            return r.status == ReadResult::NoValue;
        });
        if (t >= readUntil || !profile.isOwnPage(url) || password || (testEntry && allFound)) {
            finish(all, url, password, anchor);
            return;
        }
        // Settled: the same findings for the quiet time, the anchor there
        // where one is named, and every reading that has no value for
        // absence found (one may still be drawn).
        if (all != settling || settlingSince == 0) {
            settling = all;
            settlingSince = t;
        }
        bool waiting = t - settlingSince < QuietMs;
        waiting = waiting || (!profile.anchor.isEmpty() && !anchor);
        // A zero or an absence may be a page still drawing (a web
        // application fetches its counts and lists after the load, and is
        // slow on a busy machine): it is final only at the end of the wait.
        for (qsizetype i = 0; i < all.size() && i < profile.readings.size(); ++i)
            waiting = waiting || all[i].status == ReadResult::NoValue ||
                      (all[i].status == ReadResult::Value && all[i].value == u'0');
        if (waiting) {
            retry->start();
            return;
        }
        finish(all, url, password, anchor);
    };
    if (!needsSource) {
        conclude(results);
        return;
    }
    QPointer<ProfileWatcher> self(this);
    const quint64 r = round;
    page->toHtml([self, r, results, conclude](const QString &html) mutable {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, r, results, conclude, source = html]() mutable {
                if (!self || self->stopped || r != self->round || self->current.isEmpty())
                    return;
                Entry *en = self->active();
                const QList<Reading> &readings = en->state.profile().readings;
                for (qsizetype i = 0; i < readings.size(); ++i)
                    if (readings[i].kind == ReadingKind::Source)
                        results[i] = en->patterns->read(i, source);
                conclude(results);
            },
            Qt::QueuedConnection);
    });
}

void ProfileWatcher::finish(const QList<ReadResult> &results, const QString &url, bool password,
                            bool anchor)
{
    if (testEntry) {
        endTest(results, url, {});
        return;
    }
    Entry *e = entry(current);
    if (!e)
        return;
    e->last = results;
    const WatchProfile profile = e->state.profile();
    const QDateTime when = QDateTime::currentDateTime();
    const CheckNews outcome = e->state.checked(results, url, password, when, anchor);
    const QList<std::optional<QString>> values = e->state.values();
    endCheck(e);
    tell(profile, when, outcome, Ending(outcome.concluded), values);
}

void ProfileWatcher::giveUp(CheckOutcome outcome)
{
    endUnreachable(_(QStringLiteral("The page could not be loaded.")), outcome);
}

void ProfileWatcher::endUnreachable(const QString &testFailure, CheckOutcome ending)
{
    if (testEntry) {
        endTest({}, {}, testFailure);
        return;
    }
    Entry *e = entry(current);
    if (!e)
        return;
    const WatchProfile profile = e->state.profile();
    // The page goes with the check: whatever it still does (a script that
    // never ends, one load after another) ends with it.
    const QDateTime when = QDateTime::currentDateTime();
    const CheckNews outcome = e->state.unreachable(when);
    endCheck(e);
    tell(profile, when, outcome, ending, {});
}

void ProfileWatcher::tell(const WatchProfile &profile, const QDateTime &when,
                          const CheckNews &outcome, CheckOutcome ending,
                          const QList<std::optional<QString>> &values)
{
    const QString &name = profile.name;
    const QString &address = profile.address;
    QPointer<ProfileWatcher> self(this);
    emit concluded(profile.id, when, ending, values);
    if (!self)
        return;
    for (const QString &line : outcome.log) {
        emit logLine(line);
        if (!self)
            return;
    }
    if (!outcome.changes.isEmpty()) {
        emit alert(ProfileAlert(name, address, outcome.changes));
        if (!self)
            return;
    }
    for (const QString &text : outcome.notices) {
        emit notice({name, outcome.notice.value_or(NoticeKind::Other), text});
        if (!self)
            return;
    }
    emit checked(name);
    if (self)
        schedule();
}

void ProfileWatcher::overrun()
{
    // The check has gone meanwhile (its profile was removed).
    if (current.isEmpty() || !page) {
        overrunStage = Overrun::None;
        return;
    }
    switch (overrunStage) {
    case Overrun::None:
        if (page && page->renderProcessPid() > 0) {
            overrunStage = Overrun::Asked;
            probePid = page->renderProcessPid();
            probeCpuMs = kw::platform::ProcessCpuMs(probePid);
            const quint64 id = ++probeId;
            QPointer<ProfileWatcher> self(this);
            page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                [self, id](const QVariant &) {
                                    if (!self)
                                        return;
                                    QMetaObject::invokeMethod(
                                        self,
                                        [self, id] {
                                            if (self && self->overrunStage == Overrun::Asked &&
                                                self->probeId == id)
                                                self->endOverrun();
                                        },
                                        Qt::QueuedConnection);
                                });
            deadline->start(StuckGraceMs);
            return;
        }
        break;
    case Overrun::Asked: {
        const qint64 cpu = kw::platform::ProcessCpuMs(probePid);
        if (probeCpuMs >= 0 && cpu - probeCpuMs >= StuckGraceMs / 10 &&
            kw::platform::KillProcess(probePid)) {
            qCInfo(lcProfiles) << "renderer stuck in a watched page's script: ended";
            // The check ends once the renderer has gone, so that the next
            // page is not given to it.
            overrunStage = Overrun::Ending;
            disconnect(page, &QWebEnginePage::renderProcessTerminated, this, nullptr);
            connect(page, &QWebEnginePage::renderProcessTerminated, this,
                    &ProfileWatcher::endOverrun);
            deadline->start(StuckGraceMs);
            return;
        }
        break;
    }
    case Overrun::Ending:
        break;
    }
    endOverrun();
}

void ProfileWatcher::endOverrun()
{
    deadline->stop();
    overrunStage = Overrun::None;
    endUnreachable(_(QStringLiteral("The page did not finish in time.")), CheckOutcome::Crashed);
}

void ProfileWatcher::endCheck(Entry *e)
{
    qCInfo(lcProfiles).noquote() << "profile check" << current << checkClock.elapsed() << "ms";
    deadline->stop();
    overrunStage = Overrun::None;
    retry->stop();
    ++round;
    e->due = now() + intervalMs(*e);
    current.clear();
    releasePage();
}

void ProfileWatcher::endTest(const QList<ReadResult> &results, const QString &url,
                             const QString &failure)
{
    qCInfo(lcProfiles).noquote() << "profile test" << current << checkClock.elapsed() << "ms";
    const quint64 id = testId;
    dropTest();
    QPointer<ProfileWatcher> self(this);
    emit tested(id, results, url, failure);
    if (self)
        schedule();
}

void ProfileWatcher::releasePage()
{
    if (!page)
        return;
    // Its renderer, and with it the page's memory, goes until the next check.
    // What it still answers while it goes is for no check.
    ++round;
    page->disconnect(this);
    page->setParent(nullptr);
    page->deleteLater();
    retired.append(page);
    page = nullptr;
}

} // namespace kwillwatch
