// Prints the restart arguments as the notifier derives them from the
// platform layer's view of this very process.
#include "module.h"
#include "restartarguments.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString module = kw::platform::ModuleFileName();
    const QString args = kwillwatch::RestartArguments(kw::platform::CommandLine(), module);
    std::fputs(qPrintable(kwillwatch::UpdaterParameters(QStringLiteral("h"), module, args)),
               stdout);
    return 0;
}
