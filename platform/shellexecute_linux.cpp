#include "platform/shellexecute.h"

#include "common/commandline.h"

#include <QProcess>

namespace kw::platform {

bool ShellExecute(const QString &program, const QString &parameters,
                  const QString &workingDirectory)
{
    // The parameter string carries no program path: prefix one so that the
    // split sees the arguments at positions 1..N.
    QStringList args = SplitCommandLine(QStringLiteral("x ") + parameters);
    args.removeFirst();
    return QProcess::startDetached(program, args, workingDirectory);
}

} // namespace kw::platform
