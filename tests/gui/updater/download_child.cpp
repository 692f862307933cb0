// Runs the updater's window in a process of its own, so that a test can look
// at that process's memory, or end it should it never end by itself: answers
// every dialog with Abort (or Cancel) and prints what it saw and the peak
// resident size. With a grace time, a download must reach 1 KiB a second on
// average once that time has passed.
// Usage: download_child <url> <target> <trust.pem> <max MiB> [<grace ms>]
// Output: dialog=<text of the first dialog> success=<0|1> peak_rss_kb=<n>
//         details=<details of the first dialog>
#include "updater/frmmain.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5 && argc != 6)
        return 2;
    QApplication app(argc, argv);
    relayne::UpdaterSettings settings;
    settings.updatePublisher = QStringLiteral("Tavrel");
    QFile trust(QString::fromLocal8Bit(argv[3]));
    if (trust.open(QIODevice::ReadOnly))
        settings.trustPem = trust.readAll();
    settings.maxDownloadBytes = std::atoll(argv[4]) * 1024 * 1024;
    settings.stallTimeoutMs = 10000;
    if (argc == 6) {
        settings.rateGraceMs = std::atoi(argv[5]);
        settings.minimumRate = 1024;
    }
    const QString line = QStringLiteral("Relayne /url=\"%1\" /target=\"%2\"")
                             .arg(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QNetworkAccessManager manager;
    relayne::TfrmMain form(settings, line, &manager);

    QString firstDialog, firstDetails;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &app, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (firstDialog.isEmpty()) {
            firstDialog = box->text();
            firstDetails = box->detailedText();
        }
        box->button(box->standardButtons() & QMessageBox::Abort ? QMessageBox::Abort
                                                                : QMessageBox::Cancel)
            ->click();
    });
    answerer.start(20);
    bool success = false;
    QObject::connect(&form, &relayne::TfrmMain::updateFinished, &app, [&](bool ok) {
        success = ok;
        app.quit();
    });
    form.show();
    app.exec();
    std::printf("dialog=%s success=%d peak_rss_kb=%lld details=%s\n", qPrintable(firstDialog),
                int(success), peakRssKb(), qPrintable(firstDetails));
    return 0;
}
