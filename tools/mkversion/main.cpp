// kwmkversion <description.version> <out.bin>: writes the version block that
// the build links into an executable's .kwversion section.
#include "versionblock.h"
#include "versiondescription.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Each stage runs only if the one before it succeeded, and the output is not opened until the
// whole block exists in memory. Exit code 2 means wrong usage, 1 a failed read, parse, build or
// write.
int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kwmkversion <description.version> <out.bin>\n");
        return 2;
    }
    const QString inName = QFile::decodeName(argv[1]);
    const QString outName = QFile::decodeName(argv[2]);

    QFile in(inName);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kwmkversion: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QString error;
    const auto description =
        kw::mkversion::ParseVersionDescription(QString::fromUtf8(in.readAll()), &error);
    if (!description) {
        std::fprintf(stderr, "kwmkversion: %s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const auto block = kw::mkversion::BuildVersionBlock(*description);
    if (!block) {
        std::fprintf(stderr, "kwmkversion: %s: version block larger than 64 KiB\n", argv[1]);
        return 1;
    }

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a short write
    // or a failed commit leaves an earlier output as it was.
    QSaveFile out(outName);
    if (!out.open(QIODevice::WriteOnly) || out.write(*block) != block->size() || !out.commit()) {
        std::fprintf(stderr, "kwmkversion: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
