#pragma once

#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/watchprofile.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace kwillwatch {

// What one reading found in one check.
struct ReadResult
{
    enum Status
    {
        Value,     // found: `value` holds it (capped)
        NoValue,   // looked for and not found
        TooCostly, // the pattern hit a limit: whether it matches is unknown
        Error      // the reading cannot work: `error` says why
    };
    Status status = NoValue;
    QString value;
    int matches = 0; // elements matched (text, count); 1 when a pattern matched
    QString error;

    bool operator==(const ReadResult &) const = default;
};

// The longest value kept, in characters.
constexpr int MaxValueLength = 200;

// A value fit for a log line or a notification: whitespace runs made one
// space, control characters (bidirectional ones too) and broken surrogates
// dropped, trimmed, and cut at max characters.
QString CapValue(const QString &text, int max = MaxValueLength);

// The first whole number in a value, read as a person would: "1,234",
// "1 234", "1.234" give 1234 (a separator counts when three digits follow),
// "99+" gives 99, "(3)" gives 3. Nothing when there is no digit or the number
// does not fit.
std::optional<qint64> ReadNumber(QStringView value);

// The highest group a value template names ("\1".."\9", "\0"); -1 for none.
int HighestTemplateGroup(const QString &valueTemplate);

// The pattern readings of one profile, compiled once when it is loaded.
class PatternReadings
{
public:
    explicit PatternReadings(const QList<Reading> &readings);

    // Reading `index` (a title or source reading) on its subject.
    ReadResult read(qsizetype index, QStringView subject) const;

private:
    struct Compiled
    {
        std::optional<PcrePattern> pattern;
        QString error; // set when the pattern does not compile
        QString valueTemplate;
    };
    std::vector<std::optional<Compiled>> compiled; // one per reading; none for DOM readings
};

} // namespace kwillwatch
