#pragma once

#include <Qt>

namespace kwillwatch {

enum TWindowState
{
    wsNormal,
    wsMinimized,
    wsMaximized
};

// The state to give the window when it is shown again from the tray, after a
// change of its state from oldState to newState: a minimize remembers whether
// it was maximized, a maximize remembers maximized, a restore from maximized
// remembers normal, and a restore from minimized keeps what was remembered.
TWindowState WindowStateAfter(Qt::WindowStates oldState, Qt::WindowStates newState,
                              TWindowState last);

} // namespace kwillwatch
