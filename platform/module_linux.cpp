#include "platform/module.h"

#include "common/commandline.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kw::platform {

QString ModuleFileName()
{
    const QString self = QStringLiteral("/proc/self/exe");
    const QString target = QFileInfo(self).symLinkTarget();
    // A program file replaced while it runs (a package upgrade) reads as
    // "<path> (deleted)"; its path is still where the program lives, unless
    // a file of that very name is the one running.
    const QString deleted = QStringLiteral(" (deleted)");
    if (!target.endsWith(deleted))
        return target;
    struct stat running, named;
    if (::stat(QFile::encodeName(self).constData(), &running) == 0 &&
        ::stat(QFile::encodeName(target).constData(), &named) == 0 &&
        running.st_dev == named.st_dev && running.st_ino == named.st_ino)
        return target;
    return target.chopped(deleted.size());
}

QString CommandLine()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return JoinCommandLine(ModuleFileName(), args);
}

} // namespace kw::platform
