#include "notifier/watch/timetext.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace kwillwatch {

QString TimeFormatWithoutZone(const QString &format)
{
    // The zone goes with its brackets and the separators before it, so that
    // no "()" or dangling comma is left; quoted literals stay as they are.
    static const QRegularExpression zone(QStringLiteral("[\\s,]*[(\\[]?\\s*t+\\s*[)\\]]?"));
    QString result;
    QString plain;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            if (!quoted) {
                result += QString(plain).remove(zone);
                plain.clear();
            }
            quoted = !quoted;
            result += c;
        } else if (quoted) {
            result += c;
        } else {
            plain += c;
        }
    }
    result += plain.remove(zone);
    // A zone that led the format leaves its separator behind.
    static const QRegularExpression edges(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    return result.remove(edges);
}

QString LongTimeText(const QTime &time)
{
    const QLocale locale;
    return locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

} // namespace kwillwatch
