#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace kw::platform {

// The taskbar button's extras: an overlay badge and thumbnail buttons. Only
// some desktops have them; where none exists CreateTaskbarList3 gives null and
// the program leaves those features out.
class TaskbarList3
{
public:
    virtual ~TaskbarList3() = default;
    // Shows icon over the window's taskbar button; a null icon removes it.
    virtual void SetOverlayIcon(QWidget *window, const QIcon &icon, const QString &description) = 0;
    // Adds buttons (identifier = index) with pictures and tooltips.
    virtual void ThumbBarAddButtons(QWidget *window, const QList<QIcon> &pictures,
                                    const QList<QString> &tooltips) = 0;
};

std::unique_ptr<TaskbarList3> CreateTaskbarList3();

} // namespace kw::platform
