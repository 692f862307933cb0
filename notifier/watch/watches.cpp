#include "notifier/watch/watches.h"

#include "notifier/profiles/profilestore.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/streamwatcher.h"
#include "platform/systemevents.h"

#include <QTimer>

namespace kwillwatch {

Watches::Watches(const Config &config, QObject *parent)
    : QObject(parent), streamWatcher(new StreamWatcher(config, this)),
      systemEvents(new kw::platform::SystemEvents(this)), catchUpDelay(new QTimer(this))
{
    setObjectName(QStringLiteral("watches"));
    streamWatcher->leaveCatchUpToOwner();
    connect(streamWatcher, &StreamWatcher::alert, this,
            [this](const QString &title, const QString &line) {
                Alert a;
                a.title = title;
                a.line = line;
                emit alert(a);
            });
    connect(streamWatcher, &StreamWatcher::notice, this, [this](const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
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
    streamWatcher->createBrowser(panel, cachePath);
    profileWatcher = new ProfileWatcher(streamWatcher->browser()->profile(), this);
    profileWatcher->leaveCatchUpToOwner();
    profileFile = new ProfileStore(profilesFile, this);
    connect(profileFile, &ProfileStore::profilesChanged, profileWatcher,
            &ProfileWatcher::setProfiles);
    connect(profileFile, &ProfileStore::refused, this, [this](const QString &text) {
        emit notice({{}, NoticeKind::Other, text});
    });
    connect(profileWatcher, &ProfileWatcher::alert, this, &Watches::alert);
    connect(profileWatcher, &ProfileWatcher::notice, this, &Watches::notice);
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

} // namespace kwillwatch
