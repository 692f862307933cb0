#include "common/tempdirectory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

// The folder at path, made 0700 when missing, when it is ours alone; else empty.
QString privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made it first: take it only when it is ours alone.
    if (!IsPrivateDirectory(path))
        return {};
    return path + u'/';
}

} // namespace

bool IsPrivateDirectory(const QString &path)
{
    struct stat st
    {
    };
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString GetTempDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        const QString dir = QFile::decodeName(runtime);
        if (IsPrivateDirectory(dir))
            return dir.endsWith(u'/') ? dir : dir + u'/';
    }
    const QString shared =
        privateFolder(QDir::tempPath() + QStringLiteral("/kwill-%1").arg(geteuid()));
    if (!shared.isEmpty())
        return shared;
    // Another user may hold the name in the shared folder; the user's own
    // cache folder is out of their reach.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(u'/'))
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    if (!QDir().mkpath(cache))
        return {};
    return privateFolder(cache + QStringLiteral("/kwill-tmp"));
}

} // namespace kw
