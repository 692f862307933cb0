#pragma once

#include "notifier/history/historysource.h"

#include <QDateTime>
#include <QList>
#include <QMap>

#include <algorithm>
#include <memory>

// Histories kept in memory, read the way the store reads them: what falls
// in the stretch, and before it each reading's last value.
class InMemoryHistory
{
public:
    struct Read
    {
        QString id;
        QDateTime from, to;
    };

    QMap<QString, kwillwatch::WatchHistory> all;
    QList<Read> reads;

    kwillwatch::WatchHistory read(const QString &id, const QDateTime &from, const QDateTime &to)
    {
        using namespace kwillwatch;
        reads.append({id, from, to});
        const WatchHistory &whole = all.value(id);
        WatchHistory h;
        h.watch = whole.watch;
        h.from = from;
        h.to = to;
        h.firstCheck = whole.firstCheck;
        h.lastCheck = whole.lastCheck;
        for (int r = 0; r < whole.watch.labels.size(); ++r) {
            const HistoryValue *before = nullptr;
            for (const HistoryValue &v : whole.values)
                if (v.reading == r && v.when < from)
                    before = &v;
            if (before)
                h.values.append(*before);
        }
        for (const HistoryValue &v : whole.values)
            if (v.when >= from && v.when <= to)
                h.values.append(v);
        std::stable_sort(
            h.values.begin(), h.values.end(),
            [](const HistoryValue &a, const HistoryValue &b) { return a.when < b.when; });
        for (const HistorySpan &s : whole.troubles)
            if (s.to >= from && s.from <= to)
                h.troubles.append(s);
        for (const HistoryEvent &e : whole.events)
            if (e.when >= from && e.when <= to)
                h.events.append(e);
        return h;
    }

    kwillwatch::HistorySource source()
    {
        return {[this](const QString &id, const QDateTime &from, const QDateTime &to) {
                    return read(id, from, to);
                },
                [this] {
                    QList<kwillwatch::HistoryWatch> list;
                    for (const kwillwatch::WatchHistory &h : std::as_const(all))
                        list.append(h.watch);
                    return list;
                },
                {}};
    }
};

inline kwillwatch::HistoryValue numberAt(const QDateTime &when, int reading, double n)
{
    return {when, reading, QString::number(n), n};
}

inline kwillwatch::HistoryValue textAt(const QDateTime &when, int reading, const QString &text)
{
    return {when, reading, text, std::nullopt};
}

// A week and more of a mail page: the unread count and the last subject,
// two alerts on the count and one on the subject, the page once unreadable
// and the session once ended.
struct MailWeek
{
    QDateTime now = QDateTime::currentDateTime();
    QDateTime ago(double hours) const { return now.addSecs(qint64(-hours * 3600)); }

    kwillwatch::WatchHistory history() const
    {
        using namespace kwillwatch;
        WatchHistory h;
        h.watch = {QStringLiteral("p-mail"),
                   QStringLiteral("Courrier"),
                   {QStringLiteral("Unread"), QStringLiteral("Subject")}};
        h.values = {
            numberAt(ago(9 * 24), 0, 3), textAt(ago(9 * 24), 1, QStringLiteral("Hello from Anna")),
            numberAt(ago(6 * 24), 0, 5), textAt(ago(5 * 24), 1, QStringLiteral("Hello from Bob")),
            numberAt(ago(3 * 24), 0, 2), numberAt(ago(20), 0, 7),
            numberAt(ago(2), 0, 4),      textAt(ago(1), 1, QStringLiteral("Goodbye from Bob"))};
        h.events = {{ago(6 * 24), HistoryEvent::Alert, 0, QStringLiteral("Unread: 3 → 5")},
                    {ago(20), HistoryEvent::Alert, 0, QStringLiteral("Unread: 2 → 7")},
                    {ago(1), HistoryEvent::Alert, 1, QStringLiteral("Subject: Goodbye from Bob")},
                    {ago(4 * 24 - 1), HistoryEvent::Notice, -1,
                     QStringLiteral("The page cannot be read.")}};
        h.troubles = {{ago(4 * 24), ago(4 * 24 - 2), CheckOutcome::CannotRead},
                      {ago(30), ago(28), CheckOutcome::SignedOut}};
        h.firstCheck = ago(9 * 24);
        h.lastCheck = ago(1.0 / 6);
        return h;
    }

    // A second watch, for the export of every watch.
    kwillwatch::WatchHistory stream() const
    {
        using namespace kwillwatch;
        WatchHistory h;
        h.watch = {QString(StreamHistoryId), QString(), {QStringLiteral("Notifications")}};
        h.values = {numberAt(ago(50), 0, 1), numberAt(ago(10), 0, 2)};
        h.firstCheck = ago(50);
        h.lastCheck = ago(0.1);
        return h;
    }
};
