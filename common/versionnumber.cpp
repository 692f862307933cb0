/*
 * Reads dotted version text into four numbers and orders versions number by number, so that 1.10
 * is newer than 1.9.
 */
#include "common/versionnumber.h"

namespace kw {

std::optional<VersionNumber> ParseVersion(QStringView text)
{
    VersionNumber version{};
    qsizetype part = 0;
    qsizetype digits = 0;
    quint32 value = 0;
    // One step past the end lets the last number be stored by the same branch as a dot: "1.2"
    // stores 1 at the dot and 2 at the end.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            // Refuses an empty number, as in "1..2" or "1.", and a fifth one.
            if (digits == 0 || part == qsizetype(version.size()))
                return std::nullopt;
            version[size_t(part++)] = quint16(value);
            digits = 0;
            value = 0;
            continue;
        }
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Cannot overflow: value is at most 65535 here, so the result is at most 655359.
        value = value * 10 + quint32(c - u'0');
        // Leading zeros are allowed; the value, not the digit count, is bounded.
        if (value > 0xFFFF)
            return std::nullopt;
        ++digits;
    }
    return version;
}

std::optional<int> CompareVersions(QStringView a, QStringView b)
{
    const auto left = ParseVersion(a);
    const auto right = ParseVersion(b);
    if (!left || !right)
        return std::nullopt;
    for (size_t i = 0; i < left->size(); ++i) {
        if ((*left)[i] != (*right)[i])
            return (*left)[i] < (*right)[i] ? -1 : 1;
    }
    return 0;
}

bool IsNewerVersion(QStringView offered, QStringView own)
{
    const auto order = CompareVersions(offered, own);
    return order && *order > 0;
}

} // namespace kw
