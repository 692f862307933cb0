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

// Whether a value is one whole number, as a badge or a count shows it: "3",
// "(3)", "99+", "1,234 unread"; not a time, a date or a price, whose other
// digits ReadNumber leaves out.
bool IsOneNumber(QStringView value);

// The first number in a value with its decimals, for the conditions that
// compare amounts ("below 40" on a price): read as ReadNumber reads it, then
// "." or "," followed by digits that are not a group of three gives the
// fraction ("38.50", "38,5 €", "1,234.56"), and a minus sign just before the
// digits, not after a letter or a digit, makes it negative ("-3 °C", but not
// "item-3"). Nothing when there is no digit or the number does not fit.
std::optional<double> ReadAmount(QStringView value);

} // namespace kwillwatch
