#include "notifier/profiles/profilestore.h"

#include "notifier/profiles/profilefile.h"

#include "locale/gettext.h"

#include <QDateTime>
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
    const ProfilesFileRead bytes = ReadProfilesFile(file);
    ProfilesParse read;
    if (!bytes.ok())
        read.error = bytes.error;
    else if (bytes.exists)
        read = ParseProfiles(bytes.content, QFileInfo(file).fileName());
    if (!read.ok()) {
        if (read.error != lastRefusal) {
            lastRefusal = read.error;
            emit refused(read.error);
        }
        return;
    }
    lastRefusal.clear();
    GiveIds(&read.profiles, IdSource::FromName);
    known = bytes.exists ? std::optional<QByteArray>(bytes.content) : std::nullopt;
    if (read.profiles == current)
        return;
    current = read.profiles;
    emit profilesChanged(current);
}

ProfileStore::SaveResult ProfileStore::write(const QList<WatchProfile> &given, QString *error)
{
    // A new profile gets its id here, and one read without an id keeps the
    // one it was given, now written.
    QList<WatchProfile> profiles = given;
    GiveIds(&profiles, IdSource::New);
    const QString fileName = QFileInfo(file).fileName();
    if (const auto fault = FindFault(profiles)) {
        if (error)
            *error = fault->message(fileName);
        return SaveResult::Failed;
    }
    // What is on disk now must be what was read: anything else is someone
    // else's work, which a save would lose.
    const ProfilesFileRead disk = ReadProfilesFile(file);
    const std::optional<QByteArray> now =
        disk.ok() && disk.exists ? std::optional<QByteArray>(disk.content) : std::nullopt;
    const bool refused = !disk.ok() || (disk.exists && !ParseProfiles(disk.content).ok());
    if (refused || now != known) {
        if (error)
            *error = refused ? _(QStringLiteral("%1 holds a change that Kwillwatch refuses, so "
                                                "your change was not saved there."))
                                   .arg(fileName)
                             : _(QStringLiteral("%1 was changed by another program since "
                                                "Kwillwatch read it, so your change was not "
                                                "saved there."))
                                   .arg(fileName);
        // The running profiles follow the file, when it can be read.
        settle->start();
        return SaveResult::Conflict;
    }
    if (now && !SaveWholeFile(file + QStringLiteral(".bak"), *now, error))
        return SaveResult::Failed;
    if (!SaveProfiles(file, profiles, error))
        return SaveResult::Failed;
    known = ProfilesToJson(profiles);
    lastRefusal.clear();
    if (profiles != current) {
        current = profiles;
        emit profilesChanged(current);
    }
    watch();
    return SaveResult::Saved;
}

bool ProfileStore::save(const QList<WatchProfile> &profiles, QString *error)
{
    return write(profiles, error) == SaveResult::Saved;
}

QString ProfileStore::keepCopy(const QList<WatchProfile> &profiles, QString *error)
{
    // A time that sorts and is a valid file name everywhere.
    const QString stem = file + QStringLiteral(".conflict-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + u'-' + QString::number(n);
    return SaveWholeFile(path, ProfilesToJson(profiles), error) ? path : QString();
}

} // namespace kwillwatch
