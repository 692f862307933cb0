#include "common/updaterhandoff.h"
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

    // The switches are read from the command line as one string; arguments
    // that it cannot hold as they are could name another target.
    if (!kw::CommandLineCarries(QCoreApplication::arguments().mid(1))) {
        QString text =
            N_("The updater's arguments cannot be read as they were given: nothing is done.");
        try {
            text = _(text);
        } catch (const kw::Error &) {
            // An unusable catalog: the English text.
        }
        kw::Application::showException(text);
        return 1;
    }

    QNetworkAccessManager manager;
    relayne::TfrmMain frmMain(relayne::BuildSettings(), kw::platform::CommandLine(), &manager);
    QObject::connect(&frmMain, &relayne::TfrmMain::closed, &app, &QCoreApplication::quit);
    frmMain.show();
    return app.exec();
}
