/*
 * Keeps at most one history window per watch id: opening an id whose window is still alive rereads
 * that window, and otherwise a new one is built from the source set by then.
 */
#include "notifier/history/historywindows.h"

#include "gui/windows.h"

#include "notifier/history/historysource.h"
#include "notifier/history/historywindow.h"

namespace kwillwatch {

HistoryWindows::HistoryWindows(QWidget *parent)
    : QObject(parent), owner(parent), source(std::make_unique<HistorySource>())
{
}

HistoryWindows::~HistoryWindows() = default;

void HistoryWindows::setSource(const HistorySource &s)
{
    *source = s;
}

HistoryWindow *HistoryWindows::window(const QString &watchId) const
{
    for (const QPointer<HistoryWindow> &w : windows)
        if (w && w->watchId() == watchId)
            return w;
    return nullptr;
}

void HistoryWindows::open(const QString &watchId)
{
    if (watchId.isEmpty())
        return;
    HistoryWindow *w = window(watchId);
    if (w) {
        w->reload();
    } else {
        // A closed window deletes itself, which leaves a null QPointer here; these are dropped
        // before the list grows.
        windows.removeAll(nullptr);
        w = new HistoryWindow(*source, watchId, owner);
        w->setAttribute(Qt::WA_DeleteOnClose);
        windows.append(w);
    }
    kw::BringForward(w);
}

} // namespace kwillwatch
