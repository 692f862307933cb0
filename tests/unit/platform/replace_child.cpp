// Replaces a file and dies by SIGKILL right before the chosen step, so the
// test can look at what a crash at that moment leaves behind.
// Usage: replace_child <target> <content file> <step number>
#include "platform/filereplace.h"

#include <QFile>

#include <csignal>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray content = source.readAll();
    const int killAt = std::atoi(argv[3]);
    kw::platform::SetReplaceStepHook([killAt](kw::platform::ReplaceStep step) {
        if (int(step) == killAt)
            std::raise(SIGKILL);
        return true;
    });
    return kw::platform::ReplaceFileContent(QString::fromLocal8Bit(argv[1]), content) ? 0 : 1;
}
