#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
namespace kw::platform {
class TrayBalloon;
struct NotificationAction;
} // namespace kw::platform
class QTimer;

namespace kwillwatch {

// The notification-area icon with what its owner sets on it: hint,
// balloon title and text (cut to what the tray shows), the information icon,
// a 30 s balloon. Each balloon carries its kind (0 an alert or information,
// 1 the update offer), which comes back with its click; a newer balloon
// replaces the one before, and its kind with it.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    static constexpr int HintLimit = 127;
    static constexpr int BalloonTitleLimit = 63;
    static constexpr int BalloonHintLimit = 255;
    static constexpr int BalloonTimeout = 30000;

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    void setIcons(const QList<QIcon> &frames);
    void setPopupMenu(QMenu *menu);

    QString hint() const { return hintText; }
    void setHint(const QString &text);
    QString balloonTitle() const { return title; }
    void setBalloonTitle(const QString &text);
    QString balloonHint() const { return text; }
    void setBalloonHint(const QString &text);
    void showBalloon(int kind);
    // The same with actions beside the click, where the desktop offers them.
    void showBalloon(int kind, const QList<kw::platform::NotificationAction> &actions);
    // The caption of the balloon's click where the desktop shows one.
    void setBalloonActionLabel(const QString &label);
    QString balloonActionLabel() const;

    int imageIndex() const { return index; }
    void setImageIndex(int i);

    // The alert animation: the pictures in turn, one a second.
    static constexpr int AnimationInterval = 1000;
    bool animate() const;
    void setAnimate(bool on);

    QSystemTrayIcon *systemTrayIcon() const { return tray; }

signals:
    // A balloon has been put on show.
    void balloonShown(const QString &title, const QString &text, int kind);
    void click();
    void dblClick();
    void balloonClick(int kind);
    // One of the balloon's other actions, by its key.
    void balloonAction(int kind, const QString &key);

private:
    QSystemTrayIcon *tray;
    QTimer *animation;
    kw::platform::TrayBalloon *balloon;
    QList<QIcon> icons;
    QString hintText, title, text;
    int index = 0;
    int shownKind = 0;
};

} // namespace kwillwatch
