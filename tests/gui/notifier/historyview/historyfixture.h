#pragma once

#include "notifier/history/historyreader.h"
#include "notifier/history/historysource.h"
#include "notifier/history/historystore.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <map>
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

// Histories written to a store file of their own through the store, as the
// watches write them: the export reads them back with the program's reader.
class StoredHistory
{
public:
    explicit StoredHistory(const QList<kwillwatch::WatchHistory> &histories)
    {
        using namespace kwillwatch;
        HistoryStore store(path());
        store.setRetentionDays(0);
        store.open();
        for (const WatchHistory &h : histories) {
            store.recordWatch(h.watch);
            // The checks by time: the values that changed at each, the
            // stretches the page was not read, a read check to end each.
            std::map<qint64, std::pair<CheckOutcome, QList<std::optional<QString>>>> checks;
            const auto at = [&](const QDateTime &when) -> auto &
            {
                auto &check = checks[when.toMSecsSinceEpoch()];
                check.second.resize(h.watch.labels.size());
                return check;
            };
            for (const HistoryValue &v : h.values)
                at(v.when).second[v.reading] = v.text;
            for (const HistorySpan &s : h.troubles) {
                at(s.from).first = s.outcome;
                at(s.to).first = CheckOutcome::Read;
            }
            for (const auto &[ms, check] : checks)
                store.recordCheck(h.watch.id, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()),
                                  check.first, check.second);
            for (const HistoryEvent &e : h.events)
                store.recordEvent(h.watch.id, e);
        }
    }

    QString path() const { return dir.filePath(QStringLiteral("history.sqlite")); }
    // The program's source on the file.
    kwillwatch::HistorySource source() const { return kwillwatch::ReaderSource(path()); }

private:
    QTemporaryDir dir;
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
