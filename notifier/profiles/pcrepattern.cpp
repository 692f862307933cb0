/*
 * Compiles PCRE2 patterns once and matches them under limits. The public constructor sets a match
 * limit alone and throws when compilation fails; compile() adds callouts, a heap limit and a
 * bounded JIT stack, and reports a fault as a PatternError. Both fill a Parts, which match() uses:
 * it runs pcre2_match and turns the return code into a PatternMatch. For a budgeted pattern
 * match() also changes the shared match context, although it is const, so two threads must not
 * match with one such object at once.
 */
#include "notifier/profiles/pcrepattern.h"

#include "locale/gettext.h"

// Must come before pcre2.h is included: it makes the unsuffixed names, such as pcre2_match, stand
// for the 8-bit library's functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <new>
#include <stdexcept>

namespace kwillwatch {

namespace {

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
struct JitStackFree
{
    void operator()(pcre2_jit_stack *stack) const { pcre2_jit_stack_free(stack); }
};

QString ErrorMessage(int error)
{
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error, message.data(), message.size());
    return QString::fromUtf8(reinterpret_cast<const char *>(message.data()));
}

// A user's search counts its steps (a callout before each item of the
// pattern) and stops when its budget is spent.
struct SearchBudget
{
    uint64_t left = 0;
};

// Returning 0 lets the search go on; a negative code ends it and becomes pcre2_match's result.
// PCRE2_ERROR_MATCHLIMIT makes match() report a spent budget as TooCostly, like the library's own
// limits. With left at 2, two callouts pass and the third stops the search.
int SpendStep(pcre2_callout_block *, void *data)
{
    auto *budget = static_cast<SearchBudget *>(data);
    if (budget->left == 0)
        return PCRE2_ERROR_MATCHLIMIT;
    --budget->left;
    return 0;
}

} // namespace

struct PcrePattern::Parts
{
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_context, MatchContextFree> context;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jitStack;
    // Set by compile(), whose patterns carry the automatic callouts that SpendStep counts.
    bool budgeted = false;
};

PcrePattern::PcrePattern(std::unique_ptr<Parts> parts) : d(std::move(parts)) {}

PcrePattern::PcrePattern(std::string_view utf8, uint32_t matchLimit) : d(std::make_unique<Parts>())
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    d->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(), PCRE2_UTF,
                                &error, &offset, nullptr));
    if (!d->code)
        throw std::logic_error(ErrorMessage(error).toStdString());
    // Without JIT support pcre2_match runs the interpreter on the same code.
    pcre2_jit_compile(d->code.get(), PCRE2_JIT_COMPLETE);
    d->context.reset(pcre2_match_context_create(nullptr));
    if (!d->context)
        throw std::bad_alloc();
    pcre2_set_match_limit(d->context.get(), matchLimit);
}

QString PatternError::text() const
{
    return _(QStringLiteral("the pattern does not compile: %1 at offset %2"))
        .arg(message, QString::number(offset));
}

std::optional<PcrePattern> PcrePattern::compile(const QString &pattern, PatternError *error)
{
    const QByteArray utf8 = pattern.toUtf8();
    auto parts = std::make_unique<Parts>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    parts->code.reset(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(utf8.constData()), static_cast<PCRE2_SIZE>(utf8.size()),
        PCRE2_UTF | PCRE2_UCP | PCRE2_AUTO_CALLOUT, &code, &offset, nullptr));
    if (!parts->code) {
        if (error) {
            error->message = ErrorMessage(code);
            // PCRE2 counts bytes of UTF-8; the editor counts characters.
            const auto bytes = static_cast<qsizetype>(qMin<PCRE2_SIZE>(offset, utf8.size()));
            // Decodes the bytes before the fault and counts the UTF-16 units they make: for the
            // pattern "é(" an offset of 3 bytes becomes 2.
            error->offset = QString::fromUtf8(utf8.constData(), bytes).size();
        }
        return std::nullopt;
    }
    parts->context.reset(pcre2_match_context_create(nullptr));
    if (!parts->context)
        throw std::bad_alloc();
    pcre2_set_match_limit(parts->context.get(), UserMatchLimit);
    pcre2_set_heap_limit(parts->context.get(), UserMemoryLimitKiB);
    parts->budgeted = true;
    if (pcre2_jit_compile(parts->code.get(), PCRE2_JIT_COMPLETE) == 0) {
        // JIT ignores the heap limit; its own stack is bounded alike.
        parts->jitStack.reset(
            pcre2_jit_stack_create(32 * 1024, UserMemoryLimitKiB * size_t{1024}, nullptr));
        if (!parts->jitStack)
            throw std::bad_alloc();
        // With a null callback PCRE2 takes the last argument as the stack itself. The context does
        // not own it, so Parts keeps both alive together.
        pcre2_jit_stack_assign(parts->context.get(), nullptr, parts->jitStack.get());
    }
    return PcrePattern(std::move(parts));
}

// Defaulted here and not in the header, because deleting a Parts needs its full definition.
PcrePattern::PcrePattern(PcrePattern &&) noexcept = default;
PcrePattern &PcrePattern::operator=(PcrePattern &&) noexcept = default;
PcrePattern::~PcrePattern() = default;

PatternMatch PcrePattern::match(const QByteArray &utf8) const
{
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(d->code.get(), nullptr));
    if (!data)
        throw std::bad_alloc();
    SearchBudget budget{UserSearchSteps + UserSearchStepsPerByte * uint64_t(utf8.size())};
    // The budget is a local of this call, so the callout is set for each search and removed after
    // it; otherwise the context would keep a pointer to a dead variable.
    if (d->budgeted)
        pcre2_set_callout(d->context.get(), SpendStep, &budget);
    const int rc = pcre2_match(d->code.get(), reinterpret_cast<PCRE2_SPTR>(utf8.constData()),
                               static_cast<PCRE2_SIZE>(utf8.size()), 0, PCRE2_NO_UTF_CHECK,
                               data.get(), d->context.get());
    if (d->budgeted)
        pcre2_set_callout(d->context.get(), nullptr, nullptr);
    PatternMatch result;
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return result;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        result.status = PatternMatch::TooCostly;
        return result;
    default:
        break;
    }
    if (rc <= 0) {
        result.status = PatternMatch::Failed;
        result.error = ErrorMessage(rc);
        return result;
    }
    result.status = PatternMatch::Found;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
    // rc is one more than the highest group that was set, so the list can be shorter than
    // captureCount() + 1: (a)|(b) on "a" gives rc 2, groups 0 and 1, and no entry for group 2.
    result.groups.reserve(rc);
    for (int i = 0; i < rc; ++i) {
        const PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
        result.groups.append(
            start == PCRE2_UNSET
                ? QString()
                : QString::fromUtf8(utf8.constData() + start, static_cast<qsizetype>(end - start)));
    }
    return result;
}

QList<QString> PcrePattern::firstMatch(const QByteArray &utf8) const
{
    return match(utf8).groups;
}

int PcrePattern::captureCount() const
{
    uint32_t count = 0;
    pcre2_pattern_info(d->code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    return static_cast<int>(count);
}

} // namespace kwillwatch
