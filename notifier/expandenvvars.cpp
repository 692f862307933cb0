/*
 * Expands %name% references in one pass from left to right and trims the result; inserted values
 * are not scanned again, so a reference inside a value stays as text.
 */
#include "notifier/expandenvvars.h"

#include "platform/userfolders.h"

#include <QRegularExpression>

namespace kwillwatch {

QString ExpandEnvVars(const QString &text)
{
    // %name% references to defined variables are replaced; others stay.
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        QString value;
        bool known = false;
        // Tested before the environment, so this name gives the configuration folder in any letter
        // case, even where a variable is called the same.
        if (name.compare(QStringLiteral("appdata"), Qt::CaseInsensitive) == 0) {
            value = kw::platform::ConfigHome();
            known = true;
        } else if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            value = qEnvironmentVariable(name.toLocal8Bit().constData());
            known = true;
        }
        // For "a%X%b" with X set to 1, this copies "a", the next line adds "1", and last becomes
        // 4, where "b" starts.
        result += text.mid(last, m.capturedStart() - last);
        result += known ? value : m.captured(0);
        last = m.capturedEnd();
    }
    result += text.mid(last);
    // Trim blanks and control characters at both ends.
    qsizetype begin = 0, end = result.size();
    while (begin < end && result.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && result.at(end - 1).unicode() <= 32)
        --end;
    return result.mid(begin, end - begin);
}

} // namespace kwillwatch
