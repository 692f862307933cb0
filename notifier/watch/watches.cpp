#include "notifier/watch/watches.h"

#include "locale/gettext.h"

#include "notifier/profiles/profilestore.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "platform/systemevents.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace kwillwatch {

Watches::Watches(const Config &config, QObject *parent)
    : QObject(parent), streamWatcher(new StreamWatcher(config, this)),
      systemEvents(new kw::platform::SystemEvents(this)), catchUpDelay(new QTimer(this))
{
    setObjectName(QStringLiteral("watches"));
    streamWatcher->leaveCatchUpToOwner();
    connect(streamWatcher, &StreamWatcher::concluded, this,
            [this](const QDateTime &when, CheckOutcome outcome,
                   const QList<std::optional<QString>> &values) {
                emit checked(QString(StreamHistoryId), when, outcome, values);
            });
    connect(streamWatcher, &StreamWatcher::alert, this,
            [this](const QString &title, const QString &line) {
                // The stream tells one reading per alert: the post, or else the count.
                const int reading = title == _(QStringLiteral("Last post has changed!")) ? 0 : 1;
                record(QString(StreamHistoryId), HistoryEvent::Alert, reading, title + u' ' + line);
                Alert a;
                a.title = title;
                a.line = line;
                emit alert(a);
            });
    connect(streamWatcher, &StreamWatcher::notice, this, [this](const QString &text) {
        record(QString(StreamHistoryId), HistoryEvent::Notice, -1, text);
        emit notice({{}, NoticeKind::Other, text});
    });
    connect(this, &Watches::checked, this,
            [this](const QString &watchId, const QDateTime &when, CheckOutcome outcome,
                   const QList<std::optional<QString>> &values) {
                if (historyStore && !watchId.isEmpty())
                    historyStore->recordCheck(watchId, when, outcome, values);
            });
    connect(streamWatcher, &StreamWatcher::pageAnalysed, this, &Watches::streamChanged);
    connect(streamWatcher, &StreamWatcher::refreshAvailable, this, &Watches::streamChanged);

    catchUpDelay->setSingleShot(true);
    catchUpDelay->setInterval(CatchUpDelayMs);
    connect(catchUpDelay, &QTimer::timeout, this, [this] {
        if (streamWatcher->refreshing())
            streamWatcher->RefreshStream();
        if (profileWatcher)
            profileWatcher->checkAllNow();
    });
    connect(systemEvents, &kw::platform::SystemEvents::networkReturned, this, &Watches::catchUp);
    connect(systemEvents, &kw::platform::SystemEvents::resumed, this, &Watches::catchUp);
}

Watches::~Watches()
{
    shutdown();
}

void Watches::start(QWidget *panel, const QString &cachePath, const QString &profilesFile)
{
    historyStore = new HistoryStore(
        QFileInfo(profilesFile).absoluteDir().filePath(QStringLiteral("history.sqlite")), this);
    historyStore->setRetentionDays(historyDays);
    connect(historyStore, &HistoryStore::fault, this, [this](HistoryFault, const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
    });
    historyStore->open();
    historyStore->recordWatch({QString(StreamHistoryId), {}, streamWatcher->readingLabels()});
    streamWatcher->createBrowser(panel, cachePath);
    profileWatcher = new ProfileWatcher(streamWatcher->browser()->profile(), this);
    profileWatcher->leaveCatchUpToOwner();
    profileFile = new ProfileStore(profilesFile, this);
    connect(profileFile, &ProfileStore::profilesChanged, profileWatcher,
            &ProfileWatcher::setProfiles);
    connect(profileFile, &ProfileStore::profilesChanged, this, &Watches::recordProfiles);
    connect(profileFile, &ProfileStore::refused, this, [this](const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
    });
    connect(profileWatcher, &ProfileWatcher::concluded, this, &Watches::checked);
    connect(profileWatcher, &ProfileWatcher::alert, this, [this](const Alert &a) {
        record(profileId(a.watch), HistoryEvent::Alert,
               a.changes.isEmpty() ? -1 : a.changes.first().reading, a.title);
        emit alert(a);
    });
    connect(profileWatcher, &ProfileWatcher::notice, this, [this](const Notice &n) {
        record(profileId(n.watch), HistoryEvent::Notice, -1, n.text);
        emit notice(n);
    });
    connect(profileWatcher, &ProfileWatcher::logLine, this, &Watches::logLine);
    profileFile->load();
}

void Watches::shutdown()
{
    catchUpDelay->stop();
    // The profiles' page goes before the browser profile it is made on.
    if (profileWatcher)
        profileWatcher->shutdown();
    streamWatcher->shutdown();
}

void Watches::refreshAll()
{
    streamWatcher->RefreshStream();
    if (profileWatcher)
        profileWatcher->checkAllNow();
}

void Watches::catchUp()
{
    catchUpDelay->start();
}

void Watches::forgetHistory(const QString &watchId)
{
    if (historyStore && !watchId.isEmpty())
        historyStore->forget(watchId);
}

QString Watches::profileId(const QString &name) const
{
    if (!profileWatcher || name.isEmpty())
        return {};
    for (const WatchProfile &p : profileWatcher->profiles())
        if (p.name == name)
            return p.id;
    return {};
}

void Watches::record(const QString &watchId, HistoryEvent::Kind kind, int reading,
                     const QString &text)
{
    if (historyStore && !watchId.isEmpty())
        historyStore->recordEvent(watchId, {QDateTime::currentDateTime(), kind, reading, text});
}

void Watches::recordProfiles(const QList<WatchProfile> &profiles)
{
    if (!historyStore)
        return;
    for (const WatchProfile &p : profiles) {
        if (p.id.isEmpty())
            continue;
        QStringList labels;
        for (const Reading &r : p.readings)
            labels << r.label;
        historyStore->recordWatch({p.id, p.name, labels});
    }
}

} // namespace kwillwatch
