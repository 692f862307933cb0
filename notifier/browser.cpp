#include "notifier/browser.h"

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
    connect(webView, &QWebEngineView::loadStarted, this, [this] { loading = true; });
    connect(webView, &QWebEngineView::loadFinished, this, &Browser::pageLoadFinished);
    connect(page, &QWebEnginePage::lifecycleStateChanged, this, &Browser::pageStateChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A renderer we let go of on purpose is no loss.
                if (!discarded)
                    emit rendererEnded(status != QWebEnginePage::NormalTerminationStatus);
            });
}

Browser::~Browser()
{
    // The page must go before its profile.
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
    discarded = restoring = false;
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
    ++sourcesPending;
    QPointer<Browser> self(this);
    webView->page()->toHtml([self, callback = std::move(callback)](const QString &source) {
        if (self)
            --self->sourcesPending;
        callback(source);
    });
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
    discarded = restoring = false;
    webView->reload();
}

bool Browser::discardPage()
{
    if (!webView)
        return false;
    QWebEnginePage *page = webView->page();
    if (discarded || page->isVisible() || loading || sourcesPending > 0)
        return discarded;
    // Chromium recommends discarding only a frozen page without reasons to
    // stay (such as form input); a page it keeps goes on running as before.
    if (page->recommendedState() == QWebEnginePage::LifecycleState::Frozen)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    if (page->recommendedState() != QWebEnginePage::LifecycleState::Discarded) {
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        return false;
    }
    discarded = true;
    page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    return true;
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
    if (restoring) {
        restoring = false;
        return;
    }
    emit loadEnd(ok);
}

} // namespace kwillwatch
