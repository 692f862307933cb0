#pragma once

#include "notifier/profiles/readings.h"
#include "notifier/profiles/watchprofile.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace kwillwatch {

// The script that reads every text and count reading of a profile in one
// round trip; run it in an isolated world. The selectors go in as a JSON
// literal, never as code. It evaluates to
//   {readings: [{n: <matches>, text: <trimmed text of the first or null>}
//               or {error: <the exception's message>}, ...],
//    passwordField: <whether a password field is shown>}
// with one entry per reading, in order.
QString DomReadScript(const QList<Reading> &domReadings);

// The results of that script for the same readings: a count reading's value
// is the number of matches, a text reading's the capped text of the first
// match. Anything malformed makes every reading an error; passwordField is
// true only when the page said so.
// Whether a value a page script returned is a number (the engine hands
// numbers over as integers or doubles).
bool IsScriptNumber(const QVariant &value);

QList<ReadResult> ParseDomResults(const QVariant &result, const QList<Reading> &domReadings,
                                  bool *passwordField);

} // namespace kwillwatch
