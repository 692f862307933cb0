#include "notifier/watch/browser.h"

#include <QDir>
#include <QHBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace kwillwatch {

Browser::Browser(QWidget *parent, const QString &cachePath) : QObject(parent)
{
    // A named profile is persistent; its files go where the settings live.
    webProfile = new QWebEngineProfile(QStringLiteral("Kwillwatch"), this);
    webProfile->setPersistentStoragePath(cachePath);
    webProfile->setCachePath(cachePath);
    webProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    webProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);

    webView = new QWebEngineView(parent);
    webView->setObjectName(QStringLiteral("chrmGooglePlus"));
    auto *page = new QWebEnginePage(webProfile, webView);
    webView->setPage(page);
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView);
    connect(webView, &QWebEngineView::loadStarted, this, [this] {
        loading = true;
        // A source asked of the page being replaced may never come back.
        loseSources();
    });
    connect(webView, &QWebEngineView::loadFinished, this, &Browser::pageLoadFinished);
    connect(page, &QWebEnginePage::lifecycleStateChanged, this, &Browser::pageStateChanged);
    connect(page, &QWebEnginePage::recommendedStateChanged, this, &Browser::followRecommendation);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // Its page sources will never come back.
                loseSources();
                // A renderer we let go of on purpose is no loss.
                if (!discarded)
                    emit rendererEnded(status != QWebEnginePage::NormalTerminationStatus);
            });
}

Browser::~Browser()
{
    // The page must go before its profile; what it says while it goes is
    // not for us any more.
    if (webView) {
        webView->disconnect(this);
        webView->page()->disconnect(this);
    }
    delete webView;
}

bool Browser::hasBrowser() const
{
    return !webView.isNull();
}

void Browser::loadUrl(const QString &url)
{
    if (!webView)
        return;
    // A load brings a discarded page back; its end is reported as usual.
    wake();
    webView->load(QUrl(url));
}

QString Browser::url() const
{
    return webView ? webView->url().toString(QUrl::FullyEncoded) : QString();
}

void Browser::getSource(std::function<void(const QString &)> callback)
{
    if (!webView)
        return;
    ++pending;
    QPointer<Browser> self(this);
    const quint64 round = sourceRound;
    webView->page()->toHtml([self, round, callback = std::move(callback)](const QString &source) {
        // Handed on from the event loop, not from within the engine's call:
        // an exception cannot pass through the engine's frames (the program
        // would end), and from the event loop it reaches the error box.
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, round, callback, source] {
                    if (!self || round != self->sourceRound)
                        return;
                    --self->pending;
                    callback(source);
                    if (self)
                        self->followRecommendation();
                },
                Qt::QueuedConnection);
    });
}

void Browser::abandonSources()
{
    loseSources();
    followRecommendation();
}

void Browser::loseSources()
{
    ++sourceRound;
    if (std::exchange(pending, 0) > 0)
        emit sourcesLost();
}

void Browser::setFocus()
{
    if (webView)
        webView->setFocus();
}

void Browser::reload()
{
    if (!webView)
        return;
    wake();
    webView->reload();
}

bool Browser::discardPage()
{
    if (!webView)
        return false;
    if (!discarded) {
        discardWanted = true;
        followRecommendation();
    }
    return discarded;
}

void Browser::followRecommendation()
{
    if (!discardWanted || !webView)
        return;
    QWebEnginePage *page = webView->page();
    if (page->isVisible()) {
        discardWanted = false;
        return;
    }
    if (loading || pending > 0)
        return; // asked again when the page's state changes
    // Chromium recommends freezing first, and discarding only a frozen page
    // without reasons to stay (such as form input); the recommendation can
    // come a moment after the load (the last requests of the page).
    switch (page->recommendedState()) {
    case QWebEnginePage::LifecycleState::Frozen:
        if (page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
            page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
        break;
    case QWebEnginePage::LifecycleState::Discarded:
        discardWanted = false;
        discarded = true;
        page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        break;
    case QWebEnginePage::LifecycleState::Active:
        break;
    }
}

void Browser::wake()
{
    discardWanted = false;
    discarded = restoring = false;
    QWebEnginePage *page = webView->page();
    if (page->lifecycleState() == QWebEnginePage::LifecycleState::Frozen)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

void Browser::pageStateChanged()
{
    // Only showing the view revives a discarded page without loadUrl() or
    // reload(); it then reloads the last address.
    if (discarded && webView &&
        webView->page()->lifecycleState() == QWebEnginePage::LifecycleState::Active) {
        discarded = false;
        restoring = true;
    }
}

void Browser::pageLoadFinished(bool ok)
{
    loading = false;
    if (restoring)
        restoring = false;
    else
        emit loadEnd(ok);
    followRecommendation();
}

} // namespace kwillwatch
