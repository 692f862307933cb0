#include "application.h"
#include "config.h"
#include "frmmain.h"
#include "gettext.h"
#include "startup.h"

#include <QNetworkAccessManager>

int main(int argc, char *argv[])
{
    InitTranslation();
    kwillwatch::PrepareBrowserEngine();
    kw::Application app(argc, argv);
    kw::Application::setTitle(QStringLiteral("Kwillwatch"));
    QApplication::setQuitOnLastWindowClosed(false);
    QNetworkAccessManager network;
    kwillwatch::TfrmMain frmMain(kwillwatch::Config::fromBuild(), &network);
    QObject::connect(&frmMain, &kwillwatch::TfrmMain::closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    frmMain.show();
    return app.exec();
}
