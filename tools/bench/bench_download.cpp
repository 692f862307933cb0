// Figures for scripts/bench-download.sh.
//   bench_download make <file> <megabytes>   writes an unsigned payload of that size
//   bench_download update <url> <target> <trust.pem> <max MiB>
//       runs the updater's window against url and prints relayne_s (the whole
//       run), peak_rss_mb and verify_s (from the last byte received to the
//       signature's verdict)
#include "updater/frmmain.h"
#include "updater/httpdownload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>

#include <cstdio>
#include <cstdlib>

namespace {

// Gives an empty array for a file that cannot be opened, just as for an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// VmHWM is the highest resident size of the process so far, in kB: a line with "204800 kB" gives
// 200.0. It covers the whole process, Qt's start included. The result is -1 when the figure cannot
// be read.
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

bool makePayload(const QString &path, qint64 megabytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    // Counts on across chunks, so one MiB is not a copy of the one before. A byte is bits 24 to 31
    // of the product: i = 1 gives 0x9E, i = 2 gives 0x3C. The same size therefore gives the same
    // file on each run.
    quint64 i = 0;
    for (qint64 mb = 0; mb < megabytes; ++mb) {
        for (qsizetype k = 0; k < chunk.size(); ++k, ++i)
            chunk[k] = char((i * 2654435761u) >> 24);
        if (out.write(chunk) != chunk.size())
            return false;
    }
    // Data may still sit in QFile's buffer, so a full disk can show up only here.
    return out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "make" && argc == 4)
        return makePayload(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3])) ? 0 : 1;
    if (mode == "update" && argc == 6) {
        QApplication app(argc, argv);
        relayne::UpdaterSettings settings;
        settings.updatePublisher = QStringLiteral("Tavrel");
        settings.trustPem = readFile(QString::fromLocal8Bit(argv[4]));
        settings.maxDownloadBytes = std::atoll(argv[5]) * 1024 * 1024;
        // The line has the form a real start would have: a program name first, then switches with
        // quotes that keep spaces inside a value.
        const QString line =
            QStringLiteral("Relayne /url=\"%1\" /target=\"%2\"")
                .arg(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        QNetworkAccessManager manager;
        QElapsedTimer timer, verify;
        timer.start();
        relayne::TfrmMain form(settings, line, &manager);
        // Stays -1 in the printed line if the run ends before a signature is checked.
        double verifySeconds = -1;
        auto *download = form.findChild<relayne::HttpDownload *>(QStringLiteral("idhtpDownload"));
        // workEnd starts the clock that signatureChecked reads, so verify_s leaves out the
        // transfer. These connections are made before the event loop runs.
        QObject::connect(download, &relayne::HttpDownload::workEnd, &app, [&] { verify.start(); });
        QObject::connect(&form, &relayne::TfrmMain::signatureChecked, &app,
                         [&] { verifySeconds = double(verify.nsecsElapsed()) / 1e9; });
        bool ok = false;
        // Ends the event loop on success and failure alike; the outcome becomes the exit code, 0
        // or 1, while 2 is kept for wrong usage.
        QObject::connect(&form, &relayne::TfrmMain::updateFinished, &app, [&](bool success) {
            ok = success;
            app.quit();
        });
        form.show();
        app.exec();
        std::printf("relayne_s=%.3f peak_rss_mb=%.1f verify_s=%.3f\n",
                    double(timer.nsecsElapsed()) / 1e9, peakRssMb(), verifySeconds);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_download make|update ...\n");
    return 2;
}
