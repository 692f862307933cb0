/*
 * Takes an update from the version question to the start of the updater. The answer to
 * CheckVersion arrives later; if it is newer, it is kept in offeredVersion and announced.
 * ConfirmUpdate asks the user, and LaunchUpdate writes the embedded updater to a private temporary
 * folder, starts it with the kept version and signals the handover. RemoveUpdater serves both
 * ends: it clears the place before a launch and, driven by a timer, removes what an earlier update
 * left.
 */
#include "notifier/update/updateclient.h"

#include "common/error.h"
#include "common/fileops.h"
#include "common/tempdirectory.h"
#include "common/updaterhandoff.h"
#include "common/versionnumber.h"
#include "gui/designlook.h"
#include "locale/gettext.h"
#include "notifier/update/versioncheck.h"
#include "notifier/windowtimer.h"
#include "platform/shellexecute.h"
#include "platform/writeopen.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kwillwatch {

namespace {

// The trailing slash matters, as paths are joined by plain concatenation and the temporary
// directory must bring its own: /tmp/x/ gives /tmp/x/Relayne/Relayne, a file inside a folder of
// the same name.
const QString UpdaterFolder = QStringLiteral("Relayne/");
const QString UpdaterFile = QStringLiteral("Relayne");
const QString UpdaterResource = QStringLiteral(":/UPDATER");

void writeUpdater(const QString &path)
{
    QFile resource(UpdaterResource);
    if (!resource.open(QIODevice::ReadOnly))
        throw kw::Error(_(QStringLiteral("The updater is missing from this program.")));
    QFile out(path);
    bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Copies in pieces of 64 KiB: 150000 bytes go as 65536, 65536 and 18928. An empty piece before
    // the end is a read error and must end the loop, which would otherwise spin forever.
    while (written && !resource.atEnd()) {
        const QByteArray chunk = resource.read(64 * 1024);
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // Flushing brings out write errors still hidden in the buffer, such as a full disk. The
    // owner's execute right is needed to start the file.
    written = written && out.flush() &&
              out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!written) {
        // A partial updater must never be started later by mistake.
        out.close();
        kw::DeleteFileOrLink(path);
        throw kw::Error(_(QStringLiteral("Unable to write to %1")).arg(path));
    }
}

} // namespace

UpdateClient::UpdateClient(const Config &cfg, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), config(cfg), check(new VersionCheck(network, this))
{
    setObjectName(QStringLiteral("updateClient"));
    connect(check, &VersionCheck::finished, this, &UpdateClient::versionAnswered);
    tmrRemoveUpdater = new WindowTimer(this, QStringLiteral("tmrRemoveUpdater"), 1000);
    connect(tmrRemoveUpdater, &QTimer::timeout, this, &UpdateClient::tmrRemoveUpdaterTimer);
}

UpdateClient::~UpdateClient() = default;

void UpdateClient::setProgram(const QString &originalFileName, const QString &fileVersion)
{
    programName = originalFileName;
    ownVersion = fileVersion;
}

// Starts the timer only if an updater file is there, so an ordinary start leaves it off. The
// removal waits for the first tick.
void UpdateClient::armRemoval()
{
    const QString temp = kw::GetTempDirectory();
    if (!temp.isEmpty() && QFileInfo(temp + UpdaterFolder + UpdaterFile).isFile())
        tmrRemoveUpdater->setEnabled(true);
}

void UpdateClient::CheckVersion()
{
    // A build that the package manager updates never asks.
    if (!config.selfUpdate)
        return;
    // A question asked while another is still open is dropped, not queued; the open one still
    // brings its answer.
    check->start(QUrl(config.VersionUrl(ownVersion)));
}

void UpdateClient::versionAnswered(const std::optional<QString> &reply)
{
    const QString own = ownVersion;
    // Failures are silent: they count as the own version.
    const QString answer = reply.value_or(own);
    if (!kw::IsNewerVersion(answer, own))
        return;
    offeredVersion = answer; // the updater installs this version only
    emit updateOffered(UpdateOfferText(answer, programName));
}

void UpdateClient::ConfirmUpdate()
{
    kw::CentredBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                       _(QStringLiteral("Do you want to update?")),
                       QMessageBox::Yes | QMessageBox::Ignore);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setObjectName(QStringLiteral("Yes"));
    // Only the caption changes; the button still returns Yes, which the test below relies on.
    yes->setText(_(QStringLiteral("Update")));
    box.button(QMessageBox::Ignore)->setObjectName(QStringLiteral("Ignore"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        LaunchUpdate();
}

// The order counts. The old updater goes first, because a running one can be neither overwritten
// nor replaced; the path and arguments are checked before anything is written to disk; and
// handedOver() comes only after a successful start. Most failures throw kw::Error, so callers must
// be ready to catch it.
void UpdateClient::LaunchUpdate()
{
    if (!RemoveUpdater()) {
        kw::CentredBox box(
            QMessageBox::Warning, QStringLiteral("Warning"),
            _(QStringLiteral("A previous update is already started...")) +
                QStringLiteral("\r\n\r\n") +
                _(QStringLiteral("It must be finished before this one can be done!")),
            QMessageBox::Cancel);
        box.exec();
        return;
    }
    const QString modulePath = config.executablePath;
    const QString &restart = config.restartArguments;
    // What the updater's command line cannot carry would name another file.
    if (!kw::CanHandOver(modulePath, restart))
        throw kw::Error(_(QStringLiteral("The program's path or arguments cannot be given to "
                                         "the updater: %1"))
                            .arg(modulePath + u' ' + restart));
    const QString temp = kw::GetTempDirectory();
    if (temp.isEmpty())
        throw kw::Error(_(QStringLiteral("There is no private folder to put the updater in.")));
    const QString folder = temp + UpdaterFolder;
    if (!QDir().mkpath(folder))
        return;
    writeUpdater(folder + UpdaterFile);

    const QString parameters =
        kw::UpdaterParameters(config.DownloadUrl(), modulePath, restart, offeredVersion);
    // The full path: a bare name would be looked up along PATH. An updater
    // that did not start leaves the notifier running, and the user told.
    if (!kw::platform::ShellExecute(folder + UpdaterFile, parameters, folder)) {
        // Takes back the copy just written, so that a failed start leaves no updater behind for
        // the next attempt to trip over.
        RemoveUpdater();
        throw kw::Error(
            _(QStringLiteral("The updater could not be started: %1")).arg(folder + UpdaterFile));
    }
    emit handedOver();
}

// True means the place is free: either no updater file was there, or it was deleted together with
// its folder. LaunchUpdate writes a new one only after that answer.
bool UpdateClient::RemoveUpdater()
{
    const QString temp = kw::GetTempDirectory();
    if (temp.isEmpty())
        return true; // nothing of ours can be there
    const QString folder = temp + UpdaterFolder;
    const QString file = folder + UpdaterFile;
    if (!QFileInfo(file).isFile())
        return true;
    // Linux lets the file of a running program be deleted, but refuses to
    // open it for writing ("text file busy"): that tells a running updater.
    if (!kw::platform::CanOpenForWriting(file) || !kw::DeleteFileOrLink(file))
        return false;
    // rmdir removes only an empty folder, so another file in it gives false although the updater
    // itself is already deleted.
    if (!QDir().rmdir(folder))
        return false;
    tmrRemoveUpdater->setEnabled(false);
    return true;
}

void UpdateClient::tmrRemoveUpdaterTimer()
{
    // The result can be ignored: while the updater still runs, the timer stays on and the next
    // tick tries again.
    RemoveUpdater();
}

} // namespace kwillwatch
