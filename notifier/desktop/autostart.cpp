#include "notifier/desktop/autostart.h"

#include "common/buildconfig.h"
#include "common/error.h"
#include "locale/gettext.h"
#include "notifier/config.h"
#include "platform/userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace kwillwatch {

namespace {

[[noreturn]] void unableToWrite(const QString &path)
{
    throw kw::Error(_(QStringLiteral("Unable to write to %1")).arg(path));
}

// One argument as the Exec key's quoting rules want it.
QString quoteArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString out;
    bool quote = arg.isEmpty();
    for (QChar c : arg) {
        if (reserved.contains(c))
            quote = true;
        if (c == u'%')
            out += u'%'; // a literal percent, not a field code
        else if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return quote ? u'"' + out + u'"' : out;
}

// The string escapes of a desktop entry value, applied after the quoting.
QString escapeValue(const QString &value)
{
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

bool TakeTrayArgument(QStringList &arguments)
{
    return TakeArgument(arguments, TrayArgument);
}

QString AutostartEntryPath()
{
    return kw::platform::ConfigHome() + QStringLiteral("/autostart/") +
           QStringLiteral(KW_DESKTOP_ID) + QStringLiteral(".desktop");
}

QString DesktopExecLine(const QString &program, const QStringList &args)
{
    QStringList quoted{quoteArgument(program)};
    for (const QString &a : args)
        quoted << quoteArgument(a);
    return escapeValue(quoted.join(u' '));
}

bool IsAutostartInstalled()
{
    QFile f(AutostartEntryPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    bool mainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'['))
            mainGroup = line == QLatin1String("[Desktop Entry]");
        else if (mainGroup && line.section(u'=', 0, 0).trimmed() == QLatin1String("Hidden") &&
                 line.section(u'=', 1).trimmed() == QLatin1String("true"))
            return false;
    }
    return true;
}

void InstallAutostart(const QString &executable)
{
    const QString path = AutostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        unableToWrite(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        unableToWrite(path);
    const QString entry =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Kwillwatch\n"
                       "Comment=Stream watcher in the notification area\n"
                       "Exec=%1\n"
                       "Icon=%2\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(DesktopExecLine(executable, {TrayArgument}), QStringLiteral(KW_DESKTOP_ID));
    f.write(entry.toUtf8());
    if (!f.commit())
        unableToWrite(path);
}

void RemoveAutostart()
{
    const QString path = AutostartEntryPath();
    QFile f(path);
    if (f.exists() && !f.remove())
        unableToWrite(path);
}

} // namespace kwillwatch
