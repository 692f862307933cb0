// Figures for scripts/bench-download.sh.
//   bench_download make <dir> <megabytes>   writes <dir>/payload (signed) and <dir>/trust.pem
//   bench_download verify <file> <trust.pem>  prints verify_s=<seconds>
//   bench_download update <url> <target> <trust.pem>
//                                           runs the updater's window, prints relayne_s and
//                                           peak_rss_mb
#include "codesignature.h"
#include "codesigner.h"
#include "frmmain.h"
#include "testpki.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the process's highest resident size from the VmHWM line, which Linux gives in kB: "VmHWM:
// 204800 kB" becomes 200.0. Returns -1 where the file or the line is missing.
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "make" && argc == 4) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        const TestIdentity root = MakeIdentity({QStringLiteral("Bench Root"), true});
        const TestIdentity publisher = MakeIdentity({QStringLiteral("Tavrel")}, &root);
        // The count is widened before multiplying: 2048 megabytes are 2147483648 bytes, one more
        // than an int holds. The bytes start out uninitialized, so the loop below must set every
        // one.
        QByteArray content(qsizetype(std::atoi(argv[3])) * 1024 * 1024, Qt::Uninitialized);
        // Keeps bits 24 to 31 of the product, so the payload is the same on each run. For i = 1
        // the product is 0x9E3779B1 and the byte 0x9E.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 2654435761u) >> 24);
        // The root issues the publisher directly, so the signature needs no extra certificates and
        // trust.pem holds the root alone.
        const QByteArray der =
            kwsign::SignDetached(content, {{publisher.key.get(), publisher.cert.get()}}, {});
        return WriteFile(dir + QStringLiteral("/payload"), kwsign::AppendSignature(content, der)) &&
                       WriteFile(dir + QStringLiteral("/trust.pem"), root.certPem())
                   ? 0
                   : 1;
    }
    if (mode == "verify" && argc == 4) {
        const QByteArray file = readFile(QString::fromLocal8Bit(argv[2]));
        const QByteArray trust = readFile(QString::fromLocal8Bit(argv[3]));
        QElapsedTimer timer;
        // Started after both files are in memory, so the figure covers the verification without
        // the disk. It is printed whatever the verdict, which only the exit status tells.
        timer.start();
        const auto result =
            kw::platform::VerifyCodeSignature(file, trust, QStringLiteral("Tavrel"));
        std::printf("verify_s=%.3f\n", double(timer.nsecsElapsed()) / 1e9);
        return result == kw::platform::SignatureCheck::Valid ? 0 : 1;
    }
    if (mode == "update" && argc == 5) {
        QApplication app(argc, argv);
        relayne::UpdaterSettings settings;
        settings.updatePublisher = QStringLiteral("Tavrel");
        settings.trustPem = readFile(QString::fromLocal8Bit(argv[4]));
        const QString line =
            QStringLiteral("Relayne /url=\"%1\" /target=\"%2\"")
                .arg(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        QNetworkAccessManager manager;
        QElapsedTimer timer;
        // The time includes building the window, and the peak printed with it is that of the whole
        // process, Qt included.
        timer.start();
        relayne::TfrmMain form(settings, line, &manager);
        // Stays false unless the updater reports success, so an event loop that ends in some other
        // way gives exit status 1.
        bool ok = false;
        QObject::connect(&form, &relayne::TfrmMain::updateFinished, &app, [&](bool success) {
            ok = success;
            app.quit();
        });
        form.show();
        app.exec();
        std::printf("relayne_s=%.3f peak_rss_mb=%.1f\n", double(timer.nsecsElapsed()) / 1e9,
                    peakRssMb());
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_download make|verify|update ...\n");
    return 2;
}
