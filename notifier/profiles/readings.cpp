#include "notifier/profiles/readings.h"

#include "locale/gettext.h"

namespace kwillwatch {

namespace {

// A template may repeat a long group; what is made of it stops here, well
// past what the cap keeps even of a value full of spaces.
constexpr qsizetype kRawValueLimit = 64 * MaxValueLength;

bool IsBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsGroupSeparator(QChar c)
{
    return c == u',' || c == u'.' || c == u' ' || c == u'\'' || c == QChar(0x00A0) ||
           c == QChar(0x2009) || c == QChar(0x202F);
}

bool IsDecimalDigit(QStringView text, qsizetype i)
{
    return i < text.size() && text[i].isDigit();
}

QString ApplyTemplate(const QString &valueTemplate, const QList<QString> &groups)
{
    QString out;
    for (qsizetype i = 0; i < valueTemplate.size() && out.size() < kRawValueLimit; ++i) {
        const QChar c = valueTemplate[i];
        if (c == u'\\' && i + 1 < valueTemplate.size()) {
            const QChar next = valueTemplate[i + 1];
            if (next >= u'0' && next <= u'9') {
                const qsizetype group = next.unicode() - u'0';
                if (group < groups.size())
                    out += QStringView(groups[group]).left(kRawValueLimit);
                ++i;
                continue;
            }
            if (next == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QString CapValue(const QString &text, int max)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), max));
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (c.category() == QChar::Other_Control || IsBidiControl(c.unicode()))
            continue;
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            units = 2;
        else if (c.isSurrogate())
            continue;
        if (out.size() + (space ? 1 : 0) + units > max)
            break;
        if (space)
            out += u' ';
        space = false;
        out += QStringView(text).mid(i, units);
        i += units - 1;
    }
    return out;
}

std::optional<qint64> ReadNumber(QStringView value)
{
    qsizetype i = 0;
    while (i < value.size() && !value[i].isDigit())
        ++i;
    if (i == value.size())
        return std::nullopt;
    qint64 number = 0;
    auto take = [&](qsizetype at) {
        return !qMulOverflow(number, qint64{10}, &number) &&
               !qAddOverflow(number, qint64{value[at].digitValue()}, &number);
    };
    for (; IsDecimalDigit(value, i); ++i) {
        if (!take(i))
            return std::nullopt;
    }
    // A group separator goes on only before exactly three digits.
    while (i < value.size() && IsGroupSeparator(value[i]) && IsDecimalDigit(value, i + 1) &&
           IsDecimalDigit(value, i + 2) && IsDecimalDigit(value, i + 3) &&
           !IsDecimalDigit(value, i + 4)) {
        for (qsizetype k = i + 1; k <= i + 3; ++k) {
            if (!take(k))
                return std::nullopt;
        }
        i += 4;
    }
    return number;
}

int HighestTemplateGroup(const QString &valueTemplate)
{
    int highest = -1;
    for (qsizetype i = 0; i + 1 < valueTemplate.size(); ++i) {
        if (valueTemplate[i] != u'\\')
            continue;
        const QChar next = valueTemplate[i + 1];
        if (next >= u'0' && next <= u'9')
            highest = qMax(highest, next.unicode() - u'0');
        ++i;
    }
    return highest;
}

PatternReadings::PatternReadings(const QList<Reading> &readings)
{
    compiled.reserve(readings.size());
    for (const Reading &reading : readings) {
        if (!reading.isPattern()) {
            compiled.emplace_back();
            continue;
        }
        Compiled c;
        PatternError error;
        c.pattern = PcrePattern::compile(reading.expression, &error);
        if (!c.pattern)
            c.error = error.text();
        const bool groups = c.pattern && c.pattern->captureCount() > 0;
        c.valueTemplate = !reading.valueTemplate.isEmpty() ? reading.valueTemplate
                          : groups                         ? QStringLiteral("\\1")
                                                           : QStringLiteral("\\0");
        compiled.push_back(std::move(c));
    }
}

ReadResult PatternReadings::read(qsizetype index, QStringView subject) const
{
    ReadResult result;
    if (index < 0 || index >= static_cast<qsizetype>(compiled.size()) || !compiled[index]) {
        result.status = ReadResult::Error;
        result.error = QStringLiteral("not a pattern reading"); // the caller's mistake
        return result;
    }
    const Compiled &c = *compiled[index];
    if (!c.pattern) {
        result.status = ReadResult::Error;
        result.error = c.error;
        return result;
    }
    const PatternMatch match = c.pattern->match(subject.toUtf8());
    switch (match.status) {
    case PatternMatch::Found:
        result.status = ReadResult::Value;
        result.matches = 1;
        result.value = CapValue(ApplyTemplate(c.valueTemplate, match.groups));
        break;
    case PatternMatch::NotFound:
        result.status = ReadResult::NoValue;
        break;
    case PatternMatch::TooCostly:
        result.status = ReadResult::TooCostly;
        break;
    case PatternMatch::Failed:
        result.status = ReadResult::Error;
        result.error = match.error;
        break;
    }
    return result;
}

} // namespace kwillwatch
