#include "notifier/streamwatcher.h"

#include "locale/gettext.h"
#include "notifier/browser.h"
#include "notifier/pageanalysis.h"
#include "notifier/windowtimer.h"
#include "platform/systemevents.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>
#include <QWidget>

namespace kwillwatch {

QString TimeFormatWithoutZone(const QString &format)
{
    // The zone goes with its brackets and the separators before it, so that
    // no "()" or dangling comma is left; quoted literals stay as they are.
    static const QRegularExpression zone(QStringLiteral("[\\s,]*[(\\[]?\\s*t+\\s*[)\\]]?"));
    QString result;
    QString plain;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            if (!quoted) {
                result += QString(plain).remove(zone);
                plain.clear();
            }
            quoted = !quoted;
            result += c;
        } else if (quoted) {
            result += c;
        } else {
            plain += c;
        }
    }
    result += plain.remove(zone);
    // A zone that led the format leaves its separator behind.
    static const QRegularExpression edges(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    return result.remove(edges);
}

QString LongTimeText(const QTime &time)
{
    const QLocale locale;
    return locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

StreamWatcher::StreamWatcher(QWidget *window, const Config &cfg)
    : QObject(window), config(cfg), sourceGuard(new QTimer(this)), recovery(new QTimer(this)),
      catchUpDelay(new QTimer(this)), systemEvents(new kw::platform::SystemEvents(this))
{
    setObjectName(QStringLiteral("streamWatcher"));
    tmrRefresh = new WindowTimer(window, QStringLiteral("tmrRefresh"), 15000);
    connect(tmrRefresh, &QTimer::timeout, this, &StreamWatcher::tmrRefreshTimer);

    sourceGuard->setSingleShot(true);
    sourceGuard->setInterval(SourceTimeoutMs);
    connect(sourceGuard, &QTimer::timeout, this, &StreamWatcher::abandonAnalyses);

    recovery->setSingleShot(true);
    recovery->setInterval(RecoveryDelayMs);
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

    catchUpDelay->setSingleShot(true);
    catchUpDelay->setInterval(CatchUpDelayMs);
    connect(catchUpDelay, &QTimer::timeout, this, [this] {
        if (checking && !stopped)
            RefreshStream();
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
    tmrRefresh->setInterval(qMax(minutes, 1) * 60000);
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
    if (std::exchange(refreshLoading, false) && isSignInPage(url) && !signedOutTold) {
        signedOutTold = true;
        emit notice(
            _(QStringLiteral("You are signed out. Sign in again in the Kwillwatch window.")));
    }
    if (url == config.ServiceRootUrl() || url == config.StreamPageUrl()) {
        signedOutTold = false;
        if (!refreshOffered) {
            refreshOffered = true;
            // The window checks "Check G+:", which switches checking on.
            emit refreshAvailable();
            tmrRefresh->setEnabled(true);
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
    // analysis runs then. A page replaced meanwhile gives whatever it holds,
    // or nothing at all: the guard then lets the countdown run again.
    ++pendingAnalyses;
    sourceGuard->start();
    QPointer<StreamWatcher> self(this);
    const quint64 round = analysisRound;
    chrmGooglePlus->getSource([self, round](const QString &source) {
        if (!self || self->stopped || round != self->analysisRound)
            return;
        if (--self->pendingAnalyses == 0)
            self->sourceGuard->stop();
        const PageAnalysis result = AnalysePage(source, self->sLastTime, self->sLastNotif);
        self->analysed(result);
    });
}

void StreamWatcher::analysed(const PageAnalysis &result)
{
    QPointer<StreamWatcher> self(this);
    sLastTime = result.newLastTime;
    sLastNotif = result.newLastNotif;
    if (result.alert == PageAnalysis::PostChanged)
        emit alert(_(QStringLiteral("Last post has changed!")), result.newLastTime);
    else if (result.alert == PageAnalysis::NotificationChanged)
        emit alert(_(QStringLiteral("Notification has changed!")),
                   u'+' + LongTimeText(QTime::currentTime()));
    if (!self)
        return;

    // One page without its values is no news; several in a row mean the
    // watcher has gone blind (a redesign, a page that is not the stream).
    const bool readable = result.isStreamPage && (result.time || result.count);
    if (readable) {
        blindAnalyses = 0;
        blindTold = false;
        // A renderer that has stopped dying may be told of again later.
        forgetOldRendererDeaths();
        if (rendererDeaths.size() < RendererDeathsBeforeNotice)
            crashesTold = false;
    } else if (++blindAnalyses >= BlindAnalysesBeforeNotice && !blindTold) {
        blindTold = true;
        emit notice(_(QStringLiteral("Kwillwatch cannot read the stream page any more.")));
        if (!self)
            return;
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

void StreamWatcher::abandonAnalyses()
{
    ++analysisRound;
    pendingAnalyses = 0;
    sourceGuard->stop();
    tmrRefresh->setEnabled(checking);
}

void StreamWatcher::rendererEnded(bool abnormally)
{
    if (!abnormally || stopped)
        return;
    // Its page sources will never come back.
    abandonAnalyses();
    rendererDeaths.append(QDeadlineTimer::current().deadline());
    forgetOldRendererDeaths();
    recovery->start();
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
