/*
 * Cleans text taken from a page into one short line and finds the first number in it. ScanNumber
 * does the parsing for ReadNumber, IsOneNumber and ReadAmount and reports where the number starts
 * and ends, so that its callers can judge what stands around it. Nothing is kept between calls.
 */
#include "notifier/watchcore/values.h"

namespace kwillwatch {

namespace {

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

// An index past the end counts as no digit, so ScanNumber can look four places ahead without
// checking the length.
bool IsDecimalDigit(QStringView text, qsizetype i)
{
    return i < text.size() && text[i].isDigit();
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
            // The space is only noted here and written before the next kept character, so leading
            // and trailing runs vanish.
            space = !out.isEmpty();
            continue;
        }
        // Tabs and line breaks are control characters too; the whitespace test has to come first,
        // or the words around them would run together.
        if (c.category() == QChar::Other_Control || IsBidiControl(c.unicode()))
            continue;
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            units = 2;
        else if (c.isSurrogate())
            continue;
        // Counts the pending space and both halves of a surrogate pair, so the cut neither splits
        // a pair nor leaves a space at the end: "ab cd" with max 3 gives "ab".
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

namespace {

// The whole number at the first digit; *end: where it ends.
std::optional<qint64> ScanNumber(QStringView value, qsizetype *start, qsizetype *end)
{
    qsizetype i = 0;
    while (i < value.size() && !value[i].isDigit())
        ++i;
    *start = *end = i;
    if (i == value.size())
        return std::nullopt;
    qint64 number = 0;
    // Appends one digit; false once the number no longer fits, and the scan then gives nothing.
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
    *end = i;
    return number;
}

bool IsMinus(QChar c)
{
    return c == u'-' || c == QChar(0x2212);
}

} // namespace

std::optional<qint64> ReadNumber(QStringView value)
{
    qsizetype start = 0, end = 0;
    return ScanNumber(value, &start, &end);
}

bool IsOneNumber(QStringView value)
{
    qsizetype start = 0, end = 0;
    if (!ScanNumber(value, &start, &end))
        return false;
    // "12:30" scans as 12 and the 3 after the colon refuses it; in "1,234 unread" the scan has
    // already taken the whole group.
    for (qsizetype i = end; i < value.size(); ++i) {
        if (value[i].isDigit())
            return false;
    }
    return true;
}

std::optional<double> ReadAmount(QStringView value)
{
    qsizetype start = 0, end = 0;
    const std::optional<qint64> whole = ScanNumber(value, &start, &end);
    if (!whole)
        return std::nullopt;
    // Read as written, so that "39.9" is the very number a limit of 39.9 is.
    QString written = QString::number(*whole);
    // In "1,234.56" the scan stops at the point, since only two digits follow it, and the text
    // becomes "1234.56".
    if (end + 1 < value.size() && (value[end] == u'.' || value[end] == u',') &&
        value[end + 1].isDigit()) {
        written += u'.';
        for (qsizetype i = end + 1; i < value.size() && value[i].isDigit(); ++i)
            written += QChar(u'0' + value[i].digitValue());
    }
    const double amount = written.toDouble();
    // The tests on start keep both looks back inside the text.
    const bool negative = start > 0 && IsMinus(value[start - 1]) &&
                          (start == 1 || !value[start - 2].isLetterOrNumber());
    return negative ? -amount : amount;
}

} // namespace kwillwatch
