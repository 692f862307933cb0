#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kwillwatch {

// What a pattern found in one subject.
struct PatternMatch
{
    enum Status
    {
        Found,
        NotFound,
        TooCostly, // a limit stopped the search: whether it matches is unknown
        Failed     // any other matching error; `error` says which
    };
    Status status = NotFound;
    QList<QString> groups; // group 0 first; an unset group is a null string
    QString error;
};

// Why a pattern did not compile: PCRE2's message and where, in characters of
// the pattern as given.
struct PatternError
{
    QString message;
    qsizetype offset = 0;

    // What the user reads: "the pattern does not compile: ... at offset ...".
    QString text() const;
};

// A compiled PCRE2 pattern in UTF mode, JIT-compiled where the library can.
// Matching allocates its own match data, so one pattern serves one thread at
// a time (a user pattern's JIT stack is its own).
class PcrePattern
{
public:
    // Bounds of a user's pattern: the steps one start position may take, and
    // the memory for backtracking (heap for the interpreter, stack for JIT).
    static constexpr uint32_t UserMatchLimit = 1'000'000;
    static constexpr uint32_t UserMemoryLimitKiB = 8192;
    // The steps of a user's whole search, all start positions together:
    // the limit above counts each start position afresh, so a pattern that
    // stays just under it at every position of a long page would run for
    // seconds. Ordinary patterns take a few steps per byte.
    static constexpr uint64_t UserSearchSteps = 1'000'000;
    static constexpr uint64_t UserSearchStepsPerByte = 32;

    // One of the program's own patterns, limited in steps only; one that does
    // not compile is a programming error (std::logic_error).
    PcrePattern(std::string_view utf8, uint32_t matchLimit);

    // A user's pattern with the user bounds; nothing when it does not compile.
    // \d, \w and \b know the letters and digits of every script, as the
    // pages people watch are written in them.
    static std::optional<PcrePattern> compile(const QString &pattern, PatternError *error);

    PcrePattern(PcrePattern &&) noexcept;
    PcrePattern &operator=(PcrePattern &&) noexcept;
    ~PcrePattern();

    // The first match in a subject that is valid UTF-8 (as QString::toUtf8
    // makes it; it is not checked again).
    PatternMatch match(const QByteArray &utf8) const;
    // The groups of the first match; empty when none or when a limit was hit.
    QList<QString> firstMatch(const QByteArray &utf8) const;
    // Numbered capture groups, group 0 not counted.
    int captureCount() const;

private:
    struct Parts;
    explicit PcrePattern(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> d;
};

} // namespace kwillwatch
