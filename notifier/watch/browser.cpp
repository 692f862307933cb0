#include "notifier/watch/browser.h"

#include "locale/gettext.h"
#include "notifier/profiles/domreading.h"
#include "notifier/watch/elementpicker.h"
#include "notifier/watch/pickoverlay.h"
#include "notifier/watch/startpage.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMenu>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <cmath>

namespace kwillwatch {

namespace {

// How often a picking asks the page where the pointer is and whether a click
// has picked an element: often enough for the outline to follow the pointer.
constexpr int PickPollMs = 60;

// A box the picker reported ([left, top, width, height] in CSS pixels), in
// the view's coordinates.
QRect ViewBox(const QVariant &box, double zoom)
{
    const QVariantList xywh = box.toList();
    if (xywh.size() != 4)
        return {};
    for (const QVariant &v : xywh)
        if (!IsScriptNumber(v) || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1e6)
            return {};
    return QRectF(xywh[0].toDouble() * zoom, xywh[1].toDouble() * zoom, xywh[2].toDouble() * zoom,
                  xywh[3].toDouble() * zoom)
        .toAlignedRect();
}

// The view's context menu, with the watch actions added.
class BrowserView : public QWebEngineView
{
public:
    using QWebEngineView::QWebEngineView;
    std::function<void(QMenu *, const QPoint &)> extendMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = createStandardContextMenu();
        if (extendMenu)
            if (const QWebEngineContextMenuRequest *request = lastContextMenuRequest())
                extendMenu(menu, request->position());
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(event->globalPos());
    }
};

// The page, with one navigation of its own: the start page's button.
class BrowserPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    std::function<bool(const QUrl &)> handleNavigation;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && handleNavigation && handleNavigation(url))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

// The failures that say no server is there: the host has no address, or
// nothing listens on it (net::ERR_CONNECTION_REFUSED, ERR_NAME_NOT_RESOLVED,
// ERR_NAME_RESOLUTION_FAILED). An HTTP error is a page of the service.
bool NoServer(const QWebEngineLoadingInfo &info)
{
    if (info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain)
        return true;
    const int code = info.errorCode();
    return info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain &&
           (code == -102 || code == -105 || code == -137);
}

} // namespace

Browser::Browser(QWidget *parent, const QString &cachePath) : QObject(parent)
{
    // A named profile is persistent; its files go where the settings live.
    webProfile = new QWebEngineProfile(QStringLiteral("Kwillwatch"), this);
    webProfile->setPersistentStoragePath(cachePath);
    webProfile->setCachePath(cachePath);
    webProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    webProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);

    auto *view = new BrowserView(parent);
    webView = view;
    webView->setObjectName(QStringLiteral("chrmGooglePlus"));
    view->extendMenu = [this](QMenu *menu, const QPoint &viewPos) {
        addWatchActions(menu, viewPos);
    };
    auto *page = new BrowserPage(webProfile, webView);
    page->handleNavigation = [this](const QUrl &url) { return startPageNavigation(url); };
    // The picker waits in its own world of every document, before the
    // page's scripts (see elementpicker.js).
    page->scripts().insert(ElementPickerUserScript());
    webView->setPage(page);
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView);
    overlay = new PickOverlay(webView);
    connect(overlay, &PickOverlay::accepted, this, &Browser::usePick);
    connect(overlay, &PickOverlay::cancelled, this, &Browser::stopPicking);
    connect(overlay, &PickOverlay::stepRequested, this, &Browser::stepPick);
    pickPoll = new QTimer(this);
    pickPoll->setInterval(PickPollMs);
    connect(pickPoll, &QTimer::timeout, this, &Browser::pollPick);
    connect(webView, &QWebEngineView::loadStarted, this, &Browser::loadStarted);
    connect(webView, &QWebEngineView::loadFinished, this, &Browser::pageLoadFinished);
    connect(page, &QWebEnginePage::loadingChanged, this, &Browser::pageLoadingChanged);
    connect(page, &QWebEnginePage::lifecycleStateChanged, this, &Browser::pageStateChanged);
    connect(page, &QWebEnginePage::recommendedStateChanged, this, &Browser::followRecommendation);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // Its page sources will never come back, nor a pick.
                loseSources();
                if (picking)
                    endPicking(false);
                // A renderer we let go of on purpose is no loss.
                if (!discarded)
                    emit rendererEnded(status != QWebEnginePage::NormalTerminationStatus);
            });
}

