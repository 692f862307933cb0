/*
 * Walks the numeric entries of /proc and resolves each one's exe link to the path of the program
 * it runs.
 */
#include "platform/processlist.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace kw::platform {

void ListProcesses(QStringList *list)
{
    if (!list)
        return;
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    static const QByteArray deleted(" (deleted)");
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toUInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
        char buffer[PATH_MAX + 16];
        const ssize_t n = readlink(link.constData(), buffer, sizeof buffer);
        // readlink writes no terminating zero and does not report truncation, so a result that
        // fills the buffer may be cut off and is skipped.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
            continue;
        QByteArray path(buffer, n);
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        list->append(QFile::decodeName(path));
    }
}

} // namespace kw::platform
