// Prints the translation of each argument, one per line, as the running
// program's own catalogs give it.
#include "locale/gettext.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    InitTranslation();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        std::printf("%s\n", _(args[i]).toUtf8().constData());
    return 0;
}
