#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QString>

#include <optional>

namespace kwillwatch {

// What a page's title proposes for a new profile: its name, and a reading of
// the number in it where it has one ("(3) Inbox" names the profile "Inbox"
// and reads 3). A count in brackets ("(3)", "(1,234)", "(99+)") is taken
// before a bare number, and every one of its kind is left out of the name. The reading
// alerts when the number rises and reads 0 when the number is gone (the
// title of an inbox with nothing unread has none).
struct TitleGuess
{
    QString name;
    std::optional<Reading> reading;
};

TitleGuess GuessFromTitle(const QString &title);

} // namespace kwillwatch
