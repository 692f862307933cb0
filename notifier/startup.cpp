#include "notifier/startup.h"

#include <QByteArray>
#include <QQuickWindow>

namespace kwillwatch {

void PrepareBrowserEngine()
{
    // Chromium draws the page in software (--disable-gpu), so the view needs
    // no OpenGL either. Without a GL context no GL driver is loaded: on Mesa's
    // llvmpipe that alone is about 80 MB resident.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Qt WebEngine still asks for a shared context and warns once that
    // there is none.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    // One page needs one renderer; software drawing needs no GPU process.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {"--renderer-process-limit=1", "--disable-gpu", "--in-process-gpu",
                             "--disable-background-networking", "--disable-component-update"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    // The zygote keeps sandboxed renderers cheap to start; where the sandbox
    // is off (as root) it only costs two idle processes.
    if ((qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") &&
         qgetenv("QTWEBENGINE_DISABLE_SANDBOX") != "0") ||
        flags.contains("--no-sandbox")) {
        if (!flags.contains("--no-zygote"))
            flags += " --no-zygote";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace kwillwatch
