#pragma once

#include <Qt>

class QWidget;

namespace kw {

// Brings a window to the user: shown in state (never minimized), above the
// other windows and active. A window left minimized where the desktop shows
// no sign of it (no taskbar; Wayland, where a program cannot undo a
// minimize) counts as shown and cannot be seen: it is shown anew.
void BringForward(QWidget *window, Qt::WindowStates state);

// The same, keeping whatever else the window's state holds (maximized).
void BringForward(QWidget *window);

} // namespace kw
