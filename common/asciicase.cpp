/*
 * Compares two texts one UTF-16 unit at a time, mapping a to z onto A to Z first, independent of
 * the locale.
 */
#include "common/asciicase.h"

namespace kw {

namespace {

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

} // namespace

bool EqualsAsciiCaseless(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    return true;
}

} // namespace kw
