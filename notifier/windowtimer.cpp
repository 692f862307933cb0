#include "notifier/windowtimer.h"

namespace kwillwatch {

WindowTimer::WindowTimer(QObject *parent, const QString &name, int intervalMs) : QTimer(parent)
{
    setObjectName(name);
    QTimer::setInterval(intervalMs);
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

void WindowTimer::setInterval(int ms)
{
    // QTimer restarts an active timer on any setInterval; keep the countdown
    // when nothing changes.
    if (ms != interval())
        QTimer::setInterval(ms);
}

} // namespace kwillwatch
