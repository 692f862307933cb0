#include "notifier/watch/pageanalysis.h"

#include "notifier/profiles/pcrepattern.h"

#include <QList>

#include <array>
#include <cstdint>
#include <string_view>

namespace kwillwatch {

namespace {

// HTML markup in these texts is plain text to be found; "&nbsp;" is six characters.
// The markers are ASCII, so ignoring their case means ignoring ASCII case.
constexpr std::string_view kMarkerEnd = "</span></div>";
constexpr std::array<std::string_view, 2> kMarkerWords = {"flux", "stream"};
constexpr std::string_view kTimePattern = R"((\d\d):(\d\d)</a></span> &nbsp;-&nbsp; <)";
constexpr std::string_view kCountPattern = R"(>(\d+)</span></span></a>)";
constexpr QStringView kSilentCount = u"0";

// Neither pattern backtracks more than a few steps from one start position (the
// compiler makes \d+ possessive before '<'), so this only stops a runaway; a
// match cut short by it counts as no match.
constexpr uint32_t kMatchLimit = 1'000'000;

constexpr unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// `lower` is lower case ASCII; bytes of multi-byte UTF-8 sequences never equal it.
bool EqualsFolded(const char *text, std::string_view lower)
{
    for (size_t i = 0; i < lower.size(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

// Horspool search for a lower-case ASCII needle, ignoring ASCII case: one pass
// over the page however many near misses it holds.
class FoldedSearcher
{
public:
    explicit FoldedSearcher(std::string_view lowerNeedle) : needle(lowerNeedle)
    {
        shift.fill(needle.size());
        for (size_t i = 0; i + 1 < needle.size(); ++i) {
            const auto c = static_cast<unsigned char>(needle[i]);
            shift[c] = needle.size() - 1 - i;
            if (c >= 'a' && c <= 'z')
                shift[c & ~0x20] = needle.size() - 1 - i;
        }
    }

    const char *find(const char *begin, const char *end) const
    {
        const size_t m = needle.size();
        const auto lastNeedle = static_cast<unsigned char>(needle[m - 1]);
        for (const char *pos = begin; static_cast<size_t>(end - pos) >= m;) {
            const auto last = static_cast<unsigned char>(pos[m - 1]);
            if (FoldAscii(last) == lastNeedle && EqualsFolded(pos, needle))
                return pos;
            pos += shift[last];
        }
        return nullptr;
    }

private:
    std::string_view needle;
    std::array<size_t, 256> shift{};
};

// Both markers end alike: find that end, then look at the word before it.
bool ContainsMarker(const QByteArray &utf8)
{
    static const FoldedSearcher searcher(kMarkerEnd);
    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    for (const char *hit = searcher.find(begin, end); hit; hit = searcher.find(hit + 1, end)) {
        for (std::string_view word : kMarkerWords) {
            if (static_cast<size_t>(hit - begin) >= word.size() &&
                EqualsFolded(hit - word.size(), word))
                return true;
        }
    }
    return false;
}

const PcrePattern &TimePattern()
{
    static const PcrePattern pattern(kTimePattern, kMatchLimit);
    return pattern;
}

const PcrePattern &CountPattern()
{
    static const PcrePattern pattern(kCountPattern, kMatchLimit);
    return pattern;
}

} // namespace

PageAnalysis AnalysePage(QStringView source, const QString &lastTime, const QString &lastNotif)
{
    PageAnalysis result;
    result.newLastTime = lastTime;
    result.newLastNotif = lastNotif;

    const QByteArray utf8 = source.toUtf8();
    result.isStreamPage = ContainsMarker(utf8);
    if (!result.isStreamPage)
        return result;

    const QList<QString> time = TimePattern().firstMatch(utf8);
    if (time.size() == 3) {
        result.time = time[1] + QLatin1Char(':') + time[2];
        if (*result.time != lastTime) {
            if (!lastTime.isEmpty())
                result.alert = PageAnalysis::PostChanged;
            result.newLastTime = *result.time;
        }
    }
    if (result.alert != PageAnalysis::None)
        return result;

    const QList<QString> count = CountPattern().firstMatch(utf8);
    if (count.size() == 2) {
        result.count = count[1];
        if (*result.count != lastNotif) {
            if (!lastNotif.isEmpty() && QStringView(*result.count) != kSilentCount)
                result.alert = PageAnalysis::NotificationChanged;
            result.newLastNotif = *result.count;
        }
    }
    return result;
}

} // namespace kwillwatch
