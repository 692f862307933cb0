#include "platform/userfolders.h"

#include <QDir>

namespace kw::platform {

namespace {

// Relative values are invalid under the base-directory rules: ignored.
QString baseFolder(const char *variable, const QString &inHome)
{
    QString folder = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(folder)) {
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        return folder;
    }
    return QDir::homePath() + inHome;
}

} // namespace

QString ConfigHome()
{
    return baseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

} // namespace kw::platform
