/*
 * Sets the wanted state first, then shows, raises and activates the window.
 */
#include "gui/windows.h"

#include <QWidget>

namespace kw {

void BringForward(QWidget *window, Qt::WindowStates state)
{
    // Without the hide, show() below would do nothing, as the window already counts as visible.
    if (window->isVisible() && window->isMinimized())
        window->hide();
    window->setWindowState(state & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void BringForward(QWidget *window)
{
    BringForward(window, window->windowState());
}

} // namespace kw
