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
    UpdateOffer = 1
};

// A list of same-sized pictures.
struct ImageList
{
    QList<QIcon> images;
};

// The notifier's place on the desktop: the tray icon with its menu and
// balloons, the alert animation, and the taskbar button's extras where the
// desktop has them. It acts on nothing but its own components and tells the
// window what the user asked for through signals.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    // Components are made children of window, under their designed names.
    explicit DesktopIntegration(QWidget *window);
    ~DesktopIntegration() override;

    // Hint and balloon title.
    void setProgramName(const QString &name);

    // Looks for the taskbar's extras once; without them those features stay off.
    void setUpTaskbar();
    // Tests put a stand-in in its place.
    void setTaskbar(std::unique_ptr<kw::platform::TaskbarList3> taskbar);
    kw::platform::TaskbarList3 *taskbar() const { return tbl3.get(); }
    // The thumbnail buttons "Refresh" and "Exit", added once.
    void addTaskbarButtons();

    void showBalloon(const QString &text, BalloonKind kind);
    // Animates the tray icon, shows the balloon, flashes the window and
    // starts the overlay badge.
    void startAlert(const QString &title);
    // Stops the animation and takes the badge off.
    void clearAlert();
    // The tray icon back at rest, the badge left alone.
    void stopAnimation();

    // A taskbar command: the high word says thumbnail click, the low word the button.
    void WMCommand(quint32 wParam);
    static constexpr quint32 THBN_CLICKED = 0x1800;

    void pmSystrayPopup();
    void tmrOverlayTimer();
    // Writes or removes the entry that starts the notifier hidden at login.
    void miStartAtLoginClick(bool checked);

    TrayIcon *trayIcon() const { return trycnNotify; }
    QMenu *trayMenu() const { return pmSystray; }
    // The overlay badge that the next tick shows, and the badges in turn.
    int overlayFrame() const { return overlayIndex; }
    const QList<QIcon> &overlayPictures() const { return imglOverlay.images; }

signals:
    void trayClicked();
    void trayDoubleClicked();
    void balloonClicked(kwillwatch::BalloonKind kind);
    void showRequested();
    void hideRequested();
    void refreshRequested();
    void quitRequested();

private:
    QWidget *window;
    WindowTimer *tmrOverlay;
    TrayIcon *trycnNotify;
    QMenu *pmSystray;
    QAction *miRefresh, *miN2, *miShow, *miHide, *miN3, *miStartAtLogin, *miN1, *miQuit;
    ImageList imglIcons, imglSystray, imglOverlay;
    int overlayIndex = 0;
    std::unique_ptr<kw::platform::TaskbarList3> tbl3;
};

} // namespace kwillwatch
