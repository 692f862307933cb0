#pragma once

#include <QString>

class QTime;

namespace kwillwatch {

// The user's long time format without its time zone, the zone's brackets
// and the separators before it.
QString TimeFormatWithoutZone(const QString &format);

// The time of day in the user's long format, without a time zone.
QString LongTimeText(const QTime &time);

} // namespace kwillwatch
