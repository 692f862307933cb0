#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Waits until done() holds or timeoutMs has passed, with the event loop
// running all along; returns done(). The browser engine does its part of
// every load (each request, each script a page pulls in) on this thread,
// from its event loop: QTest::qWaitFor sleeps 10 ms between passes, and a
// web application that loads a hundred script modules one after another
// then takes ten times as long to load.
inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    poll.setInterval(10);
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done();
}
