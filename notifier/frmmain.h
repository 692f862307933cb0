#pragma once

#include "config.h"
#include "versioninfo.h"
#include "windowstate.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace kw::platform {
class TaskbarList3;
}

namespace kwillwatch {

class Browser;
class TrayIcon;
class WindowTimer;

// A list of same-sized pictures; Tag is free for the owner's use.
struct ImageList
{
    QList<QIcon> images;
    int Tag = 0;
};

// The notifier's main window.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // The deferred start-up message the form posts to itself.
    static constexpr int WM_USER_1 = 1025;

    TfrmMain(const Config &config, QNetworkAccessManager *network, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Controls and components, named as the form designs them.
    QFrame *pnlBrowser = nullptr;
    QPushButton *bbtnNavigateRoot = nullptr;
    QLabel *lblLastUpdates = nullptr;
    QPlainTextEdit *mmoSource = nullptr;
    QCheckBox *chkRefresh = nullptr;
    QLabel *lblInterval = nullptr;
    QSpinBox *spedInterval = nullptr;
    QStatusBar *stb1 = nullptr;
    WindowTimer *tmrRefresh = nullptr;
    WindowTimer *tmrOverlay = nullptr;
    WindowTimer *tmrRemoveUpdater = nullptr;
    TrayIcon *trycnNotify = nullptr;
    ImageList imglIcons, imglSystray, imglOverlay;
    QMenu *pmSystray = nullptr;
    QAction *miRefresh = nullptr, *miN2 = nullptr, *miShow = nullptr, *miHide = nullptr,
            *miN1 = nullptr, *miQuit = nullptr;
    QNetworkAccessManager *idhtpClient = nullptr;
    Browser *chrmGooglePlus = nullptr;

    // State.
    bool bAuthentificationProcess = false;
    QString sLastTime;
    QString sLastNotif;
    QString sIniFile;
    TFileVersionInfo fviInfos;
    std::unique_ptr<kw::platform::TaskbarList3> tbl3;
    TWindowState wsLastState = wsNormal;

    const Config &configuration() const { return config; }

    // Settings file.
    QString GetIniFileName();
    void LoadSettings();
    void SaveSettings();

    // Handlers.
    void FormCreate();
    void DeferredStart();
    void FormClose();
    void FormDestroy();
    void spedIntervalChange();

    // Navigation, refresh and page analysis.
    void chrmGooglePlusLoadEnd();
    void RefreshStream();
    void tmrRefreshTimer();
    void bbtnNavigateRootClick();
    void chkRefreshClick();
    void CheckPage();

    // Alerts.
    void Notify(const QString &title, const QString &line);
    void ClearAlert();
    void tmrOverlayTimer();

    // Tray icon, its menu and the taskbar buttons.
    void trycnNotifyClick();
    void trycnNotifyDblClick();
    void trycnNotifyBalloonClick();
    void aplctnvnts1Activate();
    void pmSystrayPopup();
    void miShowClick();
    void miHideClick();
    void miRefreshClick();
    void miQuitClick();
    void ReloadBrowser();
    // A taskbar command: the high word says thumbnail click, the low word the button.
    void WMCommand(quint32 wParam);
    static constexpr quint32 THBN_CLICKED = 0x1800;

    // Analyses asked for and not yet finished (their sources are on the way).
    int analysesPending() const { return pendingAnalyses; }

    // Update client.
    void CheckVersion();
    void ConfirmUpdate(); // the balloon click on an update offer
    void LaunchUpdate();
    bool RemoveUpdater();
    void tmrRemoveUpdaterTimer();

    static QIcon mainIcon();

signals:
    // The window has closed for good; the program ends.
    void closed();
    // A page analysis has finished (whether or not it found anything).
    void pageAnalysed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool event(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void createControls();
    void createComponents();
    void layoutAnchored();

    struct Anchored
    {
        QWidget *widget;
        QRect design;
        Qt::Edges anchors;
    };
    QList<Anchored> anchored;
    Config config;
    int pendingAnalyses = 0;
    bool destroying = false;
};

// The settings file's Linux form of "%appdata%": $XDG_CONFIG_HOME, else ~/.config.
QString ExpandEnvVars(const QString &text);

} // namespace kwillwatch
