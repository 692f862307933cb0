#include "platform/writeopen.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace kw::platform {

bool CanOpenForWriting(const QString &path)
{
    // Non-blocking so that a FIFO at the path cannot hang the GUI thread.
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace kw::platform
