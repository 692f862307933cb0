#pragma once

#include <QString>
#include <QStringList>

namespace kwillwatch {

// The argument the login entry starts the notifier with: it starts hidden in
// the tray and watches as usual.
inline const QString TrayArgument = QStringLiteral("--tray");

// Removes every TrayArgument from arguments; true when there was one. The
// rest keeps its meaning ("/updated" must stay the only argument to count).
bool TakeTrayArgument(QStringList &arguments);

// The freedesktop autostart entry that starts the notifier at login:
// <config home>/autostart/<desktop id>.desktop, the config home being
// $XDG_CONFIG_HOME, else ~/.config.
QString AutostartEntryPath();

// True when the entry exists and is not switched off (Hidden=true).
bool IsAutostartInstalled();

// Writes the entry, in one step, to start executable with TrayArgument.
// Raises "Unable to write to <path>" when it cannot, and refuses, writing
// nothing, a path that no entry can name (control characters, bytes that
// are not UTF-8).
void InstallAutostart(const QString &executable);

// Removes the entry; nothing to do when there is none. Raises "Unable to
// write to <path>" when it stays.
void RemoveAutostart();

// The Exec value that runs program with args, quoted and escaped as desktop
// entries require, so that any path launchers can carry runs as itself; a
// program holding "%" is started through env.
QString DesktopExecLine(const QString &program, const QStringList &args);

} // namespace kwillwatch
