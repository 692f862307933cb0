/*
 * Checks the timer's current state before touching it, because QTimer's start and setInterval
 * would begin a running countdown again.
 */
#include "notifier/windowtimer.h"

namespace kwillwatch {

WindowTimer::WindowTimer(QObject *parent, const QString &name, int intervalMs) : QTimer(parent)
{
    setObjectName(name);
    setInterval(intervalMs);
}

void WindowTimer::setEnabled(bool on)
{
    if (on == isActive())
        return;
    if (on)
        start();
    else
        stop();
}

void WindowTimer::changeInterval(int ms)
{
    if (ms != interval())
        setInterval(ms);
}

} // namespace kwillwatch
