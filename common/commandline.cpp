#include "common/commandline.h"

#include <algorithm>

namespace kw {

QStringList SplitCommandLine(const QString &line)
{
    QStringList result;
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto separator = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    for (;;) {
        // Skip separators and empty quoted pairs where a parameter would begin.
        for (;;) {
            while (i < n && separator(line[i]))
                ++i;
            if (i + 1 < n && line[i] == u'"' && line[i + 1] == u'"')
                i += 2;
            else
                break;
        }
        if (i >= n || line[i].unicode() == 0)
            break;
        QString param;
        while (i < n && line[i].unicode() > 32) {
            if (line[i] == u'"') {
                ++i;
                while (i < n && line[i] != u'"')
                    param += line[i++];
                if (i < n)
                    ++i;
            } else {
                param += line[i++];
            }
        }
        result << param;
    }
    return result;
}

static QString quoteIfNeeded(const QString &piece)
{
    // Every character that the split takes for a separator, not only blanks
    // and tabs: a path may hold a line feed.
    const bool separates =
        std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() <= 32; });
    if (piece.isEmpty() || separates)
        return u'"' + piece + u'"';
    return piece;
}

QString JoinCommandLine(const QString &program, const QStringList &arguments)
{
    QString line = quoteIfNeeded(program);
    for (const QString &arg : arguments)
        line += u' ' + quoteIfNeeded(arg);
    return line;
}

} // namespace kw
