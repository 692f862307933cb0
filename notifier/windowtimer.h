#pragma once

#include <QTimer>

namespace kwillwatch {

// A timer with the rule of window timers: enabling a stopped timer or giving
// it another interval starts a full new interval; setting what it already has
// changes nothing.
class WindowTimer : public QTimer
{
    Q_OBJECT
public:
    WindowTimer(QObject *parent, const QString &name, int intervalMs);

    bool enabled() const { return isActive(); }
    void setEnabled(bool on);
    // QTimer::setInterval restarts an active timer whatever it is given; this
    // keeps the countdown when the interval stays the same.
    void changeInterval(int ms);
};

} // namespace kwillwatch
