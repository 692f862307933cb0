#pragma once

#include "notifier/watchcore/watchcore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kwillwatch {

enum class ReadingKind
{
    Title, // PCRE2 pattern on the page title
    Text,  // CSS selector: trimmed text of the first element that matches
    Count, // CSS selector: how many elements match
    Source // PCRE2 pattern on the page source
};

// What a reading's value is when the page is read and the reading finds
// nothing there (a badge removed at zero, a title without its number).
enum class AbsentValue
{
    Nothing, // no value: the reading keeps its last one
    Zero,    // "0"
    None     // "none"
};

// One value a profile reads from its page.
struct Reading
{
    QString label;
    ReadingKind kind = ReadingKind::Title;
    QString expression; // the pattern or the selector
    // Title and source: the value made from the match, "\1".."\9" for groups,
    // "\0" for the whole match, "\\" for a backslash. Empty: group 1 when the
    // pattern has groups, else the whole match.
    QString valueTemplate;
    AlertRule alert = AlertRule::Changes;
    QStringList quiet; // values that never alert
    AbsentValue absent = AbsentValue::Nothing;
    double limit = 0; // "above" and "below"
    QString text;     // "contains"

    // The value a read page gives when the reading finds nothing there.
    std::optional<QString> absentValue() const;
    ReadingRule rule() const { return {label, alert, quiet, limit, text}; }
    bool isPattern() const { return kind == ReadingKind::Title || kind == ReadingKind::Source; }
    bool operator==(const Reading &) const = default;
};

// A page the user watches and what to read on it.
struct WatchProfile
{
    static constexpr int MinInterval = 1, MaxInterval = 120, DefaultInterval = 15; // minutes
    static constexpr int MinWait = 0, MaxWait = 60, DefaultWait = 10;              // seconds
    static constexpr int MinReadings = 1, MaxReadings = 4;
    static constexpr qsizetype MaxExpressionLength = 4096; // also a template
    static constexpr qsizetype MaxNameLength = 200;
    static constexpr qsizetype MaxLabelLength = 100;
    static constexpr qsizetype MaxAddressLength = 2048; // also a page or sign-in prefix
    static constexpr qsizetype MaxQuietLength = 200;    // a value is cut to as much
    static constexpr qsizetype MaxIdLength = 64;

    QString name; // unique; shown in alerts
    // The profile's identity, kept across a rename so that what is kept about
    // it (its history) follows it. Empty: not given yet (a file written by
    // another tool); the store gives one.
    QString id;
    QString address;
    QStringList pages; // address prefixes of the profile's page; empty: the address
    QString signIn;    // address prefix of the site's sign-in pages; empty: none
    // A selector of an element always on the watched page: with it, a page
    // that shows it is read even when no reading finds anything there.
    QString anchor;
    int interval = DefaultInterval;
    int wait = DefaultWait;
    bool enabled = true;
    QList<Reading> readings;

    QStringList ownPages() const { return pages.isEmpty() ? QStringList{address} : pages; }
    bool isOwnPage(const QString &url) const;
    bool isSignInPage(const QString &url) const;
    QList<ReadingRule> rules() const;

    bool operator==(const WatchProfile &) const = default;
};

// Whether url lies under an address prefix. Both are compared as the browser
// writes addresses (scheme and host in lower case, non-ASCII encoded), then
// as text, and the prefix must end at a boundary: either it ends in one of
// "/?#&=" itself, or the address goes on there with "/", "?" or "#" or ends.
// So "https://a.org" covers "https://a.org/inbox" but neither
// "https://a.org.evil.net/" nor "https://a.org@evil.net/", and
// "https://a.org/inbox" covers "https://a.org/inbox?all" but not
// "https://a.org/inboxes".
bool IsUnderPrefix(const QString &url, const QString &prefix);

// Whether text is an absolute http or https address with a host.
bool IsWebAddress(const QString &text);

} // namespace kwillwatch
