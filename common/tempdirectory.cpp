#include "common/tempdirectory.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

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
    const QString fallback = QStringLiteral("/tmp/kwill-%1").arg(geteuid());
    const QByteArray native = QFile::encodeName(fallback);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made it first: take it only when it is ours alone.
    if (!IsPrivateDirectory(fallback))
        return {};
    return fallback + u'/';
}

} // namespace kw
