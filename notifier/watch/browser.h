#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <functional>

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

signals:
    // A load of the main frame has ended, successfully or not.
    void loadEnd(bool ok);
    // The page's renderer process has ended; abnormally: crashed, killed, out of memory.
    void rendererEnded(bool abnormally);
    // Sources asked for will not come back.
    void sourcesLost();

private:
    void pageStateChanged();
    void pageLoadFinished(bool ok);
    void followRecommendation();
    // Before a load: no discard waits, and a frozen page runs again.
    void wake();
    // The sources on the way will never be delivered.
    void loseSources();

    QWebEngineProfile *webProfile = nullptr;
    QPointer<QWebEngineView> webView;
    bool loading = false;
    int pending = 0;
    quint64 sourceRound = 0; // sources asked of a page since replaced or dead
    bool discarded = false;
    bool discardWanted = false; // carried out once Chromium recommends it
    // The page came back from discarding on its own: its load is not ours.
    bool restoring = false;
};

} // namespace kwillwatch
