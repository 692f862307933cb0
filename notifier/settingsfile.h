#pragma once

#include <QString>

namespace kwillwatch {

// Where the notifier keeps its files: the folder "Tavrel/<product>/" in the
// user's application data (made when missing), with a trailing '/'.
QString SettingsFolder(const QString &productName);

// The settings file in that folder, named after the executable: "<base>.ini".
QString SettingsFilePath(const QString &productName, const QString &executablePath);

// The browser's storage and cache: "cache" beside the settings file.
QString BrowserCachePath(const QString &settingsFile);

} // namespace kwillwatch
