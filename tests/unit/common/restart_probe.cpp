// Prints the updater's parameters as the notifier derives them from the
// platform layer's view of this very process.
#include "common/updaterhandoff.h"
#include "platform/module.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString module = kw::platform::ModuleFileName();
    const QString args = kw::RestartArguments(kw::platform::CommandLine(), module);
    std::fputs(qPrintable(kw::UpdaterParameters(
                   QStringLiteral("http://h/dizodezer/download?kwn.exe"), module, args)),
               stdout);
    return 0;
}
