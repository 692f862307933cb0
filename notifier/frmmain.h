#pragma once

#include "notifier/config.h"
#include "notifier/desktop/desktopintegration.h"
#include "notifier/profiles/pickedelement.h"
#include "notifier/profiles/watchprofile.h"
#include "notifier/update/versioninfo.h"
#include "notifier/watchcore/watchcore.h"
#include "notifier/windowstate.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Ui {
class TfrmMain;
}

namespace kwillwatch {

class Browser;
class HistoryWindows;
class ProfileEditor;
class ProfileList;
class ProfileStore;
class ProfileWatcher;
class StreamWatcher;
class UpdateClient;
class Watches;

// The notifier's main window: its controls, its life from creation to close,
// its settings, and the place where the owner of the watches, the desktop
// integration and the update client meet: it shows what each one says and
// forwards the user's actions. The profile windows talk to the owner of the
// watches themselves. The update client asks its own questions.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    TfrmMain(const Config &config, QNetworkAccessManager *network, QWidget *parent = nullptr);
    ~TfrmMain() override;

    const Config &configuration() const { return config; }
    TWindowState lastState() const { return wsLastState; }

    StreamWatcher *streamWatcher() const { return watcher; }
    // The owner of every watch; the window shows what they report.
    Watches *watches() const { return watchOwner; }
    // The window's browser: its picker and its start page say what the user
    // wants to watch.
    Browser *browser() const;
    DesktopIntegration *desktopIntegration() const { return desktop; }
    UpdateClient *updateClient() const { return updates; }
    // Null until the watches have started.
    ProfileStore *profileStore() const;
    ProfileWatcher *profileWatcher() const;

    // Settings file (see settingsfile.h).
    QString GetIniFileName();
    // The watch profiles, beside the settings file.
    QString ProfilesFileName();
    void LoadSettings();
    void SaveSettings();

    // An alert: the log line, the window shown if hidden, the desktop's signs.
    void Notify(const QString &title, const QString &line);
    // Any watch's alert, through every channel.
    void Notify(const kwillwatch::Alert &alert);
    void ClearAlert();
    // Something the user should know that is no alert.
    void Notice(const QString &text);
    void Notice(const kwillwatch::Notice &notice);
    // The stream refreshed and every watch checked now.
    void RefreshAll();

    // The window "Watch profiles", shown and raised; it stays open beside
    // this one.
    void openProfiles();
    // The profile editor, filled in from the page shown here (its address,
    // and the title's number as a first reading) or, with emptyAddress,
    // blank; a pick is offered for a reading. An editor already open keeps
    // its fields and takes the pick (the one that asked for it, else the
    // last one opened).
    void openProfileEditor(const std::optional<PickedElement> &pick, bool emptyAddress = false);
    // "Add...": a new editor for a new profile, beside any open one, so
    // that no profile being edited is taken for the new one.
    void addProfile();
    // The editor on a stored profile: the one already editing it, else a new one.
    void editProfile(const WatchProfile &profile, const QString &name);
    // The address in this window's browser, the window shown and raised, so
    // that the user can sign in there.
    void openAddress(const QString &address);
    ProfileList *profileList() const;

    // The History windows: their source is set there.
    HistoryWindows *historyWindows() const { return histories; }
    // The History window of a watch (its profile's id, or the stream's),
    // shown and raised; one per watch, beside this one.
    void openHistory(const QString &watchId);
    // The editor opened last of those still open.
    ProfileEditor *profileEditor() const;
    QList<ProfileEditor *> profileEditors() const;

    // Handlers of the tray, its menu and the application.
    void trycnNotifyClick();
    void trycnNotifyDblClick();
    void trycnNotifyBalloonClick(BalloonKind kind);
    void aplctnvnts1Activate();
    void miShowClick();
    void miHideClick();
    void miRefreshClick();
    void miQuitClick();

    static QIcon mainIcon();

signals:
    // The window has closed for good; the program ends.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool event(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void createControls();
    void connectCollaborators();
    void layoutAnchored();
    void widenRightColumn();
    // Shown, restored and raised, for something the user asked of it.
    void bringForward();
    // Shown in the given state (never minimized), and in front.
    void showRestored(Qt::WindowStates state);
    void startProfiles();
    void showWindow();
    ProfileEditor *newEditor();
    // Fills a new editor from the page shown in the window.
    void fillFromPage(ProfileEditor *e, bool emptyAddress, bool picked);

    void FormCreate();
    void DeferredStart();
    void FormClose();
    void FormDestroy();
    void bbtnNavigateRootClick();
    void refreshStarted(const QString &timeText);
    // Mirrors the watcher's refresh state on "Check G+:".
    void refreshAvailable();

    std::unique_ptr<Ui::TfrmMain> form; // frmmain.ui: the controls, as it names them

    Watches *watchOwner = nullptr;
    StreamWatcher *watcher = nullptr;
    DesktopIntegration *desktop = nullptr;
    UpdateClient *updates = nullptr;
    QString profileAlertAddress; // where the last profile alert's click leads
    QPointer<ProfileList> profilesWindow;
    HistoryWindows *histories;
    QList<QPointer<ProfileEditor>> editorWindows; // the last one opened last
    QPointer<ProfileEditor> picking;              // the editor whose Pick is under way

    QString sIniFile;
    TFileVersionInfo fviInfos;
    TWindowState wsLastState = wsNormal;
    bool hidePending = false; // the tray menu's hide waits out its pause
    bool streamSeen = false;  // the stream has loaded in this run

    struct Anchored
    {
        QWidget *widget;
        QRect design;
        Qt::Edges anchors;
    };
    QList<Anchored> anchored;
    Config config;
};

} // namespace kwillwatch
