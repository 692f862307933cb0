#include "platform/processcontrol.h"

#include <QFile>
#include <QList>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kw::platform {

qint64 ProcessCpuMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and brackets: the fields follow the
    // last closing bracket, utime and stime being the 14th and 15th.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    bool userOk = false, systemOk = false;
    const qint64 ticks = fields.at(11).toLongLong(&userOk) + fields.at(12).toLongLong(&systemOk);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || perSecond <= 0)
        return -1;
    return ticks * 1000 / perSecond;
}

bool KillProcess(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

} // namespace kw::platform
