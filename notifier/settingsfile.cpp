/*
 * Derives the notifier's paths from the application data folder, with the browser cache beside the
 * settings file. Asking for the settings file also creates its folder; asking for the cache path
 * creates nothing.
 */
#include "notifier/settingsfile.h"

#include "notifier/expandenvvars.h"

#include <QDir>
#include <QFileInfo>

namespace kwillwatch {

QString SettingsFolder(const QString &productName)
{
    QString folder = ExpandEnvVars(QStringLiteral("%appdata%"));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder += QStringLiteral("Tavrel/") + productName;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder.replace(u'\\', u'/');
    // A folder that cannot be made shows later, when a file cannot be written.
    QDir().mkpath(folder);
    return folder;
}

QString SettingsFilePath(const QString &productName, const QString &executablePath)
{
    return SettingsFolder(productName) + QFileInfo(executablePath).completeBaseName() +
           QStringLiteral(".ini");
}

QString BrowserCachePath(const QString &settingsFile)
{
    // path() ends without a slash: P/kwn.ini gives P/cache.
    return QFileInfo(settingsFile).path() + QStringLiteral("/cache");
}

} // namespace kwillwatch
