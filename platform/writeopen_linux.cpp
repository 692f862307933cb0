#include "platform/writeopen.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kw::platform {

WriteOpen TryOpenForWriting(const QString &path)
{
    // Non-blocking so that a FIFO at the path cannot hang the GUI thread.
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ETXTBSY ? WriteOpen::Busy : WriteOpen::Refused;
    close(fd);
    return WriteOpen::Opened;
}

bool CanOpenForWriting(const QString &path)
{
    return TryOpenForWriting(path) == WriteOpen::Opened;
}

} // namespace kw::platform
