/*
 * Writes and reads the updater's parameter string. On the writing side the program path is cut
 * from a command line, and what remains is packed into quoted switch values. On the reading side
 * the line is split once and the resulting list is searched switch by switch. Two checks tell
 * whether values survive the trip through joining and splitting.
 */
#include "common/updaterhandoff.h"

#include "common/asciicase.h"
#include "common/commandline.h"

#include <algorithm>

namespace kw {

QString RestartArguments(const QString &commandLine, const QString &modulePath)
{
    QString rest = commandLine;
    const qsizetype at = modulePath.isEmpty() ? -1 : rest.indexOf(modulePath, 0, Qt::CaseSensitive);
    if (at >= 0)
        rest.remove(at, modulePath.size());
    // A quoted path leaves its two quotes behind: "/opt/kw" /a becomes "" /a, and this step
    // reduces it to /a.
    if (rest.startsWith(QStringLiteral("\"\""))) {
        qsizetype i = 2;
        while (i < rest.size() && rest.at(i).unicode() <= 32)
            ++i;
        rest = rest.mid(i);
    }
    return rest.isEmpty() ? QStringLiteral("/updated") : rest;
}

QString UpdaterParameters(const QString &downloadUrl, const QString &modulePath,
                          const QString &restartArguments, const QString &offeredVersion)
{
    // A parameter can carry no double quote; the updater turns '>' back.
    QString encoded = restartArguments;
    // A quote left as it is would end the /commandline= value early, since the split knows no
    // escape.
    encoded.replace(u'"', u'>');
    QString parameters = QStringLiteral("/url=\"") + downloadUrl + QStringLiteral("\" /target=\"") +
                         modulePath + QStringLiteral("\" /restart /commandline=\"") + encoded +
                         u'"';
    if (!offeredVersion.isEmpty())
        parameters += QStringLiteral(" /version=\"") + offeredVersion + u'"';
    return parameters;
}

namespace {

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; });
}

} // namespace

bool CanHandOver(const QString &modulePath, const QString &restartArguments)
{
    // Blanks are let through, because both values travel inside quotes.
    return !modulePath.contains(u'"') && !hasControlCharacter(modulePath) &&
           !hasControlCharacter(restartArguments);
}

bool CommandLineCarries(const QStringList &arguments)
{
    const QString program = QStringLiteral("x");
    return SplitCommandLine(JoinCommandLine(program, arguments)).mid(1) == arguments;
}

namespace {

bool isSwitchChar(QChar c)
{
    return c == u'/' || c == u'-';
}

} // namespace

bool FindValueSwitch(const QStringList &params, const QString &name, QString *value)
{
    // Element 0 is the program path, which may itself begin with '/' and must not pass for a
    // switch.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &p = params[i];
        if (p.isEmpty() || !isSwitchChar(p[0]) || p.size() < 1 + name.size() ||
            !EqualsAsciiCaseless(QStringView(p).mid(1, name.size()), name))
            continue;
        QString result;
        // With the name "url=", both "/url=abc" and "/url=:abc" give abc, as does "/url=" followed
        // by the parameter abc.
        if (p.size() > 1 + name.size()) {
            qsizetype start = 1 + name.size();
            if (p[start] == u':')
                ++start;
            result = p.mid(start);
        } else if (i + 1 < params.size() && !params[i + 1].isEmpty() &&
                   !isSwitchChar(params[i + 1][0])) {
            result = params[i + 1];
        }
        if (value)
            *value = result;
        return true;
    }
    if (value)
        value->clear();
    return false;
}

bool FindFlagSwitch(const QStringList &params, const QString &name)
{
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &p = params[i];
        if (!p.isEmpty() && isSwitchChar(p[0]) &&
            QStringView(p).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

UpdaterArguments ParseUpdaterCommandLine(const QString &commandLine)
{
    const QStringList params = SplitCommandLine(commandLine);
    UpdaterArguments args;
    FindValueSwitch(params, QStringLiteral("url="), &args.sUrl);
    FindValueSwitch(params, QStringLiteral("target="), &args.sTarget);
    // Decoded only after the split: quotes restored earlier would be taken for delimiters.
    if (FindValueSwitch(params, QStringLiteral("commandline="), &args.sCommandLine))
        args.sCommandLine.replace(u'>', u'"');
    args.bRestart = FindFlagSwitch(params, QStringLiteral("restart"));
    FindValueSwitch(params, QStringLiteral("version="), &args.sVersion);
    return args;
}

} // namespace kw
