#pragma once

#include <QString>
#include <QStringList>

namespace relayne {

// Looks up a value switch such as "url=" among params[1..]: the first
// parameter that starts with '/' or '-' followed by name (A-Z case ignored)
// decides. Its value is the rest of the parameter (one colon right behind the
// name skipped) or, when nothing follows the name, the next parameter unless
// that one is a switch. Returns whether the switch was found.
bool FindValueSwitch(const QStringList &params, const QString &name, QString *value);

// True when some parameter is '/' or '-' followed by exactly name, case ignored.
bool FindFlagSwitch(const QStringList &params, const QString &name);

struct UpdaterArguments
{
    QString sUrl;
    QString sTarget;
    QString sCommandLine; // relaunch arguments, '>' already turned back into '"'
    bool bRestart = false;
};

// Reads the updater's switches from the process's command line as one string.
UpdaterArguments ParseUpdaterCommandLine(const QString &commandLine);

} // namespace relayne
