#pragma once

#include "config.h"

#include <QObject>
#include <QString>

class QTime;
class QWidget;

namespace kwillwatch {

class Browser;
class WindowTimer;

// Watches the stream: shows the service in the embedded browser, reloads the
// stream page on the refresh timer, reads each analysable page and tells the
// window what changed. It owns the browser, the timer and the last-seen values.
class StreamWatcher : public QObject
{
    Q_OBJECT
public:
    // The refresh timer is made a child of window under its designed name.
    StreamWatcher(QWidget *window, const Config &config);
    ~StreamWatcher() override;

    // Creates the browser on panel, its profile in cachePath.
    void createBrowser(QWidget *panel, const QString &cachePath);
    // Stops refreshing and frees the browser; nothing is reported afterwards.
    void shutdown();

    // Loads the stream address (the first load, and every refresh).
    void loadStream();
    // A refresh as the timer does it: the stream loaded again, refreshStarted.
    void RefreshStream();
    // Reloads whatever page is shown.
    void ReloadBrowser();

    // "Check G+:" was checked or unchecked.
    void chkRefreshClick(bool checked);
    // The interval field's text changed (whole minutes).
    void spedIntervalChange(const QString &minutesText);

    void chrmGooglePlusLoadEnd();
    void CheckPage();

    Browser *browser() const { return chrmGooglePlus; }
    WindowTimer *refreshTimer() const { return tmrRefresh; }
    QString lastTime() const { return sLastTime; }
    QString lastNotif() const { return sLastNotif; }
    bool authenticating() const { return bAuthentificationProcess; }
    // Analyses asked for and not yet finished (their sources are on the way).
    int analysesPending() const { return pendingAnalyses; }

signals:
    // The first analysable page: refreshing becomes available and is switched on.
    void refreshAvailable();
    // A refresh has loaded the stream address; timeText is the time of day.
    void refreshStarted(const QString &timeText);
    // A change was seen: title for the balloon, line for the log.
    void alert(const QString &title, const QString &line);
    // A page analysis has finished (whether or not it found anything).
    void pageAnalysed();

private:
    void tmrRefreshTimer();

    Config config;
    Browser *chrmGooglePlus = nullptr;
    WindowTimer *tmrRefresh;
    QString sLastTime;
    QString sLastNotif;
    bool bAuthentificationProcess = false;
    bool refreshOffered = false;
    bool checking = false;
    int pendingAnalyses = 0;
    bool stopped = false;
};

// The user's long time format without its time zone, the zone's brackets
// and the separators before it.
QString TimeFormatWithoutZone(const QString &format);

// The time of day in the user's long format, without a time zone.
QString LongTimeText(const QTime &time);

} // namespace kwillwatch
