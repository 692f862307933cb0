#include "streamwatcher.h"

#include "browser.h"
#include "gettext.h"
#include "pageanalysis.h"
#include "windowtimer.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>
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

StreamWatcher::StreamWatcher(QWidget *window, const Config &cfg) : QObject(window), config(cfg)
{
    setObjectName(QStringLiteral("streamWatcher"));
    tmrRefresh = new WindowTimer(window, QStringLiteral("tmrRefresh"), 15000);
    connect(tmrRefresh, &QTimer::timeout, this, &StreamWatcher::tmrRefreshTimer);
}

StreamWatcher::~StreamWatcher()
{
    shutdown();
}

void StreamWatcher::createBrowser(QWidget *panel, const QString &cachePath)
{
    chrmGooglePlus = new Browser(panel, cachePath);
    connect(chrmGooglePlus, &Browser::loadEnd, this, [this] { chrmGooglePlusLoadEnd(); });
}

void StreamWatcher::shutdown()
{
    stopped = true;
    tmrRefresh->setEnabled(false);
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
    if (url == config.ServiceRootUrl() || url == config.StreamPageUrl()) {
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
    // analysis runs then. A page replaced meanwhile gives whatever it holds.
    ++pendingAnalyses;
    QPointer<StreamWatcher> self(this);
    chrmGooglePlus->getSource([self](const QString &source) {
        if (!self || self->stopped)
            return;
        --self->pendingAnalyses;
        const PageAnalysis result = AnalysePage(source, self->sLastTime, self->sLastNotif);
        self->sLastTime = result.newLastTime;
        self->sLastNotif = result.newLastNotif;
        if (result.alert == PageAnalysis::PostChanged)
            emit self->alert(_(QStringLiteral("Last post has changed!")), result.newLastTime);
        else if (result.alert == PageAnalysis::NotificationChanged)
            emit self->alert(_(QStringLiteral("Notification has changed!")),
                             u'+' + LongTimeText(QTime::currentTime()));
        if (!self)
            return;
        self->tmrRefresh->setEnabled(self->checking);
        emit self->pageAnalysed();
    });
}

} // namespace kwillwatch
