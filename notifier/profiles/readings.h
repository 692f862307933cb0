#pragma once

#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/watchprofile.h"
#include "notifier/watchcore/values.h"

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
