#include "frmmain.h"

#include "browser.h"
#include "gettext.h"
#include "pageanalysis.h"
#include "windowtimer.h"

#include <QCheckBox>
#include <QLocale>
#include <QPointer>
#include <QStatusBar>
#include <QTime>

namespace kwillwatch {

namespace {
// The user's long time format, without the time zone Qt adds to it.
QString longTimeNow()
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(QTime::currentTime(), format.trimmed());
}
} // namespace

void TfrmMain::chrmGooglePlusLoadEnd()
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
        if (!chkRefresh->isEnabled()) {
            chkRefresh->setEnabled(true);
            chkRefresh->setChecked(true);
            tmrRefresh->setEnabled(true);
        }
        CheckPage();
    }
}

void TfrmMain::RefreshStream()
{
    stb1->showMessage(_(QStringLiteral("Latest refresh:")) + u' ' + longTimeNow());
    chrmGooglePlus->loadUrl(config.StreamUrl());
    CheckVersion();
}

void TfrmMain::tmrRefreshTimer()
{
    RefreshStream();
}

void TfrmMain::bbtnNavigateRootClick()
{
    RefreshStream();
}

void TfrmMain::chkRefreshClick()
{
    tmrRefresh->setEnabled(chkRefresh->isChecked());
}

void TfrmMain::CheckPage()
{
    if (!chrmGooglePlus || !chrmGooglePlus->hasBrowser() || !chkRefresh->isChecked())
        return;
    tmrRefresh->setEnabled(false);
    chrmGooglePlus->setFocus();
    // The source comes back later, in the order asked for; the rest of the
    // analysis runs then. A page replaced meanwhile gives whatever it holds.
    ++pendingAnalyses;
    QPointer<TfrmMain> self(this);
    chrmGooglePlus->getSource([self](const QString &source) {
        if (!self || self->destroying)
            return;
        --self->pendingAnalyses;
        const PageAnalysis result = AnalysePage(source, self->sLastTime, self->sLastNotif);
        self->sLastTime = result.newLastTime;
        self->sLastNotif = result.newLastNotif;
        if (result.alert == PageAnalysis::PostChanged)
            self->Notify(_(QStringLiteral("Last post has changed!")), result.newLastTime);
        else if (result.alert == PageAnalysis::NotificationChanged)
            self->Notify(_(QStringLiteral("Notification has changed!")), u'+' + longTimeNow());
        self->tmrRefresh->setEnabled(self->chkRefresh->isChecked());
        emit self->pageAnalysed();
    });
}

} // namespace kwillwatch
