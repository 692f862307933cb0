/*
 * Looks for one executable in a process list fetched anew on each call, stopping at the first
 * match.
 */
#include "updater/processcheck.h"

#include "common/asciicase.h"
#include "platform/processlist.h"

namespace relayne {

bool IsProcessRunning(const QString &name, bool fullPath)
{
    QStringList list;
    kw::platform::ListProcesses(&list);
    for (const QString &entry : std::as_const(list)) {
        // Without a slash, lastIndexOf gives -1, so mid(0) keeps the whole entry.
        const QStringView compared =
            fullPath ? QStringView(entry) : QStringView(entry).mid(entry.lastIndexOf(u'/') + 1);
        if (kw::EqualsAsciiCaseless(compared, name))
            return true;
    }
    return false;
}

} // namespace relayne
