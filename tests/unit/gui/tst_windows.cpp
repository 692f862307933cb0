/*
 * Checks that kw::BringForward leaves a window visible, not minimized and maximized just when it
 * should be, and that it gets there with exactly the expected shows and hides. Each row names a
 * start state; bringForward() puts a new window into it, attaches the event recorder, calls the
 * function once and then compares the end state and the recorded events.
 */
#include "gui/windows.h"

#include <QEvent>
#include <QTest>
#include <QWidget>

namespace {

// The shows and hides the program puts a window through, in order (not the
// window system's, which tell of a minimize and its undoing).
class ShowsAndHides : public QObject
{
public:
    QList<QEvent::Type> seen;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // A spontaneous event comes from the window system; counting those would make the list
        // depend on the desktop the test runs on.
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && !e->spontaneous())
            seen << e->type();
        // False passes the event on to the window; true would swallow it and so change what is
        // being tested.
        return false;
    }
};

enum class Start
{
    Hidden,
    Shown,
    Minimized,
    MinimizedFromMaximized,
    HiddenMinimized
};

} // namespace

// Lets Start travel through the test table, which stores its cells by meta type. The macro belongs
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Start)

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void bringForward_data();
    void bringForward();
};

void TestWindows::bringForward_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("askMaximized"); // the state asked for, else the window's own
    QTest::addColumn<bool>("maximized");    // afterwards
    QTest::addColumn<QList<QEvent::Type>>("events");
    using L = QList<QEvent::Type>;
    const QEvent::Type show = QEvent::Show, hide = QEvent::Hide;
    QTest::newRow("hidden: shown") << Start::Hidden << false << false << L{show};
    QTest::newRow("shown: stays") << Start::Shown << false << false << L{};
    // Shown again: where nothing shows a minimized window, only a new show does.
    QTest::newRow("minimized: shown anew") << Start::Minimized << false << false << L{hide, show};
    QTest::newRow("minimized from maximized: maximized again")
        << Start::MinimizedFromMaximized << false << true << L{hide, show};
    QTest::newRow("hidden after a minimize: restored")
        << Start::HiddenMinimized << false << false << L{show};
    // This window starts out plainly minimized, so the maximized state expected here can come only
    // from the state passed in.
    QTest::newRow("maximized as asked") << Start::Minimized << true << true << L{hide, show};
}

void TestWindows::bringForward()
{
    QFETCH(Start, start);
    QFETCH(bool, askMaximized);
    QFETCH(bool, maximized);
    QFETCH(QList<QEvent::Type>, events);
    QWidget window;
    window.resize(200, 100);
    switch (start) {
    case Start::Hidden:
        break;
    case Start::Shown:
        window.show();
        break;
    case Start::Minimized:
        window.showMinimized();
        break;
    case Start::MinimizedFromMaximized:
        window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
        window.show();
        break;
    case Start::HiddenMinimized:
        window.showMinimized();
        window.hide();
        break;
    }
    // Attached after the preparation, so the shows and hides of the switch above stay out of the
    // list; otherwise Start::Shown could not expect an empty one.
    ShowsAndHides watch;
    window.installEventFilter(&watch);

    if (askMaximized)
        kw::BringForward(&window, Qt::WindowMaximized | Qt::WindowMinimized);
    else
        kw::BringForward(&window);

    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QCOMPARE(window.isMaximized(), maximized);
    QCOMPARE(watch.seen, events);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
