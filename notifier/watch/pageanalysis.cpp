#include "notifier/watch/pageanalysis.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QList>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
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

struct CodeFree
{
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataFree
{
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree
{
    void operator()(pcre2_match_context *context) const { pcre2_match_context_free(context); }
};

class Pattern
{
public:
    explicit Pattern(std::string_view text)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_UTF,
                                 &error, &offset, nullptr));
        if (!code) {
            std::array<PCRE2_UCHAR, 256> message{};
            pcre2_get_error_message(error, message.data(), message.size());
            throw std::logic_error(reinterpret_cast<const char *>(message.data()));
        }
        // Without JIT support pcre2_match runs the interpreter on the same code.
        pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
        context.reset(pcre2_match_context_create(nullptr));
        if (!context)
            throw std::bad_alloc();
        pcre2_set_match_limit(context.get(), kMatchLimit);
    }

    // The groups of the first match, group 0 included; empty when none.
    QList<QString> firstMatch(const QByteArray &utf8) const
    {
        std::unique_ptr<pcre2_match_data, MatchDataFree> data(
            pcre2_match_data_create_from_pattern(code.get(), nullptr));
        if (!data)
            throw std::bad_alloc();
        // The subject comes from QString::toUtf8, which never yields invalid
        // UTF-8 (a lone surrogate becomes "?"), so the check would only cost time.
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(utf8.constData()),
                                   utf8.size(), 0, PCRE2_NO_UTF_CHECK, data.get(), context.get());
        QList<QString> groups;
        if (rc <= 0)
            return groups;
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
        for (int i = 0; i < rc; ++i) {
            const PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
            groups.append(start == PCRE2_UNSET
                              ? QString()
                              : QString::fromUtf8(utf8.constData() + start,
                                                  static_cast<qsizetype>(end - start)));
        }
        return groups;
    }

private:
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_context, MatchContextFree> context;
};

const Pattern &TimePattern()
{
    static const Pattern pattern(kTimePattern);
    return pattern;
}

const Pattern &CountPattern()
{
    static const Pattern pattern(kCountPattern);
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