Browser::~Browser()
{
    // The page must go before its profile; what it says while it goes is
    // not for us any more, nor what its scripts answer then.
    ++pickRound;
    picking = false;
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
    startPage = StartPage::None;
    refusedNavigation = false;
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
    startPage = StartPage::None;
    refusedNavigation = false;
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

void Browser::loadStarted()
{
    // The engine starts and stops the navigation it was refused.
    if (refusedNavigation)
        return;
    loading = true;
    // A source asked of the page being replaced may never come back.
    loseSources();
    // Neither may a pick; the new page is not the one the user was shown.
    if (picking)
        endPicking(true);
    if (startPage != StartPage::Loading)
        startPage = StartPage::None;
}

void Browser::pageLoadFinished(bool ok)
{
    if (std::exchange(refusedNavigation, false))
        return;
    loading = false;
    if (restoring)
        restoring = false;
    else if (startPage == StartPage::Loading)
        startPage = StartPage::Shown; // no page of the service: nothing to analyse
    else
        emit loadEnd(ok);
    followRecommendation();
}

void Browser::addWatchActions(QMenu *menu, const QPoint &viewPos)
{
    if (picking)
        return;
    menu->addSeparator();
    QAction *element = menu->addAction(_(QStringLiteral("Watch this element...")));
    element->setObjectName(QStringLiteral("actWatchElement"));
    QPointer<Browser> self(this);
    connect(element, &QAction::triggered, this, [self, viewPos] {
        if (self)
            self->watchElementAt(viewPos);
    });
    QAction *page = menu->addAction(_(QStringLiteral("Watch this page...")));
    page->setObjectName(QStringLiteral("actWatchPage"));
    connect(page, &QAction::triggered, this, &Browser::watchPageRequested);
}

void Browser::watchElementAt(const QPoint &viewPos)
{
    if (!webView)
        return;
    QWebEnginePage *page = webView->page();
    // The page measures in CSS pixels: the view's, divided by the zoom.
    const double zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
    const QJsonArray point{viewPos.x() / zoom, viewPos.y() / zoom};
    if (!picking)
        beginPicking(true);
    page->runJavaScript(PickerCall(QStringLiteral("chooseAt"), point, true), PickerWorld);
}

void Browser::startPicking()
{
    if (!webView || picking)
        return;
    beginPicking(false);
}

void Browser::beginPicking(bool fromMenu)
{
    picking = true;
    pollBusy = false;
    pickFromMenu = fromMenu;
    shownPick = 0;
    offered.reset();
    ++pickRound;
    // Esc reaches the page only while it has the keyboard.
    webView->setFocus();
    // The source goes first: a document the picker was not injected into
    // (a blank one) gets it now.
    webView->page()->runJavaScript(PickerCall(QStringLiteral("start"), {}, true), PickerWorld);
    pickPoll->start();
    if (overlay)
        overlay->begin();
}

void Browser::stepPick(bool forward)
{
    if (!picking || !webView)
        return;
    QPointer<Browser> self(this);
    const quint64 round = pickRound;
    // The bar follows at once rather than at the next poll.
    webView->page()->runJavaScript(PickerCall(QStringLiteral("step"), {forward}), PickerWorld,
                                   [self, round](const QVariant &) {
                                       if (self && round == self->pickRound)
                                           self->pollPick();
                                   });
}

void Browser::stopPicking()
{
    if (picking)
        endPicking(true);
}

void Browser::endPicking(bool tellPage)
{
    resetPicking(tellPage);
    emit pickingEnded();
}

void Browser::resetPicking(bool tellPage)
{
    picking = false;
    ++pickRound;
    pickPoll->stop();
    if (overlay)
        overlay->clear();
    offered.reset();
    if (tellPage && webView)
        webView->page()->runJavaScript(PickerCall(QStringLiteral("stop")), PickerWorld);
}

void Browser::usePick()
{
    if (!picking || !offered)
        return;
    const PickedElement pick = *offered;
    const bool fromMenu = pickFromMenu;
    // The pick is handed on before the end is told.
    resetPicking(true);
    QPointer<Browser> self(this);
    if (fromMenu)
        emit watchElementRequested(pick);
    else
        emit elementPicked(pick);
    if (self)
        emit pickingEnded();
}

void Browser::pollPick()
{
    if (!picking || pollBusy || !webView)
        return;
    pollBusy = true;
    QPointer<Browser> self(this);
    const quint64 round = pickRound;
    webView->page()->runJavaScript(
        PickerCall(QStringLiteral("poll")), PickerWorld, [self, round](const QVariant &result) {
            if (!self || round != self->pickRound || !self->picking || !self->webView)
                return;
            self->pollBusy = false;
            const QVariantMap answer = result.toMap();
            if (answer.value(QStringLiteral("state")).toString() != QLatin1String("picking")) {
                // Cancelled in the page, or the picker is gone with its document.
                self->endPicking(false);
                return;
            }
            QWebEnginePage *page = self->webView->page();
            const double zoom = page->zoomFactor() > 0 ? page->zoomFactor() : 1.0;
            const QVariantMap chosen = answer.value(QStringLiteral("chosen")).toMap();
            const QVariant seq = chosen.value(QStringLiteral("seq"));
            if (IsScriptNumber(seq) && seq.toDouble() != self->shownPick) {
                if (const auto pick = ParsePick(chosen.value(QStringLiteral("pick")), self->url(),
                                                page->title())) {
                    self->shownPick = seq.toDouble();
                    self->offered = pick;
                    self->overlay->offer(*pick);
                }
            }
            self->overlay->setBoxes(
                ViewBox(answer.value(QStringLiteral("hover")), zoom),
                self->offered ? ViewBox(chosen.value(QStringLiteral("box")), zoom) : QRect());
        });
}

void Browser::setStartPageAllowed(std::function<bool(const QUrl &)> allowed)
{
    startPageAllowed = std::move(allowed);
}

void Browser::pageLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !NoServer(info) ||
        !startPageAllowed || !startPageAllowed(info.url()))
        return;
    // After the failed load has ended as usual (loadEnd(false)).
    startPage = StartPage::Asked;
    QTimer::singleShot(0, this, &Browser::showStartPage);
}

void Browser::showStartPage()
{
    // A load started since then has the view.
    if (startPage != StartPage::Asked || !webView)
        return;
    wake();
    startPage = StartPage::Loading;
    webView->setHtml(StartPageHtml(), StartPageUrl());
}

bool Browser::startPageNavigation(const QUrl &url)
{
    if (startPage != StartPage::Shown || url != StartPageButtonUrl())
        return false;
    refusedNavigation = true;
    // Queued: the engine is in the middle of its navigation.
    QTimer::singleShot(0, this, &Browser::watchNewPageRequested);
    return true;
}

} // namespace kwillwatch
