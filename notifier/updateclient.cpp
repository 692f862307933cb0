#include "frmmain.h"

#include "application.h"
#include "fileops.h"
#include "gettext.h"
#include "module.h"
#include "common/updaterhandoff.h"
#include "shellexecute.h"
#include "tempdirectory.h"
#include "trayicon.h"
#include "versioncheck.h"
#include "windowtimer.h"
#include "writeopen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace kwillwatch {

// The update client: asks the update server for the current version, offers
// the update, and hands over to the embedded updater.

namespace {

const QString UpdaterFolder = QStringLiteral("Relayne/");
const QString UpdaterFile = QStringLiteral("Relayne");
const QString UpdaterResource = QStringLiteral(":/UPDATER");

// A message box in the middle of the screen, above other windows, that only
// its buttons end: with no cancel button, Escape does nothing.
class CentredBox : public QMessageBox
{
public:
    CentredBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons)
        : QMessageBox(icon, title, text, buttons)
    {
        setWindowFlag(Qt::WindowStaysOnTopHint);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && !escapeButton()) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }

    void showEvent(QShowEvent *e) override
    {
        QMessageBox::showEvent(e);
        if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }
};

void writeUpdater(const QString &path)
{
    QFile resource(UpdaterResource);
    if (!resource.open(QIODevice::ReadOnly))
        throw kw::Error(_(QStringLiteral("The updater is missing from this program.")));
    QFile out(path);
    bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (written && !resource.atEnd()) {
        const QByteArray chunk = resource.read(64 * 1024);
        written = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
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

void TfrmMain::CheckVersion()
{
    auto *check = findChild<VersionCheck *>(QString(), Qt::FindDirectChildrenOnly);
    if (!check)
        check = new VersionCheck(idhtpClient, this);
    const QString own = fviInfos.fFileVersion;
    const QUrl url(QStringLiteral("http://") + configuration().updateServerHost +
                   QStringLiteral("/kwn/version?") + own);
    QPointer<TfrmMain> alive(this);
    const std::optional<QString> reply = check->fetch(url);
    if (!alive)
        return;
    // Failures are silent: they count as the own version.
    const QString answer = reply.value_or(own);
    if (answer == own)
        return;
    trycnNotify->setBalloonHint(UpdateOfferText(answer, fviInfos.fOriginalFileName));
    trycnNotify->Tag = 1;
    trycnNotify->showBalloon();
}

void TfrmMain::ConfirmUpdate()
{
    CentredBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                   _(QStringLiteral("Do you want to update?")),
                   QMessageBox::Yes | QMessageBox::Ignore);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setObjectName(QStringLiteral("Yes"));
    yes->setText(_(QStringLiteral("Update")));
    box.button(QMessageBox::Ignore)->setObjectName(QStringLiteral("Ignore"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        LaunchUpdate();
}

void TfrmMain::LaunchUpdate()
{
    if (!RemoveUpdater()) {
        CentredBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                       _(QStringLiteral("A previous update is already started...")) +
                           QStringLiteral("\r\n\r\n") +
                           _(QStringLiteral("It must be finished before this one can be done!")),
                       QMessageBox::Cancel);
        box.exec();
        return;
    }
    const QString modulePath = kw::platform::ModuleFileName();
    // The updater's command line has no way to carry a double quote: such a
    // target would name another file.
    if (modulePath.contains(u'"'))
        throw kw::Error(_(QStringLiteral("The program's path cannot be given to the updater: %1"))
                            .arg(modulePath));
    const QString temp = kw::GetTempDirectory();
    if (temp.isEmpty())
        return; // no private folder to put the updater in
    const QString folder = temp + UpdaterFolder;
    if (!QDir().mkpath(folder))
        return;
    writeUpdater(folder + UpdaterFile);

    const QString parameters =
        kw::UpdaterParameters(configuration().updateServerHost, modulePath,
                              kw::RestartArguments(kw::platform::CommandLine(), modulePath));
    // The full path: a bare name would be looked up along PATH.
    kw::platform::ShellExecute(folder + UpdaterFile, parameters, folder);
    close();
}

bool TfrmMain::RemoveUpdater()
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
    if (!QDir().rmdir(folder))
        return false;
    tmrRemoveUpdater->setEnabled(false);
    return true;
}

void TfrmMain::tmrRemoveUpdaterTimer()
{
    RemoveUpdater();
}

} // namespace kwillwatch
