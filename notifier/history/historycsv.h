#pragma once

#include "notifier/history/historydata.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kwillwatch {

// One field as a CSV reader expects it: quoted when it holds a comma, a
// quote or a line break, its quotes doubled.
QString CsvField(const QString &text);

// A time as ISO 8601 in its own zone with the zone's offset, to the second:
// 2026-12-18T09:30:00+01:00.
QString CsvTime(const QDateTime &time);

// The histories as one CSV file (UTF-8, CRLF, times in local time): a
// header row, then one row
// for each value, alert, notice and stretch the page was not read, by time
// within each watch. Columns: time, watch, reading, kind ("value", "alert",
// "notice", "cannot-read", "signed-out", "crashed"), text, number, until
// (where a stretch ended).
QByteArray HistoryCsv(const QList<WatchHistory> &histories);

} // namespace kwillwatch
