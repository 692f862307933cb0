/*
 * Turns the stored history of one or all watches into CSV bytes on a device. For each watch,
 * outcomes, values and events from the reader become rows of one common shape, which are sorted by
 * time, encoded field by field and written before the next watch is read. Only one watch's text is
 * held at a time, so a failed write can leave earlier watches already in the output.
 */
#include "notifier/history/historycsv.h"

#include "notifier/history/historyreader.h"

#include <QIODevice>

#include <algorithm>
#include <optional>

namespace kwillwatch {

namespace {

QString OutcomeWord(CheckOutcome outcome)
{
    switch (outcome) {
    case CheckOutcome::Read:
        return QStringLiteral("read");
    case CheckOutcome::CannotRead:
        return QStringLiteral("cannot read");
    case CheckOutcome::SignedOut:
        return QStringLiteral("signed out");
    case CheckOutcome::Crashed:
        return QStringLiteral("crashed");
    }
    return {};
}

struct CsvRow
{
    QDateTime when;
    int order; // outcome, value, event at the same time
    // Counted from 0, with -1 for a row that belongs to no reading.
    int reading;
    QString event;
    QString text;
    std::optional<double> number;
};

} // namespace

QByteArray CsvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Searching bytes is sound because UTF-8 never uses these ASCII values inside a longer
    // character. For example, a "b" becomes "a ""b""" with the outer quotes added last, so they
    // are not doubled.
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') &&
        !bytes.contains('\n'))
        return bytes;
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

QString CsvTime(const QDateTime &time)
{
    // A local time would be written without its offset: fixed first.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Both out and error must be non-null, and *error is set only on failure. An id that matches no
// watch still gives the header and true.
bool ExportCsv(HistoryReader &reader, const QString &watchId, QIODevice *out, QString *error)
{
    QList<HistoryWatch> watches = reader.watches();
    if (!reader.error().isEmpty()) {
        *error = reader.error();
        return false;
    }
    if (!watchId.isEmpty())
        watches.removeIf([&](const HistoryWatch &w) { return w.id != watchId; });
    QByteArray text = "time,watch,name,reading,label,event,text,number\r\n";
    for (const HistoryWatch &w : std::as_const(watches)) {
        const WatchHistory h = reader.read(w.id);
        QList<CsvRow> rows;
        for (const auto &[when, outcome] : reader.outcomes(w.id))
            rows.append({when, 0, -1, QStringLiteral("checks"), OutcomeWord(outcome), {}});
        for (const HistoryValue &v : h.values)
            rows.append({v.when, 1, v.reading, QStringLiteral("value"), v.text, v.number});
        for (const HistoryEvent &e : h.events)
            rows.append(
                {e.when,
                 2,
                 e.reading,
                 e.kind == HistoryEvent::Alert ? QStringLiteral("alert") : QStringLiteral("notice"),
                 e.text,
                 {}});
        // At equal times the outcome precedes the value and the value precedes the event; the
        // stable sort keeps the reader's order among rows of one kind.
        std::stable_sort(rows.begin(), rows.end(), [](const CsvRow &a, const CsvRow &b) {
            return std::pair(a.when, a.order) < std::pair(b.when, b.order);
        });
        for (const CsvRow &r : std::as_const(rows)) {
            const bool named = r.reading >= 0;
            // Reading 0 is written as 1, and a reading without a stored label gets an empty field.
            text += CsvField(CsvTime(r.when.toLocalTime())) + ',' + CsvField(w.id) + ',' +
                    CsvField(w.name) + ',' +
                    (named ? QByteArray::number(r.reading + 1) : QByteArray()) + ',' +
                    CsvField(named ? w.labels.value(r.reading) : QString()) + ',' +
                    CsvField(r.event) + ',' + CsvField(r.text) + ',' +
                    (r.number ? QByteArray::number(*r.number, 'g', 15) : QByteArray()) + "\r\n";
        }
        if (out->write(text) != text.size()) {
            *error = out->errorString();
            return false;
        }
        text.clear();
    }
    // Reached with text only when no watch was written, so the header still goes out.
    if (!text.isEmpty() && out->write(text) != text.size()) {
        *error = out->errorString();
        return false;
    }
    return true;
}

} // namespace kwillwatch
