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

// Launchers read the entry as UTF-8 text without control characters: a
// path holding one cannot be written so that it names the same file. A
// name byte that is not UTF-8 already reads as U+FFFD here, so that sign
// counts only when the path it gives does not exist as such.
bool launcherCanCarry(const QString &path)
{
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return !path.contains(QChar::ReplacementCharacter) || QFileInfo::exists(path);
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
    // GLib looks the program up before it turns "%%" into "%" and then
    // refuses the whole entry; env is found, and gets the program expanded.
    if (program.contains(u'%'))
        quoted.prepend(QStringLiteral("env"));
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
    if (!launcherCanCarry(executable))
        throw kw::Error(_(QStringLiteral("Kwillwatch cannot start at login from %1: a launcher "
                                         "cannot name this path. Move the program to a folder "
                                         "whose path is valid UTF-8 without control characters."))
                            .arg(executable));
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
