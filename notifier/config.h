#pragma once

#include <QString>
#include <QStringList>

namespace kwillwatch {

// What the form needs from outside: the build's host settings, the
// executable it runs as and its arguments. main() builds it from the build;
// tests point it at the simulator.
struct Config
{
    QString serviceHost;
    QString accountsHost;
    QString linkedAccountsHost;
    QString updateServerHost;
    QString executablePath; // the running executable: names the settings file, is updated
    QStringList arguments;  // command-line arguments after the program path
    // What the updater restarts the notifier with: the command line after the
    // program path, as written.
    QString restartArguments = QStringLiteral("/updated");
    bool selfUpdate = true; // false in builds that the package manager updates

    // The build's settings, hosts written the way the browser writes them.
    static Config fromBuild();

    QString StreamUrl() const;
    QString ServiceRootUrl() const;
    QString StreamPageUrl() const;
    QString SettingsUrl() const;
    QString LoginDoneUrl() const;
    // The update server's answer to "which version is current?", asked by ownVersion.
    QString VersionUrl(const QString &ownVersion) const;
    // Where the updater downloads the new notifier.
    QString DownloadUrl() const;
};

// The argument that asks a running notifier (through the one-instance
// socket) to check everything now, or starts one that does.
inline const QString RefreshArgument = QStringLiteral("--refresh");
// The same for the window "Watch profiles".
inline const QString ProfilesArgument = QStringLiteral("--profiles");

// Removes every argument from arguments; true when there was one. The rest
// keeps its meaning ("/updated" must stay the only argument to count).
bool TakeArgument(QStringList &arguments, const QString &argument);

// A host (with an optional port) of an https address the way the browser
// writes it: the name in lower case (international names in their ASCII
// form), the default port 443 left out. Text that is no host stays as given.
QString BrowserHost(const QString &host);

} // namespace kwillwatch
