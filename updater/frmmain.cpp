#include "updater/frmmain.h"

#include "common/tempdirectory.h"
#include "common/updaterhandoff.h"
#include "common/versionnumber.h"
#include "gui/application.h"
#include "gui/designlook.h"
#include "gui/formtranslation.h"
#include "locale/gettext.h"
#include "notifier/update/versioninfo.h"
#include "platform/codesignature.h"
#include "platform/filereplace.h"
#include "platform/shellexecute.h"
#include "platform/writeopen.h"
#include "updater/guid.h"
#include "updater/httpdownload.h"
#include "updater/keptdownloads.h"
#include "updater/processcheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <cstring>

static void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace relayne {

namespace {

constexpr QEvent::Type RunUpdateEvent = QEvent::Type(QEvent::User + 1);
constexpr int FinalClipFrame = 66; // the 67th of 69, counting from 0

// Downloads kept for the user go after this long.
constexpr std::chrono::seconds KeptDownloadLifetime = std::chrono::hours(7 * 24);

// Progress counts keep their low 32 bits, read as a signed number.
int low32(qint64 value)
{
    return static_cast<qint32>(static_cast<quint32>(value & 0xffffffff));
}

QString writeProblem(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return _(QStringLiteral("The disk is full."));
    return _(QStringLiteral("The file cannot be written: %1"))
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

QString signatureProblem(kw::platform::SignatureCheck check, const QString &publisher)
{
    using kw::platform::SignatureCheck;
    switch (check) {
    case SignatureCheck::Valid:
        break;
    case SignatureCheck::NoTrust:
        return _(QStringLiteral("This updater trusts no signing authority."));
    case SignatureCheck::NoSignature:
        return _(QStringLiteral("The file is not signed."));
    case SignatureCheck::BadTrailer:
    case SignatureCheck::BadStructure:
        return _(QStringLiteral("The file's signature is malformed."));
    case SignatureCheck::NotVerified:
        return _(QStringLiteral(
            "The file's signature does not match the file or does not lead to a trusted "
            "authority."));
    case SignatureCheck::NotCodeSigning:
        return _(QStringLiteral("The file is not signed with a code-signing certificate."));
    case SignatureCheck::UnfitSigner:
        return _(QStringLiteral("The file's signing certificate is not fit to sign programs."));
    case SignatureCheck::WrongPublisher:
        return _(QStringLiteral("The file is not signed by %1.")).arg(publisher);
    }
    return {};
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
    setWindowTitle(N_("Update"));
    setFixedSize(270, 98);
    setFont(kw::DesignFont());

    lblStatus = new QLabel(N_("The update is starting..."), this);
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

    btnRestart = new QPushButton(N_("&Restart the application"), this);
    // The form's HTTP client named its byte ranges' unit; the updater sends
    // no ranges, yet its catalog keeps the form's text.
    static_cast<void>(N_("bytes"));
    btnRestart->setObjectName(QStringLiteral("btnRestart"));
    btnRestart->setGeometry(68, 40, 135, 25);
    btnRestart->hide();
    connect(btnRestart, &QPushButton::clicked, this, &TfrmMain::btnRestartClick);

    idhtpDownload = new HttpDownload(manager, this);
    idhtpDownload->setObjectName(QStringLiteral("idhtpDownload"));
    idhtpDownload->setStallTimeout(settings.stallTimeoutMs);
    idhtpDownload->setMaximumSize(settings.maxDownloadBytes);
    idhtpDownload->setMinimumRate(settings.minimumRate, settings.rateGraceMs);
    connect(idhtpDownload, &HttpDownload::workBegin, this, &TfrmMain::idhtpDownloadWorkBegin);
    connect(idhtpDownload, &HttpDownload::work, this, &TfrmMain::idhtpDownloadWork);
    connect(idhtpDownload, &HttpDownload::workEnd, this, &TfrmMain::idhtpDownloadWorkEnd);

    tmrAutoClose = new QTimer(this);
    tmrAutoClose->setObjectName(QStringLiteral("tmrAutoClose"));
    tmrAutoClose->setInterval(3000);
    connect(tmrAutoClose, &QTimer::timeout, this, &TfrmMain::tmrAutoCloseTimer);

    kw::CentreOnScreen(this);

    // A failed start-up (an unreadable catalog) is shown, and the window
    // stays without running an update.
    kw::RunShowingErrors([&] { FormCreate(commandLine); });
}

void TfrmMain::FormCreate(const QString &commandLine)
{
    TranslateComponent(this);
    movie->setFileName(QStringLiteral(":/relayne/copy.gif"));
    aniDownloading->setMovie(movie);

    const kw::UpdaterArguments args = kw::ParseUpdaterCommandLine(commandLine);
    sUrl = args.sUrl;
    sTarget = args.sTarget;
    sCommandLine = args.sCommandLine;
    bRestart = args.bRestart;
    sVersion = args.sVersion;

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
    // A download in progress is cancelled, and the run ends without asking
    // anything more; the program ends after it.
    if (running) {
        closeRequested = true;
        idhtpDownload->cancel();
    } else {
        emit closed();
    }
}

void TfrmMain::setStatus(const QString &text)
{
    lblStatus->setText(text);
}

int TfrmMain::showDialog(QMessageBox::Icon icon, const QString &text,
                         QMessageBox::StandardButtons buttons, const QString &details)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, this);
    if (buttons & QMessageBox::Retry)
        box.setDefaultButton(QMessageBox::Retry);
    if (!details.isEmpty())
        box.setDetailedText(details);
    return box.exec();
}

void TfrmMain::RunUpdate()
{
    running = true;
    // A close asked for during the run ends the program once the run is over,
    // however it ends.
    const auto over = qScopeGuard([this] {
        running = false;
        if (closeRequested)
            emit closed();
    });
    bool success = false;
    bool replaceFailed = false;
    keptDownload.clear();
    const QString tempDir = kw::GetTempDirectory();
    if (!tempDir.isEmpty())
        RemoveOldKeptDownloads(tempDir, KeptDownloadLifetime);
    if (CheckArguments()) {
        // What an earlier run that was killed left beside the target.
        kw::platform::RemoveStaleStagedFiles(sTarget);
        // Where a download that cannot be put in place is kept for the user.
        // The download itself is staged beside the target: without a private
        // temporary folder the update works all the same, only a refused
        // install cannot keep it.
        const QString keptFile =
            tempDir.isEmpty() ? QString() : tempDir + QStringLiteral("k-") + NewGuidString();
        kw::platform::StagedReplacement download(sTarget);
        if (DownloadWithRetry(&download, keptFile)) {
            if (!AcceptVersion(download)) {
                // Said in its own dialog; the target stays as it is.
            } else if (!WaitWhileInUse()) {
                setStatus(_(QStringLiteral("The update has failed!")));
            } else if (Install(&download, keptFile)) {
                success = true;
                if (bRestart)
                    Relaunch();
            } else {
                replaceFailed = true;
            }
        }
    }
    ShowOutcome(success, replaceFailed);
    emit updateFinished(success);
}

// Dialogs 1 to 4: both values given and the target's folder there.
bool TfrmMain::CheckArguments()
{
    // The folder as given decides (a bare name has none); the path is made
    // absolute so that a relaunch from the target's folder still finds it.
    const QString folder = sTarget.left(sTarget.lastIndexOf(u'/') + 1);
    if (!sTarget.isEmpty())
        sTarget = QDir::current().absoluteFilePath(sTarget);

    if (sUrl.isEmpty() && sTarget.isEmpty()) {
        showDialog(QMessageBox::Critical,
                   _(QStringLiteral("An URL and a path for the file has to be defined!")),
                   QMessageBox::Cancel);
        return false;
    }
    if (sUrl.isEmpty()) {
        showDialog(QMessageBox::Critical, _(QStringLiteral("A URL has to be defined!")),
                   QMessageBox::Cancel);
        return false;
    }
    if (sTarget.isEmpty()) {
        showDialog(QMessageBox::Critical,
                   _(QStringLiteral("A path for the file has to be defined!")),
                   QMessageBox::Cancel);
        return false;
    }
    if (!QFileInfo(folder).isDir() && (folder.isEmpty() || !QDir().mkpath(folder))) {
        showDialog(QMessageBox::Critical,
                   _(QStringLiteral("The folder to store the file cannot be created!")) +
                       QStringLiteral("\n\n") + folder,
                   QMessageBox::Cancel);
        return false;
    }
    return true;
}

// Dialog 5 after each failed attempt, with the reason in its details; only
// Retry tries again.
bool TfrmMain::DownloadWithRetry(kw::platform::StagedReplacement *download, const QString &keptFile)
{
    for (;;) {
        QString why;
        if (DownloadOnce(download, keptFile, &why))
            return true;
        // The animation shows work in progress; there is none now.
        movie->stop();
        if (closeRequested)
            return false;
        if (showDialog(QMessageBox::Critical, _(QStringLiteral("Cannot download the file!")),
                       QMessageBox::Abort | QMessageBox::Retry, why) != QMessageBox::Retry ||
            closeRequested)
            return false;
    }
}

// One attempt: the answer goes straight into a file staged beside the target
// and into the signature's digest; then the signature is checked over that
// same file. What is checked is what gets installed.
bool TfrmMain::DownloadOnce(kw::platform::StagedReplacement *download, const QString &keptFile,
                            QString *why)
{
    // A target folder that cannot be written to has the download wait in the
    // temporary folder, for the user, and the replacement fail.
    if (!download->create(keptFile)) {
        *why = writeProblem(errno);
        return false;
    }
    kw::platform::SignatureStream signature;
    int writeError = 0;
    const bool received = idhtpDownload->get(
        QUrl(sUrl),
        [&](QByteArrayView piece) {
            if (!download->write(piece)) {
                writeError = errno;
                return false;
            }
            signature.update(piece);
            return true;
        },
        why);
    if (!received) {
        if (writeError != 0)
            *why = writeProblem(writeError);
        return false;
    }
    setStatus(_(QStringLiteral("Download finished...")));
    const kw::platform::SignatureCheck check =
        signature.finish([download](qint64 offset, char *data,
                                    qint64 size) { return download->readAt(offset, data, size); },
                         settings.trustPem, settings.updatePublisher);
    const bool valid = check == kw::platform::SignatureCheck::Valid;
    emit signatureChecked(valid);
    if (!valid)
        *why = signatureProblem(check, settings.updatePublisher);
    return valid;
}

// No build older than the installed one replaces it, and an offer installs
// the version it offered, nothing else. A target without a version, and no
// offer, take any signed build.
bool TfrmMain::AcceptVersion(const kw::platform::StagedReplacement &download)
{
    kwillwatch::TFileVersionInfo downloaded, installed;
    // An empty name would read the updater's own block.
    const QString staged = download.stagedBytesPath();
    if (!staged.isEmpty())
        kwillwatch::ReadVersionInfo(staged, downloaded);
    const QString target = download.installPath();
    if (QFileInfo(target).isFile())
        kwillwatch::ReadVersionInfo(target, installed);
    const QString got = downloaded.fFileVersion;
    const QString have = installed.fFileVersion;

    QString refusal;
    if (!sVersion.isEmpty() && kw::CompareVersions(got, sVersion) != 0) {
        refusal =
            got.isEmpty()
                ? _(QStringLiteral("The downloaded file carries no version, but version %1 was "
                                   "offered."))
                      .arg(sVersion)
                : _(QStringLiteral("The downloaded version %1 is not the version %2 that was "
                                   "offered."))
                      .arg(got, sVersion);
    } else if (!have.isEmpty()) {
        const std::optional<int> order = kw::CompareVersions(got, have);
        if (got.isEmpty())
            refusal = _(QStringLiteral("The downloaded file carries no version, but the "
                                       "installed one is version %1."))
                          .arg(have);
        else if (!order)
            refusal = _(QStringLiteral("The downloaded version %1 cannot be compared with the "
                                       "installed version %2."))
                          .arg(got, have);
        else if (*order < 0)
            refusal = _(QStringLiteral("The downloaded version %1 is older than the installed "
                                       "version %2."))
                          .arg(got, have);
    }
    if (refusal.isEmpty())
        return true;
    if (!closeRequested)
        showDialog(QMessageBox::Critical,
                   refusal + QStringLiteral("\n\n") +
                       _(QStringLiteral("The installed file is left as it is.")),
                   QMessageBox::Cancel);
    return false;
}

// Dialog 6 while the target is in use. The notifier closes itself as the
// updater starts, so a target in use is looked at again for a while before
// the user is asked.
bool TfrmMain::WaitWhileInUse()
{
    // A missing target is free.
    if (!QFileInfo::exists(sTarget))
        return true;
    const QString name = QFileInfo(sTarget).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool exe = dot >= 0 && name.mid(dot) == QLatin1String(".exe");
    // Only a running program's file is in use; a file that refuses writing
    // for any other reason never will be free, and fails at the install.
    const auto inUse = [&] {
        return exe ? IsProcessRunning(sTarget, true)
                   : kw::platform::TryOpenForWriting(sTarget) == kw::platform::WriteOpen::Busy;
    };

    bool busy = inUse();
    QElapsedTimer grace;
    grace.start();
    while (busy && !closeRequested && grace.elapsed() < settings.inUseGraceMs) {
        QEventLoop pause;
        QTimer::singleShot(200, &pause, &QEventLoop::quit);
        pause.exec();
        busy = inUse();
    }
    while (busy) {
        if (closeRequested)
            return false;
        const QString text = _(QStringLiteral("The target file is currently used...")) +
                             QStringLiteral("\n") + sTarget + QStringLiteral("\n\n") +
                             _(QStringLiteral("Would you retry?"));
        if (showDialog(QMessageBox::Question, text, QMessageBox::Abort | QMessageBox::Retry) !=
            QMessageBox::Retry)
            return false;
        busy = inUse();
    }
    return true;
}

// A replacement that fails leaves the old target and keeps the download in
// the temporary folder for the user. A target that refuses writing for
// another reason than running (a read-only mount, an immutable file, no
// permission) is not replaced behind that refusal.
bool TfrmMain::Install(kw::platform::StagedReplacement *download, const QString &keptFile)
{
    const bool refused = QFileInfo::exists(sTarget) && kw::platform::TryOpenForWriting(sTarget) ==
                                                           kw::platform::WriteOpen::Refused;
    if (!refused && download->install())
        return true;
    if (!keptFile.isEmpty() && download->keepAs(keptFile))
        keptDownload = keptFile;
    return false;
}

void TfrmMain::ShowOutcome(bool success, bool replaceFailed)
{
    if (success) {
        setStatus(_(QStringLiteral("Successful update")));
        if (!tmrAutoClose->isActive())
            tmrAutoClose->start();
        return;
    }
    // A failed replacement keeps its own, more telling status.
    setStatus(replaceFailed ? _(QStringLiteral(
                                  "The update has failed because the file could not be replaced!"))
                            : _(QStringLiteral("The update has failed")));
    const QFileInfo target(sTarget);
    if (!sTarget.isEmpty() && target.exists() && !target.isDir()) {
        btnRestart->setToolTip(sTarget);
        btnRestart->show();
    }
    // The status line has no room for a path: the kept download is named here.
    if (replaceFailed && !closeRequested)
        showDialog(
            QMessageBox::Critical,
            _(QStringLiteral("The update has failed because the file could not be replaced!")) +
                QStringLiteral("\n\n") +
                (keptDownload.isEmpty() ? _(QStringLiteral("The new file could not be kept."))
                                        : _(QStringLiteral("The new file is kept here:")) +
                                              QStringLiteral("\n") + keptDownload),
            QMessageBox::Cancel);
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
    // Started in its own folder, as a person starting it from there would.
    kw::platform::ShellExecute(sTarget, sCommandLine, sTarget.left(sTarget.lastIndexOf(u'/') + 1));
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
