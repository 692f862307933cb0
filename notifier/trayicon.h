#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
namespace kw::platform {
class TrayBalloon;
}
class QTimer;

namespace kwillwatch {

// The notification-area icon with the settings the form gives it: hint,
// balloon title and text (cut to what the tray shows), the information icon,
// a 30 s balloon, and the integer Tag that tells what the last balloon was
// about (0 an alert or information, 1 the update offer).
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
    void showBalloon();

    int imageIndex() const { return index; }
    void setImageIndex(int i);

    // The alert animation: the pictures in turn, one a second.
    static constexpr int AnimationInterval = 1000;
    bool animate() const;
    void setAnimate(bool on);

    int Tag = 0;

    QSystemTrayIcon *systemTrayIcon() const { return tray; }

signals:
    // A balloon has been put on show.
    void balloonShown(const QString &title, const QString &text);
    void click();
    void dblClick();
    void balloonClick();

private:
    QSystemTrayIcon *tray;
    QTimer *animation;
    kw::platform::TrayBalloon *balloon;
    QList<QIcon> icons;
    QString hintText, title, text;
    int index = 0;
};

} // namespace kwillwatch
