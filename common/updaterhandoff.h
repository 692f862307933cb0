#pragma once

#include <QString>
#include <QStringList>

// The hand-off from the notifier to the updater: the notifier writes the
// updater's parameter string, the updater reads it back. Both sides live here
// so that the format has one home.
namespace kw {

// Notifier side. The arguments to restart the notifier with after an update:
// what follows the program path on its command line, "/updated" when nothing
// does. The path is removed only where it occurs exactly as modulePath (letter
// case included); a pair of quotes left by it goes with the blanks behind it.
QString RestartArguments(const QString &commandLine, const QString &modulePath);

// Notifier side. The updater's parameter string: download address, target,
// restart flag and the restart arguments with every double quote written as
// '>'; then, when one is given, the version that the server offered.
QString UpdaterParameters(const QString &downloadUrl, const QString &modulePath,
                          const QString &restartArguments,
                          const QString &offeredVersion = QString());

// Notifier side. True when the updater's command line carries the target path
// and the restart arguments back unchanged: neither holds a character from 0
// to 31, which the split reads as a separator once the updater's arguments are
// joined into its line, and the path holds no double quote, which would end
// its quoted value (the arguments' own quotes travel encoded).
bool CanHandOver(const QString &modulePath, const QString &restartArguments);

// Updater side. True when the arguments the updater was started with come
// back unchanged from its command line, joined and split again: a double
// quote inside an argument, a control character or an empty argument would
// make the line name something else, another target included.
bool CommandLineCarries(const QStringList &arguments);

// Updater side. Looks up a value switch such as "url=" among params[1..]: the
// first parameter that starts with '/' or '-' followed by name (A-Z case
// ignored) decides. Its value is the rest of the parameter (one colon right
// behind the name skipped) or, when nothing follows the name, the next
// parameter unless that one is a switch. Returns whether the switch was found.
bool FindValueSwitch(const QStringList &params, const QString &name, QString *value);

// Updater side. True when some parameter is '/' or '-' followed by exactly
// name, case ignored.
bool FindFlagSwitch(const QStringList &params, const QString &name);

struct UpdaterArguments
{
    QString sUrl;
    QString sTarget;
    QString sCommandLine; // relaunch arguments, '>' already turned back into '"'
    bool bRestart = false;
    QString sVersion; // the version the notifier was offered; empty when not given
};

// Updater side. Reads the switches from the process's command line as one string.
UpdaterArguments ParseUpdaterCommandLine(const QString &commandLine);

} // namespace kw
