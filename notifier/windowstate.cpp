/*
 * Works out which state a window should come back in from the tray by comparing its minimized and
 * maximized flags before and after a change.
 */
#include "notifier/windowstate.h"

namespace kwillwatch {

TWindowState WindowStateAfter(Qt::WindowStates oldState, Qt::WindowStates newState,
                              TWindowState last)
{
    const bool wasMin = oldState.testFlag(Qt::WindowMinimized);
    const bool wasMax = oldState.testFlag(Qt::WindowMaximized);
    const bool isMin = newState.testFlag(Qt::WindowMinimized);
    const bool isMax = newState.testFlag(Qt::WindowMaximized);
    if (isMin && !wasMin) // minimize
        return wasMax ? wsMaximized : wsNormal;
    // Tested before maximizing, so a window going straight from minimized to maximized also keeps
    // last.
    if (wasMin) // restore of a minimized window
        return last;
    if (isMax && !wasMax) // maximize
        return wsMaximized;
    if (wasMax && !isMax) // restore of a maximized window
        return wsNormal;
    return last;
}

} // namespace kwillwatch
