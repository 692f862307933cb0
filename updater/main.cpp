#include "gui/application.h"
#include "locale/gettext.h"
#include "platform/module.h"
#include "updater/buildsettings.h"
#include "updater/frmmain.h"

#include <QNetworkAccessManager>

int main(int argc, char *argv[])
{
    InitTranslation();
    kw::Application app(argc, argv);
    // The window's close ends the program only once a running update is over.
    app.setQuitOnLastWindowClosed(false);
    kw::Application::setTitle(QStringLiteral("Mise à jour"));

    QNetworkAccessManager manager;
    relayne::TfrmMain frmMain(relayne::BuildSettings(), kw::platform::CommandLine(), &manager);
    QObject::connect(&frmMain, &relayne::TfrmMain::closed, &app, &QCoreApplication::quit);
    frmMain.show();
    return app.exec();
}
