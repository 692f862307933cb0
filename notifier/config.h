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
    QString executablePath; // the running executable; names the settings file
    QStringList arguments;  // command-line arguments after the program path
    bool selfUpdate = true; // false in builds that the package manager updates

    static Config fromBuild();

    QString StreamUrl() const;
    QString ServiceRootUrl() const;
    QString StreamPageUrl() const;
    QString SettingsUrl() const;
    QString LoginDoneUrl() const;
};

} // namespace kwillwatch
