#include "notifier/profiles/profilestore.h"

#include "notifier/profiles/profilefile.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace kwillwatch {

ProfileStore::ProfileStore(const QString &path, QObject *parent)
    : QObject(parent), file(path), watcher(new QFileSystemWatcher(this)), settle(new QTimer(this))
{
    setObjectName(QStringLiteral("profileStore"));
    settle->setSingleShot(true);
    settle->setInterval(SettleMs);
    connect(settle, &QTimer::timeout, this, &ProfileStore::load);
    // Editors replace the file as often as they write it: the folder is
    // watched too, and the file again once it is back.
    connect(watcher, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    watch();
}

ProfileStore::~ProfileStore() = default;

void ProfileStore::watch()
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!watcher->directories().contains(folder))
        watcher->addPath(folder);
    if (QFileInfo::exists(file) && !watcher->files().contains(file))
        watcher->addPath(file);
}

void ProfileStore::load()
{
    watch();
    const ProfilesParse read = LoadProfiles(file);
    if (!read.ok()) {
        if (read.error != lastRefusal) {
            lastRefusal = read.error;
            emit refused(read.error);
        }
        return;
    }
    lastRefusal.clear();
    if (read.profiles == current)
        return;
    current = read.profiles;
    emit profilesChanged(current);
}

bool ProfileStore::save(const QList<WatchProfile> &profiles, QString *error)
{
    if (!SaveProfiles(file, profiles, error))
        return false;
    lastRefusal.clear();
    if (profiles != current) {
        current = profiles;
        emit profilesChanged(current);
    }
    watch();
    return true;
}

} // namespace kwillwatch
