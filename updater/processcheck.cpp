#include "processcheck.h"

#include "processlist.h"

namespace relayne {

namespace {

bool equalsAsciiCaseless(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool IsProcessRunning(const QString &name, bool fullPath)
{
    QStringList list;
    kw::platform::ListProcesses(&list);
    for (const QString &entry : std::as_const(list)) {
        const QStringView compared =
            fullPath ? QStringView(entry) : QStringView(entry).mid(entry.lastIndexOf(u'/') + 1);
        if (equalsAsciiCaseless(compared, name))
            return true;
    }
    return false;
}

} // namespace relayne
