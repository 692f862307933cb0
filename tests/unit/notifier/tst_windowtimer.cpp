/*
 * Checks that a running WindowTimer keeps its countdown when it is enabled again or given the
 * interval it already has, and that another interval starts it anew.
 */
#include "notifier/windowtimer.h"

#include <QTest>

using namespace kwillwatch;

class TestWindowTimer : public QObject
{
    Q_OBJECT
private slots:
    void timerKeepsCountdownWhenNothingChanges();
};

void TestWindowTimer::timerKeepsCountdownWhenNothingChanges()
{
    WindowTimer timer(nullptr, QStringLiteral("t"), 200);
    timer.setEnabled(true);
    QTest::qWait(120);
    const int before = timer.remainingTime();
    timer.setEnabled(true);
    timer.changeInterval(200);
    QVERIFY(timer.remainingTime() <= before);
    timer.changeInterval(300); // another interval starts a full new one
    // More than 200 cannot be left of the old countdown, so the new 300 ms are running.
    QVERIFY(timer.remainingTime() > 200);
    timer.setEnabled(false);
    QVERIFY(!timer.enabled());
}

QTEST_GUILESS_MAIN(TestWindowTimer)
#include "tst_windowtimer.moc"
