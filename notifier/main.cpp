#include "common/buildconfig.h"
#include "gui/application.h"
#include "locale/gettext.h"
#include "notifier/autostart.h"
#include "notifier/config.h"
#include "notifier/frmmain.h"
#include "notifier/singleinstance.h"
#include "notifier/startup.h"

#include <QNetworkAccessManager>

int main(int argc, char *argv[])
{
    InitTranslation();
    kwillwatch::PrepareBrowserEngine();
    kw::Application app(argc, argv);
    kw::Application::setTitle(QStringLiteral("Kwillwatch"));
    // Ties the window to the installed desktop entry (its application id on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(KW_DESKTOP_ID));
    QApplication::setQuitOnLastWindowClosed(false);

    // Decided before the window exists: a second start must not touch the
    // settings file or the browser profile of the running one.
    kwillwatch::SingleInstance instance;
    if (instance.claim() == kwillwatch::SingleInstance::Another)
        return 0;

    kwillwatch::Config config = kwillwatch::Config::fromBuild();
    // --tray (the login entry's) only says how to start; taken out so that
    // "/updated" still counts when it is the one other argument.
    const bool inTray = kwillwatch::TakeTrayArgument(config.arguments);
    QNetworkAccessManager network;
    kwillwatch::TfrmMain frmMain(config, &network);
    QObject::connect(&instance, &kwillwatch::SingleInstance::showRequested, &frmMain,
                     &kwillwatch::TfrmMain::miShowClick);
    QObject::connect(&frmMain, &kwillwatch::TfrmMain::closed, &instance,
                     &kwillwatch::SingleInstance::release);
    QObject::connect(&frmMain, &kwillwatch::TfrmMain::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!inTray)
        frmMain.show();
    return app.exec();
}
