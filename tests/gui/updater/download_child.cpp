// Runs the updater's window in a process of its own, so that a test can look
// at that process's memory: answers every dialog with Abort (or Cancel) and
// prints what it saw and the peak resident size.
// Usage: download_child <url> <target> <trust.pem> <max MiB>
// Output: dialog=<text of the first dialog> success=<0|1> peak_rss_kb=<n>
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
    if (argc != 5)
        return 2;
    QApplication app(argc, argv);
    relayne::UpdaterSettings settings;
    settings.updatePublisher = QStringLiteral("Tavrel");
    QFile trust(QString::fromLocal8Bit(argv[3]));
    if (trust.open(QIODevice::ReadOnly))
        settings.trustPem = trust.readAll();
    settings.maxDownloadBytes = std::atoll(argv[4]) * 1024 * 1024;
    settings.stallTimeoutMs = 10000;
    const QString line = QStringLiteral("Relayne /url=\"%1\" /target=\"%2\"")
                             .arg(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QNetworkAccessManager manager;
    relayne::TfrmMain form(settings, line, &manager);

    QString firstDialog;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &app, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (firstDialog.isEmpty())
            firstDialog = box->text();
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
    std::printf("dialog=%s success=%d peak_rss_kb=%lld\n", qPrintable(firstDialog), int(success),
                peakRssKb());
    return 0;
}
