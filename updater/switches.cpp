/*
 * Splits the command line into parameters, then searches the whole list once per switch, so
 * switches may come in any order and unknown ones are ignored. A switch that is absent leaves its
 * field empty or false.
 */
#include "switches.h"

#include "commandline.h"

namespace relayne {

namespace {

bool isSwitchChar(QChar c)
{
    return c == u'/' || c == u'-';
}

QChar asciiUpper(QChar c)
{
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
}

bool equalsAsciiCaseless(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    return true;
}

} // namespace

bool FindValueSwitch(const QStringList &params, const QString &name, QString *value)
{
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &p = params[i];
        if (p.isEmpty() || !isSwitchChar(p[0]) || p.size() < 1 + name.size() ||
            !equalsAsciiCaseless(QStringView(p).mid(1, name.size()), name))
            continue;
        QString result;
        if (p.size() > 1 + name.size()) {
            qsizetype start = 1 + name.size();
            // With name "url=", both "/url=x" and "-URL=:x" give "x"; only one colon is dropped.
            if (p[start] == u':')
                ++start;
            result = p.mid(start);
        } else if (i + 1 < params.size() && !params[i + 1].isEmpty() &&
                   !isSwitchChar(params[i + 1][0])) {
            // A separate value cannot start with '/' or '-', so later searches never take it for a
            // switch. An absolute path must therefore be attached, as in "-target=/opt/x".
            result = params[i + 1];
        }
        if (value)
            *value = result;
        return true;
    }
    // Clears what the caller held before, so a miss cannot pass for an old value.
    if (value)
        value->clear();
    return false;
}

bool FindFlagSwitch(const QStringList &params, const QString &name)
{
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString &p = params[i];
        // The whole rest must match: "/Restart" counts, "-restart1" does not.
        if (!p.isEmpty() && isSwitchChar(p[0]) &&
            QStringView(p).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

UpdaterArguments ParseUpdaterCommandLine(const QString &commandLine)
{
    const QStringList params = kw::SplitCommandLine(commandLine);
    UpdaterArguments args;
    FindValueSwitch(params, QStringLiteral("url="), &args.sUrl);
    FindValueSwitch(params, QStringLiteral("target="), &args.sTarget);
    // For example, >a b> becomes "a b" with its quotes.
    if (FindValueSwitch(params, QStringLiteral("commandline="), &args.sCommandLine))
        args.sCommandLine.replace(u'>', u'"');
    args.bRestart = FindFlagSwitch(params, QStringLiteral("restart"));
    return args;
}

} // namespace relayne
