/*
 * Gathers the program's settings from the build and the running process, and builds from them the
 * addresses it works with. fromBuild() passes the service and accounts hosts through
 * BrowserHost(), so that addresses made from them later match the browser's text; a Config filled
 * in by hand must bring its hosts in that form itself.
 */
#include "notifier/config.h"

#include "common/buildconfig.h"
#include "common/updaterhandoff.h"
#include "platform/module.h"

#include <QCoreApplication>
#include <QUrl>

namespace kwillwatch {

Config Config::fromBuild()
{
    Config c;
    // Addresses are compared with the browser's as whole texts.
    c.serviceHost = BrowserHost(QStringLiteral(KW_SERVICE_HOST));
    c.accountsHost = BrowserHost(QStringLiteral(KW_ACCOUNTS_HOST));
    // Kept as written, since it becomes part of a query value, which the browser does not rewrite
    // as it does a host.
    c.linkedAccountsHost = QStringLiteral(KW_LINKED_ACCOUNTS_HOST);
    c.updateServerHost = QStringLiteral(KW_UPDATE_SERVER_HOST);
    c.executablePath = kw::platform::ModuleFileName();
    c.arguments = QCoreApplication::arguments().mid(1);
    c.restartArguments = kw::RestartArguments(kw::platform::CommandLine(), c.executablePath);
    c.selfUpdate = KWILL_SELF_UPDATE;
    return c;
}

bool TakeArgument(QStringList &arguments, const QString &argument)
{
    return arguments.removeAll(argument) > 0;
}

QString BrowserHost(const QString &host)
{
    QUrl url(QStringLiteral("https://") + host + u'/', QUrl::StrictMode);
    // With the "/" added above, a bare host has the path "/", while "host/x" gives "/x/" and comes
    // back unchanged, as does text with a user name.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.path() != QLatin1String("/"))
        return host;
    // Port -1 means none to QUrl: "Host:443" comes out as "host", while "Host:8443" becomes
    // "host:8443".
    if (url.port() == 443)
        url.setPort(-1);
    return url.authority(QUrl::FullyEncoded);
}

QString Config::StreamUrl() const
{
    return QStringLiteral("https://") + serviceHost + QStringLiteral("/stream?tab=XX");
}

QString Config::ServiceRootUrl() const
{
    return QStringLiteral("https://") + serviceHost + u'/';
}

QString Config::StreamPageUrl() const
{
    return QStringLiteral("https://") + serviceHost + QStringLiteral("/stream");
}

QString Config::SettingsUrl() const
{
    return QStringLiteral("https://") + serviceHost + QStringLiteral("/settings/");
}

QString Config::LoginDoneUrl() const
{
    // Only ':' and '/' of the linked address are encoded, in upper-case hex.
    QString linked = QStringLiteral("https://") + linkedAccountsHost;
    linked.replace(u':', QStringLiteral("%3A")).replace(u'/', QStringLiteral("%2F"));
    return QStringLiteral("https://") + accountsHost +
           QStringLiteral("/accounts/CheckCookie?chtml=LoginDoneHtml&dnConn=") + linked +
           QStringLiteral("&pstMsg=1");
}

QString Config::VersionUrl(const QString &ownVersion) const
{
    return QStringLiteral("http://") + updateServerHost + QStringLiteral("/kwn/version?") +
           ownVersion;
}

QString Config::DownloadUrl() const
{
    return QStringLiteral("http://") + updateServerHost +
           QStringLiteral("/dizodezer/download?kwn.exe");
}

} // namespace kwillwatch
