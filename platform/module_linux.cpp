#include "module.h"

#include "commandline.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kw::platform {

QString ModuleFileName()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString CommandLine()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return JoinCommandLine(ModuleFileName(), args);
}

} // namespace kw::platform
