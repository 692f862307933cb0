/*
 * Checks WindowStateAfter, which takes the window states before and after a change and the state
 * remembered so far, and returns the one to restore the window to. The data method lists one
 * change per row, and the test compares the result for each.
 */
#include "notifier/windowstate.h"

#include <QTest>

using namespace kwillwatch;

// The table and QFETCH store values in QVariant, which has to know these types.
Q_DECLARE_METATYPE(Qt::WindowStates)
Q_DECLARE_METATYPE(kwillwatch::TWindowState)

class TestWindowState : public QObject
{
    Q_OBJECT
private slots:
    void stateToRestore_data();
    void stateToRestore();
};

void TestWindowState::stateToRestore_data()
{
    QTest::addColumn<Qt::WindowStates>("from");
    QTest::addColumn<Qt::WindowStates>("to");
    QTest::addColumn<TWindowState>("last");
    QTest::addColumn<TWindowState>("expected");
    const Qt::WindowStates normal = Qt::WindowNoState, min = Qt::WindowMinimized,
                           max = Qt::WindowMaximized, minMax = min | max;

    // The remembered state says normal, so the expected result can only come from the state before
    // minimizing.
    QTest::newRow("minimize from maximized") << max << minMax << wsNormal << wsMaximized;
    // The new state no longer carries the maximized flag, so the old one has to decide.
    QTest::newRow("minimize from maximized, flag dropped") << max << min << wsNormal << wsMaximized;
    QTest::newRow("minimize from normal") << normal << min << wsMaximized << wsNormal;
    QTest::newRow("maximize from normal") << normal << max << wsNormal << wsMaximized;
    QTest::newRow("restore from maximized") << max << normal << wsMaximized << wsNormal;
    // Leaving the minimized state keeps what was remembered.
    QTest::newRow("restore from minimized keeps maximized")
        << minMax << max << wsMaximized << wsMaximized;
    QTest::newRow("restore from minimized keeps normal") << min << normal << wsNormal << wsNormal;
    QTest::newRow("full screen changes nothing")
        << normal << Qt::WindowStates(Qt::WindowFullScreen) << wsMaximized << wsMaximized;
}

void TestWindowState::stateToRestore()
{
    QFETCH(Qt::WindowStates, from);
    QFETCH(Qt::WindowStates, to);
    QFETCH(TWindowState, last);
    QFETCH(TWindowState, expected);
    QCOMPARE(WindowStateAfter(from, to, last), expected);
}

QTEST_GUILESS_MAIN(TestWindowState)
#include "tst_windowstate.moc"
