#include "common/buildconfig.h"
#include "gui/application.h"
#include "locale/gettext.h"
#include "notifier/config.h"
#include "notifier/desktop/autostart.h"
#include "notifier/desktop/singleinstance.h"
#include "notifier/frmmain.h"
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
    kwillwatch::Config config = kwillwatch::Config::fromBuild();
    // --tray (the login entry's) only says how to start, --refresh and
    // --profiles what to ask of a running notifier; taken out so that
    // "/updated" still counts when it is the one other argument.
    const bool inTray = kwillwatch::TakeTrayArgument(config.arguments);
    const bool refresh = kwillwatch::TakeArgument(config.arguments, kwillwatch::RefreshArgument);
    const bool profiles = kwillwatch::TakeArgument(config.arguments, kwillwatch::ProfilesArgument);
    kwillwatch::SingleInstance instance;
    const kwillwatch::SingleInstance::Role role =
        instance.claim(profiles  ? kwillwatch::SingleInstance::Profiles
                       : refresh ? kwillwatch::SingleInstance::Refresh
                                 : kwillwatch::SingleInstance::Show);
    if (role == kwillwatch::SingleInstance::Another)
        return 0;

    QNetworkAccessManager network;
    kwillwatch::TfrmMain frmMain(config, &network);
    QObject::connect(&instance, &kwillwatch::SingleInstance::showRequested, &frmMain,
                     &kwillwatch::TfrmMain::miShowClick);
    QObject::connect(&instance, &kwillwatch::SingleInstance::refreshRequested, &frmMain,
                     &kwillwatch::TfrmMain::RefreshAll);
    QObject::connect(&instance, &kwillwatch::SingleInstance::profilesRequested, &frmMain,
                     &kwillwatch::TfrmMain::openProfiles);
    // Never a silent second notifier on the same profile.
    if (role == kwillwatch::SingleInstance::Alone)
        frmMain.Notice(_(QStringLiteral("Kwillwatch cannot make sure that it runs only once: "
                                        "another start may watch beside this one.")));
    QObject::connect(&frmMain, &kwillwatch::TfrmMain::closed, &instance,
                     &kwillwatch::SingleInstance::release);
    QObject::connect(&frmMain, &kwillwatch::TfrmMain::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!inTray)
        frmMain.show();
    if (profiles)
        frmMain.openProfiles();
    return app.exec();
}
