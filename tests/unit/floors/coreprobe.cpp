// A program without windows over the libraries that must need Qt Core only:
// it links them, translates a text and asks the platform layer something.
#include "locale/gettext.h"
#include "platform/module.h"
#include "platform/writeopen.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    InitTranslation();
    QCoreApplication app(argc, argv);
    const QString self = kw::platform::ModuleFileName();
    const bool busy = kw::platform::TryOpenForWriting(self) == kw::platform::WriteOpen::Busy;
    std::printf("%s %s\n", qPrintable(_(QStringLiteral("Update"))), busy ? "busy" : "free");
    return 0;
}
