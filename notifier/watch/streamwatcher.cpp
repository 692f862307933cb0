#include "notifier/watch/streamwatcher.h"

#include "locale/gettext.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/pageanalysis.h"
#include "notifier/watch/timetext.h"
#include "notifier/windowtimer.h"
#include "platform/systemevents.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTime>
#include <QUrl>

namespace kwillwatch {

StreamWatcher::StreamWatcher(const Config &cfg, QObject *parent)
    : QObject(parent), config(cfg), sourceGuard(new QTimer(this)), recovery(new QTimer(this)),
      catchUpDelay(new QTimer(this)), systemEvents(new kw::platform::SystemEvents(this))
{
    setObjectName(QStringLiteral("streamWatcher"));
    tmrRefresh = new WindowTimer(this, QStringLiteral("tmrRefresh"), 15000);
    connect(tmrRefresh, &QTimer::timeout, this, &StreamWatcher::tmrRefreshTimer);

    sourceGuard->setSingleShot(true);
    sourceGuard->setInterval(SourceTimeoutMs);
    // A source that never comes back (a hung renderer) is given up.
    connect(sourceGuard, &QTimer::timeout, this, [this] {
        if (chrmGooglePlus)
            chrmGooglePlus->abandonSources();
    });

    recovery->setSingleShot(true);
    connect(recovery, &QTimer::timeout, this, [this] {
        if (!chrmGooglePlus || stopped)
            return;
        // The stream when it was shown or is watched; else the page the user was on.
        const QString url = chrmGooglePlus->url();
        if (checking || url == config.ServiceRootUrl() || url == config.StreamPageUrl() ||
            url.isEmpty())
            loadStream();
        else
            chrmGooglePlus->reload();
    });

    catchUpDelay->setObjectName(QStringLiteral("tmrCatchUp"));
    catchUpDelay->setSingleShot(true);
    catchUpDelay->setInterval(CatchUpDelayMs);
    connect(catchUpDelay, &QTimer::timeout, this, [this] {
        if (checking && !stopped)
            refreshUnlessPicking();
    });
    connect(systemEvents, &kw::platform::SystemEvents::networkReturned, this,
            &StreamWatcher::catchUp);
    connect(systemEvents, &kw::platform::SystemEvents::resumed, this, &StreamWatcher::catchUp);
}

StreamWatcher::~StreamWatcher()
{
    shutdown();
}

void StreamWatcher::createBrowser(QWidget *panel, const QString &cachePath)
{
    chrmGooglePlus = new Browser(panel, cachePath);
    connect(chrmGooglePlus, &Browser::loadEnd, this, [this] { chrmGooglePlusLoadEnd(); });
    connect(chrmGooglePlus, &Browser::rendererEnded, this, &StreamWatcher::rendererEnded);
    connect(chrmGooglePlus, &Browser::sourcesLost, this, &StreamWatcher::analysesLost);
    connect(chrmGooglePlus, &Browser::pickingEnded, this, [this] {
        if (std::exchange(refreshAfterPick, false) && checking && !stopped)
            RefreshStream();
    });
}

void StreamWatcher::shutdown()
{
    stopped = true;
    tmrRefresh->setEnabled(false);
    sourceGuard->stop();
    recovery->stop();
    catchUpDelay->stop();
    delete chrmGooglePlus;
    chrmGooglePlus = nullptr;
}

void StreamWatcher::loadStream()
{
    if (chrmGooglePlus)
        chrmGooglePlus->loadUrl(config.StreamUrl());
}

void StreamWatcher::RefreshStream()
{
    const QString now = LongTimeText(QTime::currentTime());
    refreshLoading = true;
    loadStream();
    emit refreshStarted(now);
}

void StreamWatcher::tmrRefreshTimer()
{
    refreshUnlessPicking();
}

void StreamWatcher::refreshUnlessPicking()
{
    // A load would end the pick the user is making on the page: the refresh
    // waits for its end.
    if (chrmGooglePlus && chrmGooglePlus->isPicking()) {
        if (!std::exchange(refreshAfterPick, true))
            pickHeld.start();
        if (pickHeld.elapsed() < pickHoldMs)
            return;
    }
    refreshAfterPick = false;
    RefreshStream();
}

void StreamWatcher::ReloadBrowser()
{
    if (chrmGooglePlus && chrmGooglePlus->hasBrowser())
        chrmGooglePlus->reload();
}

void StreamWatcher::chkRefreshClick(bool checked)
{
    checking = checked;
    tmrRefresh->setEnabled(checked);
}

void StreamWatcher::spedIntervalChange(const QString &minutesText)
{
    bool ok = false;
    int minutes = minutesText.toInt(&ok);
    if (!ok)
        minutes = 1;
    tmrRefresh->setEnabled(false);
    tmrRefresh->changeInterval(qMax(minutes, 1) * 60000);
    tmrRefresh->setEnabled(checking && minutes > 0);
}

void StreamWatcher::chrmGooglePlusLoadEnd()
{
    if (!chrmGooglePlus || !chrmGooglePlus->hasBrowser())
        return;
    // Every test reads the main frame's address afresh and compares it whole.
    if (bAuthentificationProcess) {
        if (chrmGooglePlus->url() == config.SettingsUrl())
            chrmGooglePlus->loadUrl(config.StreamUrl());
        bAuthentificationProcess = false;
    } else {
        bAuthentificationProcess = chrmGooglePlus->url() == config.LoginDoneUrl();
    }
    const QString url = chrmGooglePlus->url();
    // A refresh that ends on the sign-in page: the session has ended.
    if (std::exchange(refreshLoading, false) && isSignInPage(url)) {
        Conclusion signedOut;
        signedOut.kind = Conclusion::SignedOut;
        QPointer<StreamWatcher> self(this);
        const QDateTime when = QDateTime::currentDateTime();
        const WatchCore::Decision decision = core.conclude(signedOut, when);
        emit concluded(when, CheckOutcome::SignedOut, {});
        if (!self || !tell(decision) || !self)
            return;
    }
    if (url == config.ServiceRootUrl() || url == config.StreamPageUrl()) {
        if (!refreshOffered) {
            refreshOffered = true;
            checking = true;
            tmrRefresh->setEnabled(true);
            emit refreshAvailable();
        }
        CheckPage();
    }
}

void StreamWatcher::CheckPage()
{
    if (!chrmGooglePlus || !chrmGooglePlus->hasBrowser() || !checking)
        return;
    tmrRefresh->setEnabled(false);
    chrmGooglePlus->setFocus();
    // The source comes back later, in the order asked for; the rest of the
    // analysis runs then. The browser drops a source lost with its page and
    // says so; the guard gives up one that never comes back.
    sourceGuard->start();
    QPointer<StreamWatcher> self(this);
    chrmGooglePlus->getSource([self](const QString &source) {
        if (!self || self->stopped)
            return;
        if (self->analysesPending() == 0)
            self->sourceGuard->stop();
        // Whatever the analysis does, the next refresh comes.
        const auto rearm = qScopeGuard([self] {
            if (self && !self->stopped)
                self->tmrRefresh->setEnabled(self->checking);
        });
        self->analysed(AnalysePage(source, self->sLastTime, self->sLastNotif));
    });
}

void StreamWatcher::analysed(const PageAnalysis &result)
{
    QPointer<StreamWatcher> self(this);
    // The stream's own reading rules are the analysis': the post's time
    // first, and the count only when the post has not changed. One page
    // without its values is no news; several in a row mean the watcher has
    // gone blind (a redesign, a page that is not the stream).
    const bool readable = result.isStreamPage && (result.time || result.count);
    Conclusion c;
    c.kind = readable ? Conclusion::Read : Conclusion::Blind;
    if (readable)
        c.values = {result.time, result.count};
    const QDateTime when = QDateTime::currentDateTime();
    const WatchCore::Decision decision = core.conclude(c, when);
    sLastTime = core.values().value(0).value_or(QString());
    sLastNotif = core.values().value(1).value_or(QString());
    emit concluded(when, readable ? CheckOutcome::Read : CheckOutcome::CannotRead, core.values());
    if (!self || !tell(decision) || !self)
        return;
    if (readable) {
        // A renderer that has stopped dying may be told of again later.
        deathsInARow = 0;
        forgetOldRendererDeaths();
        if (rendererDeaths.size() < RendererDeathsBeforeNotice)
            crashesTold = false;
    }
    tmrRefresh->setEnabled(checking);
    emit pageAnalysed();
    if (!self)
        return;
    // Hidden in the tray, the page is not needed until the next refresh loads
    // it again: its renderer's memory goes back (a shown page is kept).
    if (chrmGooglePlus)
        chrmGooglePlus->discardPage();
}

bool StreamWatcher::tell(const WatchCore::Decision &decision)
{
    QPointer<StreamWatcher> self(this);
    // At most one alert per analysis: the post is looked at first.
    if (!decision.changes.isEmpty()) {
        const ReadingChange &change = decision.changes.first();
        if (change.reading == 0)
            emit alert(_(QStringLiteral("Last post has changed!")), change.value);
        else
            emit alert(_(QStringLiteral("Notification has changed!")),
                       u'+' + LongTimeText(QTime::currentTime()));
        if (!self)
            return false;
    }
    if (decision.notice == NoticeKind::CannotRead)
        emit notice(_(QStringLiteral("Kwillwatch cannot read the stream page any more.")));
    else if (decision.notice == NoticeKind::SignedOut)
        emit notice(
            _(QStringLiteral("You are signed out. Sign in again in the Kwillwatch window.")));
    return !self.isNull();
}

QStringList StreamWatcher::readingLabels() const
{
    QStringList labels;
    for (const ReadingRule &rule : core.rules())
        labels << rule.label;
    return labels;
}

int StreamWatcher::analysesPending() const
{
    return chrmGooglePlus ? chrmGooglePlus->sourcesPending() : 0;
}

void StreamWatcher::analysesLost()
{
    sourceGuard->stop();
    if (!stopped)
        tmrRefresh->setEnabled(checking);
}

int StreamWatcher::recoveryDelay() const
{
    // A page that dies on every load is not loaded again every two seconds.
    const int cap = qMax(tmrRefresh->interval(), RecoveryDelayMs);
    const int doublings = qBound(0, deathsInARow - 1, 16);
    return int(qMin<qint64>(qint64(RecoveryDelayMs) << doublings, cap));
}

void StreamWatcher::rendererEnded(bool abnormally)
{
    if (!abnormally || stopped)
        return;
    // Its page sources are lost with it (the browser has said so).
    ++deathsInARow;
    rendererDeaths.append(QDeadlineTimer::current().deadline());
    forgetOldRendererDeaths();
    recovery->start(recoveryDelay());
    QPointer<StreamWatcher> self(this);
    if (checking)
        emit concluded(QDateTime::currentDateTime(), CheckOutcome::Crashed, {});
    if (!self)
        return;
    if (rendererDeaths.size() >= RendererDeathsBeforeNotice && !crashesTold) {
        crashesTold = true;
        emit notice(_(QStringLiteral("The stream page keeps crashing; Kwillwatch loads it again "
                                     "each time.")));
    }
}

void StreamWatcher::forgetOldRendererDeaths()
{
    const qint64 now = QDeadlineTimer::current().deadline();
    while (!rendererDeaths.isEmpty() && now - rendererDeaths.first() > tmrRefresh->interval())
        rendererDeaths.removeFirst();
}

void StreamWatcher::catchUp()
{
    if (checking && !stopped)
        catchUpDelay->start();
}

void StreamWatcher::leaveCatchUpToOwner()
{
    delete systemEvents;
    systemEvents = nullptr;
}

void StreamWatcher::setSourceTimeout(int ms)
{
    sourceGuard->setInterval(ms);
}

bool StreamWatcher::isSignInPage(const QString &url) const
{
    // Any page of the accounts host but the one that ends a login; where the
    // service and its accounts share a host, its own pages are not it.
    if (url == config.LoginDoneUrl() || url == config.ServiceRootUrl() ||
        url == config.StreamPageUrl() || url == config.SettingsUrl() || url == config.StreamUrl())
        return false;
    const QUrl page(url);
    return page.scheme() == QLatin1String("https") &&
           page.authority(QUrl::FullyEncoded) == config.accountsHost;
}

} // namespace kwillwatch
