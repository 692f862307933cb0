#include "notifier/history/historycsv.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kwillwatch {

namespace {

struct Row
{
    QDateTime when;
    QString reading;
    QString kind;
    QString text;
    QString number;
    QString until;
};

QString outcomeKind(CheckOutcome outcome)
{
    switch (outcome) {
    case CheckOutcome::Read:
        break;
    case CheckOutcome::CannotRead:
        return QStringLiteral("cannot-read");
    case CheckOutcome::SignedOut:
        return QStringLiteral("signed-out");
    case CheckOutcome::Crashed:
        return QStringLiteral("crashed");
    }
    return QStringLiteral("read");
}

QString numberText(const std::optional<double> &number)
{
    if (!number || !std::isfinite(*number))
        return {};
    // The C locale: a spreadsheet in any language reads a point as a decimal
    // point in CSV, and the value round-trips.
    return QLocale::c().toString(*number, 'g', 15);
}

} // namespace

QString CsvField(const QString &text)
{
    static const QString Needs = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return Needs.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString CsvTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray HistoryCsv(const QList<WatchHistory> &histories)
{
    const QLatin1StringView crlf("\r\n");
    QString out = QStringLiteral("time,watch,reading,kind,text,number,until") + crlf;
    for (const WatchHistory &history : histories) {
        const QString watch = history.watch.name.isEmpty() ? history.watch.id : history.watch.name;
        const auto label = [&history](int reading) { return history.watch.labels.value(reading); };
        QList<Row> rows;
        rows.reserve(history.values.size() + history.troubles.size() + history.events.size());
        for (const HistoryValue &v : history.values)
            rows.append({v.when,
                         label(v.reading),
                         QStringLiteral("value"),
                         v.text,
                         numberText(v.number),
                         {}});
        for (const HistorySpan &s : history.troubles)
            rows.append({s.from, {}, outcomeKind(s.outcome), {}, {}, CsvTime(s.to.toLocalTime())});
        for (const HistoryEvent &e : history.events)
            rows.append(
                {e.when,
                 label(e.reading),
                 e.kind == HistoryEvent::Alert ? QStringLiteral("alert") : QStringLiteral("notice"),
                 e.text,
                 {},
                 {}});
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row &a, const Row &b) { return a.when < b.when; });
        for (const Row &r : rows) {
            out += CsvTime(r.when.toLocalTime()) + u',' + CsvField(watch) + u',' +
                   CsvField(r.reading) + u',' + r.kind + u',' + CsvField(r.text) + u',' + r.number +
                   u',' + r.until + crlf;
        }
    }
    return out.toUtf8();
}

} // namespace kwillwatch
