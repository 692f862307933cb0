#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace kw::platform {
class TaskbarList3;
}

namespace kwillwatch {

class TrayIcon;
class WindowTimer;

// What a balloon is about; it comes back with the balloon's click.
enum class BalloonKind
{
    Information = 0,
    UpdateOffer = 1,
    ProfileAlert = 2 // a watch profile's value changed
};

// A list of same-sized pictures.
struct ImageList
{
    QList<QIcon> images;
};

// The notifier's place on the desktop: the tray icon with its menu and
// balloons, the alert animation, the taskbar button's extras where the
// desktop has them, and the entry that starts the notifier at login. It
// flashes the window it belongs to and reads whether it is shown; the window
// connects the menu's items to its own handlers.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    // Its components are its own children, under their designed names.
    DesktopIntegration(QWidget *window, const QString &executablePath);
    ~DesktopIntegration() override;

    // Hint, balloon title and the names of Show and Hide in the menu.
    void setProgramName(const QString &name);

    // Looks for the taskbar's extras once; without them those features stay off.
    void setUpTaskbar();
    // Tests put a stand-in in its place.
    void setTaskbar(std::unique_ptr<kw::platform::TaskbarList3> taskbar);
    // The thumbnail buttons "Refresh" and "Exit", added once.
    void addTaskbarButtons();

    // title empty: the program's name.
    void showBalloon(const QString &text, BalloonKind kind, const QString &title = {});
    // Animates the tray icon, shows the balloon, flashes the window and
    // starts the overlay badge. With a watch's id, the balloon offers its
    // history where the desktop's notifications have actions.
    void startAlert(const QString &text, BalloonKind kind = BalloonKind::Information,
                    const QString &title = {}, const QString &historyWatch = {});
    // Stops the animation and takes the badge off.
    void clearAlert();
    // The tray icon back at rest, the badge left alone.
    void stopAnimation();

    // A taskbar command: the high word says thumbnail click, the low word the
    // button; the buttons trigger the menu's "Refresh" and "Exit".
    void WMCommand(quint32 wParam);
    static constexpr quint32 THBN_CLICKED = 0x1800;

    void pmSystrayPopup();
    void tmrOverlayTimer();
    // Writes or removes the entry that starts the notifier hidden at login.
    void miStartAtLoginClick(bool checked);

    TrayIcon *trayIcon() const { return trycnNotify; }
    QMenu *trayMenu() const { return pmSystray.get(); }
    QAction *refreshItem() const { return miRefresh; }
    QAction *showItem() const { return miShow; }
    QAction *hideItem() const { return miHide; }
    QAction *quitItem() const { return miQuit; }
    QAction *profilesItem() const { return miProfiles; }
    // The overlay badge that the next tick shows, and the badges in turn.
    int overlayFrame() const { return overlayIndex; }
    const QList<QIcon> &overlayPictures() const { return imglOverlay.images; }

signals:
    void trayClicked();
    void trayDoubleClicked();
    void balloonClicked(kwillwatch::BalloonKind kind);
    // "History" on an alert's notification: the watch it was about.
    void historyRequested(const QString &watchId);

private:
    void showBalloon(const QString &text, BalloonKind kind, const QString &title,
                     const QString &historyWatch);

    QWidget *window;
    QString executable;
    WindowTimer *tmrOverlay;
    // A menu is a widget: no child of this object, but its items are.
    std::unique_ptr<QMenu> pmSystray;
    TrayIcon *trycnNotify;
    QAction *miRefresh, *miShow, *miHide, *miProfiles, *miStartAtLogin, *miQuit;
    ImageList imglIcons, imglSystray, imglOverlay;
    int overlayIndex = 0;
    QString balloonWatch; // the watch of the alert on show, for its History action
    std::unique_ptr<kw::platform::TaskbarList3> tbl3;
};

} // namespace kwillwatch
