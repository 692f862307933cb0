#pragma once

// One notifier window watching the simulator's stream, shared by the tests of
// the watcher and of the desktop integration.
#include "notifier/desktop/autostart.h"
#include "notifier/desktop/desktopintegration.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/windowtimer.h"
#include "platform/desktopnotifications.h"
#include "platform/taskbar.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QWebEnginePage>

#include <functional>
#include <memory>

namespace kwtest {

using namespace kwillwatch;

constexpr int LoadTimeout = 30000;

// Counts what the alert draws on the taskbar button, where one exists.
class FakeTaskbar : public kw::platform::TaskbarList3
{
public:
    QList<QIcon> overlays;
    void SetOverlayIcon(QWidget *, const QIcon &icon, const QString &) override
    {
        overlays << icon;
    }
    void ThumbBarAddButtons(QWidget *, const QList<QIcon> &, const QList<QString> &) override {}
};

template <typename T> T *child(const QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// One notifier window against one simulator for the whole test case; each
// function starts from the same stream, analysed, with nothing on show.
class StreamFixture
{
public:
    StreamFixture()
        : form(config(), &network), watcher(*form.streamWatcher()),
          desktop(*form.desktopIntegration()), tray(*child<TrayIcon>(form, "trycnNotify")),
          log(*child<QPlainTextEdit>(form, "mmoSource")),
          check(*child<QCheckBox>(form, "chkRefresh")),
          timer(*child<WindowTimer>(form, "tmrRefresh")),
          analysed(&watcher, &StreamWatcher::pageAnalysed), balloons(&tray, &TrayIcon::balloonShown)
    {
        // Sources lost with a killed renderer are given up sooner than in use.
        watcher.setSourceTimeout(5000);
        form.show();
    }

    // Waits for the next load of the main frame to end.
    bool nextLoadEnds(const std::function<void()> &start)
    {
        QSignalSpy loads(watcher.browser(), &Browser::loadEnd);
        start();
        return QTest::qWaitFor([&] { return loads.count() > 0; }, LoadTimeout);
    }

    qint64 rendererPid() const { return watcher.browser()->view()->page()->renderProcessPid(); }

    // Balloons that were notices, not alerts, with the given text.
    int balloonsWith(const QString &text) const
    {
        int n = 0;
        for (const QList<QVariant> &b : balloons)
            n += b.at(1).toString() == text;
        return n;
    }

    Config config() { return StreamConfig(sim); }

    // Refreshes as the timer does and waits for the analysis of the new page.
    bool refreshAndAnalyse()
    {
        const int before = analysed.count();
        watcher.RefreshStream();
        return QTest::qWaitFor(
            [&] { return analysed.count() > before && watcher.analysesPending() == 0; },
            LoadTimeout);
    }

    // Back to the starting stream, analysed, with the log and the signs empty.
    bool reset()
    {
        if (!sim.control(
                {{"time", "09:41"}, {"count", "3"}, {"marker", "Stream"}, {"fault", "none"}}))
            return false;
        form.show();
        form.setWindowState(Qt::WindowNoState);
        child<QSpinBox>(form, "spedInterval")->setValue(1);
        if (!check.isChecked())
            check.click();
        // A count change waits one analysis behind a post change: at most twice.
        for (int i = 0; i < 2 && !atStart(); ++i)
            if (!refreshAndAnalyse())
                return false;
        log.clear();
        form.ClearAlert();
        balloons.clear();
        return atStart();
    }

    bool atStart() const
    {
        return watcher.lastTime() == QStringLiteral("09:41") &&
               watcher.lastNotif() == QStringLiteral("3") &&
               watcher.browser()->url() == form.configuration().StreamPageUrl();
    }

    QString lastLogLine() const { return log.toPlainText().split(u'\n').last(); }
    int logLines() const
    {
        const QString text = log.toPlainText();
        return text.isEmpty() ? 0 : text.split(u'\n').size();
    }

    IsolatedEnvironment env;
    SimulatorProcess sim;
    QNetworkAccessManager network;
    TfrmMain form;
    StreamWatcher &watcher;
    DesktopIntegration &desktop;
    TrayIcon &tray;
    QPlainTextEdit &log;
    QCheckBox &check;
    WindowTimer &timer;
    QSignalSpy analysed;
    QSignalSpy balloons;
};

} // namespace kwtest
