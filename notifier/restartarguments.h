#pragma once

#include <QString>

namespace kwillwatch {

// The arguments to restart the notifier with after an update: what follows
// the program path on its command line, "/updated" when nothing does. The
// path is removed only where it occurs exactly as modulePath (letter case
// included); a pair of quotes left by it goes with the blanks behind it.
QString RestartArguments(const QString &commandLine, const QString &modulePath);

// The updater's parameter string: download address, target, restart flag and
// the restart arguments with every double quote written as '>'.
QString UpdaterParameters(const QString &updateServerHost, const QString &modulePath,
                          const QString &restartArguments);

} // namespace kwillwatch
