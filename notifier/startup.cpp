#include "notifier/startup.h"

#include <QByteArray>
#include <QCoreApplication>

namespace kwillwatch {

void PrepareBrowserEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // One page needs one renderer; software drawing needs no GPU process.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {"--renderer-process-limit=1", "--disable-gpu", "--in-process-gpu",
                             "--disable-background-networking", "--disable-component-update"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace kwillwatch
