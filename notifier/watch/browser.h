#pragma once

#include "notifier/profiles/pickedelement.h"
#include "notifier/watch/pickoverlay.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QMenu;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWidget;

namespace kwillwatch {

// The embedded browser: one view filling its parent panel, in a persistent
// profile whose storage and cache live in the given folder, so the login
// survives a restart.
class Browser : public QObject
{
    Q_OBJECT
public:
    Browser(QWidget *parent, const QString &cachePath);
    ~Browser() override;

    // The view exists (until it is destroyed with its panel).
    bool hasBrowser() const;
    // Starts a navigation of the main frame and returns at once.
    void loadUrl(const QString &url);
    // The main frame's address as the server sent it (fully encoded).
    QString url() const;
    // The page's serialized source; delivered later, from the event loop. A
    // source lost with its page (a new load, the renderer's end) or given up
    // is never delivered: sourcesLost() says so instead.
    void getSource(std::function<void(const QString &)> callback);
    // Sources asked for and not yet delivered.
    int sourcesPending() const { return pending; }
    // Gives up the sources on the way (one that never comes back).
    void abandonSources();
    void setFocus();
    void reload();

    // Frees the page's renderer, and with it most of the page's memory,
    // until the next loadUrl() or reload(), which load the page again. Safe
    // at any time; it only acts while the view is hidden, no load is under
    // way and no source is on its way. Where Chromium does not advise it yet
    // it is done as soon as it does (until a load, or the view is shown).
    // Returns whether the page is discarded now. Meant for after an analysis
    // while the window is hidden.
    // Showing the view brings the page back by itself; that reload ends
    // without loadEnd, so it is never analysed.
    bool discardPage();
    bool isDiscarded() const { return discarded; }

    QWebEngineView *view() const { return webView; }
    QWebEngineProfile *profile() const { return webProfile; }

    // Picking an element with the mouse: the element under the pointer is
    // outlined over the view (never in the page), a click picks it without
    // the page seeing the click, and a bar shows what was picked; "Use this"
    // there hands it on (elementPicked), another click picks again. Esc,
    // Cancel or stopPicking() end it with nothing chosen; a new load or the
    // renderer's end ends it too. pickingEnded() follows every end.
    void startPicking();
    void stopPicking();
    bool isPicking() const { return picking; }
    // What the context menu's "Watch this element..." does: the element at
    // a point of the view (its own coordinates) is picked the same way, and
    // watchElementRequested() carries it once the user takes it.
    void watchElementAt(const QPoint &viewPos);
    // The outlines and the bar of a picking.
    PickOverlay *pickOverlay() const { return overlay; }

    // Whether a main-frame load that failed for want of a server (its host
    // does not resolve, or refuses the connection) shows the start page
    // rather than the browser's error page; asked with the failed address.
    // Without it the error page stays.
    void setStartPageAllowed(std::function<bool(const QUrl &failed)> allowed);
    bool showingStartPage() const { return startPage == StartPage::Shown; }

signals:
    // A load of the main frame has ended, successfully or not.
    void loadEnd(bool ok);
    // The page's renderer process has ended; abnormally: crashed, killed, out of memory.
    void rendererEnded(bool abnormally);
    // Sources asked for will not come back.
    void sourcesLost();

    // A click chose an element while picking.
    void elementPicked(const kwillwatch::PickedElement &element);
    // Picking has ended: an element was chosen, or not.
    void pickingEnded();
    // The context menu's "Watch this element..." on the element described.
    void watchElementRequested(const kwillwatch::PickedElement &element);
    // The context menu's "Watch this page...".
    void watchPageRequested();
    // The start page's "Watch a page..." button.
    void watchNewPageRequested();

private:
    void pageStateChanged();
    void pageLoadFinished(bool ok);
    void followRecommendation();
    // Before a load: no discard waits, and a frozen page runs again.
    void wake();
    // The sources on the way will never be delivered.
    void loseSources();
    void loadStarted();
    void addWatchActions(QMenu *menu, const QPoint &viewPos);
    void pollPick();
    // Moves the pick to the next (or previous) element that holds text.
    void stepPick(bool forward);
    void beginPicking(bool fromMenu);
    // The user took the pick the bar shows.
    void usePick();
    // Picking is over; the page's picker is told unless it went with its page.
    // Picking stops and the page is told; nobody else is.
    void resetPicking(bool tellPage);
    void endPicking(bool tellPage);
    void pageLoadingChanged(const QWebEngineLoadingInfo &info);
    void showStartPage();
    // The start page's button: true when the navigation was that and is handled.
    bool startPageNavigation(const QUrl &url);

    QWebEngineProfile *webProfile = nullptr;
    QPointer<QWebEngineView> webView;
    bool loading = false;
    int pending = 0;
    quint64 sourceRound = 0; // sources asked of a page since replaced or dead
    bool discarded = false;
    bool discardWanted = false; // carried out once Chromium recommends it
    // The page came back from discarding on its own: its load is not ours.
    bool restoring = false;

    QTimer *pickPoll = nullptr;
    bool picking = false;
    bool pollBusy = false;
    bool pickFromMenu = false;
    double shownPick = 0; // the picker's number of the pick the bar shows
    std::optional<PickedElement> offered;
    QPointer<PickOverlay> overlay;
    quint64 pickRound = 0; // picker answers from an earlier picking or page are dropped

    std::function<bool(const QUrl &)> startPageAllowed;
    // Asked: shown once the failed load has ended; Loading: its own load is on
    // the way (it ends without loadEnd); Shown: until the next load.
    enum class StartPage
    {
        None,
        Asked,
        Loading,
        Shown
    } startPage = StartPage::None;
    // The start page's button was refused; the engine still starts and stops
    // that navigation, which is no load of ours.
    bool refusedNavigation = false;
};

} // namespace kwillwatch
