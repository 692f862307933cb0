// kwappendcatalogs <executable> <name>=<file>...
// Appends files (translation catalogs) to a linked executable and records
// them in the table that the program reads at start.
#include "locale/appendcatalogs/catalogpacker.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kwappendcatalogs <executable> <name>=<file>...\n");
        return 2;
    }
    QList<kw::locale::PackedFile> files;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        if (eq <= 0) {
            std::fprintf(stderr, "kwappendcatalogs: expected <name>=<file>, got \"%s\"\n",
                         qPrintable(args[i]));
            return 2;
        }
        files.append({args[i].left(eq), args[i].mid(eq + 1)});
    }
    const QString error = kw::locale::AppendCatalogs(args[1], files);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kwappendcatalogs: %s; file left unchanged\n", qPrintable(error));
        return 1;
    }
    return 0;
}
