/*
 * Builds the two strings for an update: the arguments to start again with, and the updater's
 * parameters, which carry such arguments in encoded form.
 */
#include "restartarguments.h"

namespace kwillwatch {

QString RestartArguments(const QString &commandLine, const QString &modulePath)
{
    QString rest = commandLine;
    const qsizetype at = modulePath.isEmpty() ? -1 : rest.indexOf(modulePath, 0, Qt::CaseSensitive);
    if (at >= 0)
        rest.remove(at, modulePath.size());
    // A quoted path leaves an empty pair: "C:\kwn.exe" /tray becomes "" /tray, i stops at 3 and
    // /tray remains. Control characters count as blanks too.
    if (rest.startsWith(QStringLiteral("\"\""))) {
        qsizetype i = 2;
        while (i < rest.size() && rest.at(i).unicode() <= 32)
            ++i;
        rest = rest.mid(i);
    }
    return rest.isEmpty() ? QStringLiteral("/updated") : rest;
}

QString UpdaterParameters(const QString &updateServerHost, const QString &modulePath,
                          const QString &restartArguments)
{
    // A parameter can carry no double quote; the updater turns '>' back.
    QString encoded = restartArguments;
    // For example, /open "a b" travels as /open >a b>.
    encoded.replace(u'"', u'>');
    return QStringLiteral("/url=\"http://") + updateServerHost +
           QStringLiteral("/dizodezer/download?kwn.exe\" /target=\"") + modulePath +
           QStringLiteral("\" /restart /commandline=\"") + encoded + u'"';
}

} // namespace kwillwatch
