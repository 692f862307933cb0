#include "frmmain.h"

#include "codesignature.h"
#include "fileops.h"
#include "filereplace.h"
#include "gettext.h"
#include "guid.h"
#include "httpdownload.h"
#include "processcheck.h"
#include "shellexecute.h"
#include "switches.h"
#include "tempdirectory.h"
#include "writeopen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

static void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace relayne {

namespace {

constexpr QEvent::Type RunUpdateEvent = QEvent::Type(QEvent::User + 1);
constexpr int FinalClipFrame = 66; // the 67th of 69, counting from 0

// Progress counts keep their low 32 bits, read as a signed number.
int low32(qint64 value)
{
    return static_cast<qint32>(static_cast<quint32>(value & 0xffffffff));
}

} // namespace

TfrmMain::TfrmMain(const UpdaterSettings &settings, const QString &commandLine,
                   QNetworkAccessManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      settings(settings)
{
    initUpdaterResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Update"));
    setFixedSize(270, 98);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    lblStatus = new QLabel(QStringLiteral("The update is starting..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(0, 0, 270, 17);
    lblStatus->setAlignment(Qt::AlignCenter);

    aniDownloading = new QLabel(this);
    aniDownloading->setObjectName(QStringLiteral("aniDownloading"));
    aniDownloading->setGeometry(0, 22, 270, 60);
    aniDownloading->hide();
    movie = new QMovie(aniDownloading);
    movie->setObjectName(QStringLiteral("movie"));
    movie->setCacheMode(QMovie::CacheAll);

    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setGeometry(0, 81, 270, 17);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->setTextVisible(false);

    btnRestart = new QPushButton(QStringLiteral("&Restart the application"), this);
    btnRestart->setObjectName(QStringLiteral("btnRestart"));
    btnRestart->setGeometry(68, 40, 135, 25);
    btnRestart->hide();
    connect(btnRestart, &QPushButton::clicked, this, &TfrmMain::btnRestartClick);

    idhtpDownload = new HttpDownload(manager, this);
    idhtpDownload->setObjectName(QStringLiteral("idhtpDownload"));
    idhtpDownload->setStallTimeout(settings.stallTimeoutMs);
    connect(idhtpDownload, &HttpDownload::workBegin, this, &TfrmMain::idhtpDownloadWorkBegin);
    connect(idhtpDownload, &HttpDownload::work, this, &TfrmMain::idhtpDownloadWork);
    connect(idhtpDownload, &HttpDownload::workEnd, this, &TfrmMain::idhtpDownloadWorkEnd);

    tmrAutoClose = new QTimer(this);
    tmrAutoClose->setObjectName(QStringLiteral("tmrAutoClose"));
    tmrAutoClose->setInterval(3000);
    connect(tmrAutoClose, &QTimer::timeout, this, &TfrmMain::tmrAutoCloseTimer);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate(commandLine);
}

void TfrmMain::FormCreate(const QString &commandLine)
{
    TranslateComponent(this);
    movie->setFileName(QStringLiteral(":/relayne/copy.gif"));
    aniDownloading->setMovie(movie);

    const UpdaterArguments args = ParseUpdaterCommandLine(commandLine);
    sUrl = args.sUrl;
    sTarget = args.sTarget;
    sCommandLine = args.sCommandLine;
    bRestart = args.bRestart;

    // The update runs once the window is on screen.
    QCoreApplication::postEvent(this, new QEvent(RunUpdateEvent));
}

bool TfrmMain::event(QEvent *e)
{
    if (e->type() == RunUpdateEvent) {
        RunUpdate();
        return true;
    }
    return QWidget::event(e);
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    e->accept();
    // A run in progress carries on to its end; the program ends after it.
    if (running)
        closeRequested = true;
    else
        emit closed();
}

void TfrmMain::setStatus(const QString &text)
{
    lblStatus->setText(text);
}

int TfrmMain::showDialog(QMessageBox::Icon icon, const QString &text,
                         QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, this);
    if (buttons & QMessageBox::Retry)
        box.setDefaultButton(QMessageBox::Retry);
    return box.exec();
}

void TfrmMain::RunUpdate()
{
    running = true;
    bool success = false;
    bool replaceFailed = false;

    if (sUrl.isEmpty() && sTarget.isEmpty()) {
        showDialog(QMessageBox::Critical,
                   _(QStringLiteral("An URL and a path for the file has to be defined!")),
                   QMessageBox::Cancel);
    } else if (sUrl.isEmpty()) {
        showDialog(QMessageBox::Critical, _(QStringLiteral("A URL has to be defined!")),
                   QMessageBox::Cancel);
    } else if (sTarget.isEmpty()) {
        showDialog(QMessageBox::Critical,
                   _(QStringLiteral("A path for the file has to be defined!")),
                   QMessageBox::Cancel);
    } else {
        success = true;
        const QString folder = sTarget.left(sTarget.lastIndexOf(u'/') + 1);
        if (!QFileInfo(folder).isDir() && (folder.isEmpty() || !QDir().mkpath(folder))) {
            success = false;
            showDialog(QMessageBox::Critical,
                       _(QStringLiteral("The folder to store the file cannot be created!")) +
                           QStringLiteral("\n\n") + folder,
                       QMessageBox::Cancel);
        }
    }

    if (success) {
        const QString tempDir = kw::GetTempDirectory();
        // Without a private folder nothing is written: every attempt fails.
        const QString tempFile =
            tempDir.isEmpty() ? QString() : tempDir + QStringLiteral("k-") + NewGuidString();

        QByteArray verified;
        bool retry;
        do {
            retry = false;
            success = downloadOnce(tempFile, &verified);
            if (!success)
                retry = showDialog(QMessageBox::Critical,
                                   _(QStringLiteral("Cannot download the file!")),
                                   QMessageBox::Abort | QMessageBox::Retry) == QMessageBox::Retry;
        } while (retry);

        if (success) {
            bool inUse = false;
            if (QFileInfo::exists(sTarget)) {
                const QString name = QFileInfo(sTarget).fileName();
                const qsizetype dot = name.lastIndexOf(u'.');
                const bool exe = dot >= 0 && name.mid(dot) == QLatin1String(".exe");
                for (;;) {
                    inUse = exe ? IsProcessRunning(sTarget, true)
                                : !kw::platform::CanOpenForWriting(sTarget);
                    if (!inUse)
                        break;
                    const QString text = _(QStringLiteral("The target file is currently used...")) +
                                         QStringLiteral("\n") + sTarget + QStringLiteral("\n\n") +
                                         _(QStringLiteral("Would you retry?"));
                    if (showDialog(QMessageBox::Question, text,
                                   QMessageBox::Abort | QMessageBox::Retry) != QMessageBox::Retry)
                        break;
                }
            }

            if (inUse) {
                success = false;
                setStatus(_(QStringLiteral("The update has failed!")));
            } else if (kw::platform::ReplaceFileContent(sTarget, verified)) {
                if (bRestart)
                    Relaunch();
            } else {
                success = false;
                replaceFailed = true;
            }
        }
        // The download copy is spent once installed (from the verified bytes in
        // memory) and worthless when refused; only a verified download that
        // could not be put in place stays for the user.
        if (!tempFile.isEmpty() && !replaceFailed)
            kw::DeleteFileOrLink(tempFile);
    }

    if (success) {
        setStatus(_(QStringLiteral("Successful update")));
        if (!tmrAutoClose->isActive())
            tmrAutoClose->start();
    } else {
        // A failed replacement keeps its own, more telling status.
        setStatus(
            replaceFailed
                ? _(QStringLiteral("The update has failed because the file could not be replaced!"))
                : _(QStringLiteral("The update has failed")));
        const QFileInfo target(sTarget);
        if (!sTarget.isEmpty() && target.exists() && !target.isDir()) {
            btnRestart->setToolTip(sTarget);
            btnRestart->show();
        }
    }

    running = false;
    emit updateFinished(success);
    if (closeRequested)
        emit closed();
}

// One download attempt: GET, write the temporary file, verify. On success the
// verified bytes are handed back: those and no others get installed.
bool TfrmMain::downloadOnce(const QString &tempFile, QByteArray *verified)
{
    verified->clear();
    QByteArray buffer;
    try {
        QString error;
        if (!idhtpDownload->get(QUrl(sUrl), &buffer, &error))
            return false;
        if (tempFile.isEmpty())
            return false;
        QFile file(tempFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                       QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(buffer) != buffer.size() || !file.flush())
            return false;
        file.close();
        if (file.error() != QFileDevice::NoError)
            return false;
        setStatus(_(QStringLiteral("Download finished...")));
        if (kw::platform::VerifyCodeSignature(buffer, settings.trustPem,
                                              settings.updatePublisher) !=
            kw::platform::SignatureCheck::Valid)
            return false;
    } catch (const std::exception &) {
        // Out of memory for the answer, among others: a failed attempt.
        return false;
    }
    *verified = std::move(buffer);
    return true;
}

void TfrmMain::idhtpDownloadWorkBegin(qint64 countMax)
{
    pbDownload->setMaximum(low32(countMax));
    aniDownloading->show();
    movie->start();
}

void TfrmMain::idhtpDownloadWork(qint64 count)
{
    pbDownload->setValue(low32(count));
}

void TfrmMain::idhtpDownloadWorkEnd()
{
    movie->stop();
    movie->jumpToFrame(FinalClipFrame);
    // A bar without a length was busy; show it full now.
    if (pbDownload->maximum() <= 0)
        pbDownload->setMaximum(1);
    pbDownload->setValue(pbDownload->maximum());
    setStatus(_(QStringLiteral("Download successful...")));
    QCoreApplication::processEvents();
}

void TfrmMain::Relaunch()
{
    const qsizetype slash = sTarget.lastIndexOf(u'/');
    const QString folder = sTarget.left(slash + 1);
    const QString name = sTarget.mid(slash + 1);
    kw::platform::ShellExecute(folder + name, sCommandLine, folder);
    setStatus(_(QStringLiteral("Application has been relaunched...")));
}

void TfrmMain::btnRestartClick()
{
    Relaunch();
    if (!tmrAutoClose->isActive())
        tmrAutoClose->start();
}

void TfrmMain::tmrAutoCloseTimer()
{
    close();
}

} // namespace relayne
