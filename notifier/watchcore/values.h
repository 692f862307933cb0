#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kwillwatch {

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

} // namespace kwillwatch
