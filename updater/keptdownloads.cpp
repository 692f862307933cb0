/*
 * Deletes the effective user's own old k- files from one folder and counts them; a file that fails
 * a check or cannot be unlinked is passed over.
 */
#include "updater/keptdownloads.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace relayne {

int RemoveOldKeptDownloads(const QString &folder, std::chrono::seconds maxAge)
{
    // The braced part is optional, so a bare k- matches too; lower-case hex does not.
    static const QRegularExpression keptName(QStringLiteral(
        "^k-(\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\})?$"));
    const std::time_t limit = std::time(nullptr) - std::time_t(maxAge.count());
    int removed = 0;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("k-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!keptName.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat st
        {
        };
        // lstat does not follow links, so a symbolic link fails S_ISREG; a file exactly maxAge old
        // stays.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime >= limit)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace relayne
