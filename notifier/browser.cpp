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
    connect(webView, &QWebEngineView::loadFinished, this, &Browser::loadEnd);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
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
    if (webView)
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
    webView->page()->toHtml(std::move(callback));
}

void Browser::setFocus()
{
    if (webView)
        webView->setFocus();
}

void Browser::reload()
{
    if (webView)
        webView->reload();
}

} // namespace kwillwatch
