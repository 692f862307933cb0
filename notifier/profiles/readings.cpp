/*
 * Compiles the pattern readings once and then matches them against a text, turning the captured
 * groups into a value through the reading's template. The constructor fills one slot per reading,
 * and read() picks a slot by index, so the index must be the reading's place in the list given to
 * the constructor. A pattern that does not compile, finds nothing or costs too much is told
 * through the result's status.
 */
#include "notifier/profiles/readings.h"

#include "locale/gettext.h"

namespace kwillwatch {

namespace {

// A template may repeat a long group; what is made of it stops here, well
// past what the cap keeps even of a value full of spaces.
constexpr qsizetype kRawValueLimit = 64 * MaxValueLength;

QString ApplyTemplate(const QString &valueTemplate, const QList<QString> &groups)
{
    QString out;
    // The size is tested before each step and a group adds at most the limit, so the text stays
    // under twice kRawValueLimit.
    for (qsizetype i = 0; i < valueTemplate.size() && out.size() < kRawValueLimit; ++i) {
        const QChar c = valueTemplate[i];
        if (c == u'\\' && i + 1 < valueTemplate.size()) {
            const QChar next = valueTemplate[i + 1];
            if (next >= u'0' && next <= u'9') {
                const qsizetype group = next.unicode() - u'0';
                // A group the match does not have adds nothing, and its reference is still
                // consumed.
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
        // A backslash at the end or before any other character stays as written.
        out += c;
    }
    return out;
}

} // namespace

int HighestTemplateGroup(const QString &valueTemplate)
{
    // -1 means no group is used, as 0 is the whole match: "\1-\3" gives 3, plain text gives -1.
    int highest = -1;
    for (qsizetype i = 0; i + 1 < valueTemplate.size(); ++i) {
        if (valueTemplate[i] != u'\\')
            continue;
        const QChar next = valueTemplate[i + 1];
        if (next >= u'0' && next <= u'9')
            highest = qMax(highest, next.unicode() - u'0');
        // Skips the escaped character, so in "\\1" the second backslash does not start a reference
        // to group 1, just as in ApplyTemplate.
        ++i;
    }
    return highest;
}

PatternReadings::PatternReadings(const QList<Reading> &readings)
{
    compiled.reserve(readings.size());
    for (const Reading &reading : readings) {
        if (!reading.isPattern()) {
            // An empty slot keeps the later indexes in step with the readings.
            compiled.emplace_back();
            continue;
        }
        Compiled c;
        PatternError error;
        c.pattern = PcrePattern::compile(reading.expression, &error);
        // The error is kept so that each read() of this reading can report it, while the others
        // still work.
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
