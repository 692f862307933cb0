#include "common/fileops.h"

#include <QFile>

#include <unistd.h>

namespace kw {

bool DeleteFileOrLink(const QString &path)
{
    // unlink never follows a link, so a link to a folder goes as a link.
    return unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace kw
