#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QIODevice;

namespace kwillwatch {

class HistoryReader;

// One field as a CSV reader expects it (RFC 4180), in UTF-8: quoted when it
// holds a comma, a quote or a line break, its quotes doubled. Nothing else
// is changed: the text is the value as the page showed it.
QByteArray CsvField(const QString &text);

// A time as ISO 8601 in its own zone, to the millisecond, with the zone's
// offset ("Z" where it is none): 2026-12-18T09:30:00.000+01:00.
QString CsvTime(const QDateTime &time);

// Writes the history of one watch (or of all: empty watchId) to out as CSV
// (UTF-8, CRLF, times in local time): a header row
// "time,watch,name,reading,label,event,text,number", then for each watch,
// by time, a "checks" row wherever the outcome of its checks changed (text
// "read", "cannot read", "signed out" or "crashed"), a "value" row for each
// value a reading took (reading from 1, its label, the text, the number it
// reads as) and an "alert" or "notice" row for each one given. False with
// *error when the history cannot be read or out cannot be written.
bool ExportCsv(HistoryReader &reader, const QString &watchId, QIODevice *out, QString *error);

} // namespace kwillwatch
