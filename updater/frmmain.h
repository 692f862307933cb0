#pragma once

#include "updater/buildsettings.h"

#include <QMessageBox>
#include <QWidget>

class QLabel;
class QMovie;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kw::platform {
class StagedReplacement;
}

namespace relayne {

class HttpDownload;

// The updater's window: reads its switches, then downloads, verifies and
// installs the new file and starts it again when asked.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    TfrmMain(const UpdaterSettings &settings, const QString &commandLine,
             QNetworkAccessManager *manager, QWidget *parent = nullptr);

signals:
    // A download attempt's signature check has ended, with its result.
    void signatureChecked(bool valid);
    // RunUpdate has ended, with its outcome.
    void updateFinished(bool success);
    // The window was closed and no run is in progress: the program may end.
    void closed();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate(const QString &commandLine);
    void RunUpdate();
    void idhtpDownloadWorkBegin(qint64 countMax);
    void idhtpDownloadWork(qint64 count);
    void idhtpDownloadWorkEnd();
    void Relaunch();
    void btnRestartClick();
    void tmrAutoCloseTimer();

    // The steps of RunUpdate.
    bool CheckArguments();
    bool DownloadWithRetry(kw::platform::StagedReplacement *download, const QString &keptFile);
    bool DownloadOnce(kw::platform::StagedReplacement *download, const QString &keptFile,
                      QString *why);
    bool AcceptVersion(const kw::platform::StagedReplacement &download);
    bool WaitWhileInUse();
    bool Install(kw::platform::StagedReplacement *download, const QString &keptFile);
    void ShowOutcome(bool success, bool replaceFailed);

    int showDialog(QMessageBox::Icon icon, const QString &text,
                   QMessageBox::StandardButtons buttons, const QString &details = QString());
    void setStatus(const QString &text);

    QLabel *lblStatus;
    QLabel *aniDownloading;
    QMovie *movie;
    QProgressBar *pbDownload;
    QPushButton *btnRestart;
    HttpDownload *idhtpDownload;
    QTimer *tmrAutoClose;

    QString sUrl;
    QString sTarget;
    QString sCommandLine;
    bool bRestart = false;
    QString sVersion;     // the version the notifier was offered, when it says
    QString keptDownload; // where a download that could not be installed was kept

    UpdaterSettings settings;
    bool running = false;
    bool closeRequested = false;
};

} // namespace relayne
