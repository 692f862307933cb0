/*
 * Answers questions about the history file over one read-only connection, opened at the first
 * question and kept after that. Each query method goes through ready(), which clears the last
 * error and opens the file if needed; when that fails the caller gets an empty result and the
 * reason in error(). read() puts together a watch's values, trouble spans and events from several
 * queries inside one transaction. ReaderSource wraps a shared reader in the functions of a
 * HistorySource.
 */
#include "notifier/history/historyreader.h"

#include "notifier/history/historycsv.h"
#include "notifier/history/historydb.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace kwillwatch {

namespace {

QStringList Labels(const QString &json)
{
    QStringList labels;
    // Text that is not a JSON array gives an empty list rather than an error.
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
        labels << v.toString();
    return labels;
}

std::optional<double> Number(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

} // namespace

// Nothing is opened yet, so a reader can be made before the file exists. The connection belongs to
// the thread of the first query, and later calls must come from that same thread.
HistoryReader::HistoryReader(const QString &path) : file(path) {}

HistoryReader::~HistoryReader() = default;

bool HistoryReader::ready()
{
    lastError.clear();
    if (conn && conn->isOpen())
        return true;
    // A read-only connection would not make the file; none is no history.
    if (!QFileInfo::exists(file)) {
        // conn stays empty, so the next call looks again and finds a file the writer has made
        // since.
        lastError = QStringLiteral("no history yet");
        return false;
    }
    conn = std::make_unique<HistoryConnection>(file, HistoryConnection::ReadOnly, BusyMs);
    if (!conn->isOpen()) {
        lastError = conn->db().lastError().text();
        // The error text is taken first, since it lives in the connection. Dropping that lets the
        // next call try afresh.
        conn.reset();
        return false;
    }
    return true;
}

QList<HistoryWatch> HistoryReader::watches()
{
    QList<HistoryWatch> list;
    if (!ready())
        return list;
    QSqlQuery q(conn->db());
    q.setForwardOnly(true);
    // The comparison is 0 for the id 'stream' and 1 for others, which puts that one first. The id
    // at the end settles equal names, so the order does not change between calls.
    if (!q.exec(QStringLiteral("SELECT id, name, labels FROM watches "
                               "ORDER BY id != 'stream', name COLLATE NOCASE, id"))) {
        lastError = q.lastError().text();
        return list;
    }
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString(), Labels(q.value(2).toString())});
    return list;
}

WatchHistory HistoryReader::read(const QString &watchId, const QDateTime &from, const QDateTime &to)
{
    WatchHistory h;
    h.watch.id = watchId;
    h.from = from;
    h.to = to;
    if (!ready())
        return h;
    QSqlDatabase db = conn->db();
    // An open side becomes the end of the number range: nothing lies before the smallest t, so the
    // queries for what held earlier find no rows and the others start at the first row.
    const qint64 lo = from.isValid() ? HistoryTime(from) : std::numeric_limits<qint64>::min();
    const qint64 hi = to.isValid() ? HistoryTime(to) : std::numeric_limits<qint64>::max();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One query object serves all statements below, so a result must be read out before the next
    // exec. A failed statement leaves its part of the history empty and its text in lastError, and
    // the rest is still tried.
    const auto exec = [&](const char *sql, std::initializer_list<QVariant> args) {
        q.prepare(QString::fromLatin1(sql));
        int i = 0;
        for (const QVariant &a : args)
            q.bindValue(i++, a);
        if (q.exec())
            return true;
        lastError = q.lastError().text();
        return false;
    };
    // One read transaction: what the writer commits meanwhile is not half seen.
    db.transaction();
    // Runs on every way out, the early return included. The query is finished first, because a
    // SELECT still under way would keep hold of the snapshot.
    const auto end = qScopeGuard([&] {
        q.finish();
        db.commit();
    });

    // An unknown watch is not an error: the result has just the id and the times asked for, and
    // lastError stays empty.
    if (!exec("SELECT key, name, labels FROM watches WHERE id = ?", {watchId}) || !q.next())
        return h;
    const int k = q.value(0).toInt();
    h.watch.name = q.value(1).toString();
    h.watch.labels = Labels(q.value(2).toString());

    // Separate queries: each is one step down the key's index.
    if (exec("SELECT t FROM checks WHERE watch = ? ORDER BY t LIMIT 1", {k}) && q.next())
        h.firstCheck = HistoryDateTime(q.value(0).toLongLong());
    if (exec("SELECT t FROM checks WHERE watch = ? ORDER BY t DESC LIMIT 1", {k}) && q.next())
        h.lastCheck = HistoryDateTime(q.value(0).toLongLong());

    // Each reading's value when the stretch begins, then its changes.
    if (exec("SELECT max(t), reading, text, number FROM changes WHERE watch = ? AND t < ? "
             "GROUP BY reading",
             {k, lo})) {
        // When a query has max() as its only aggregate, SQLite takes the plain columns from the
        // row holding the maximum, so text and number belong to that latest change.
        while (q.next())
            h.values.append({HistoryDateTime(q.value(0).toLongLong()), q.value(1).toInt(),
                             q.value(2).toString(), Number(q.value(3))});
        // The rows come grouped by reading, while ValueAt searches by time. All of them lie before
        // lo, so the changes appended next keep the whole list in order.
        std::stable_sort(
            h.values.begin(), h.values.end(),
            [](const HistoryValue &a, const HistoryValue &b) { return a.when < b.when; });
    }
    if (exec("SELECT t, reading, text, number FROM changes WHERE watch = ? AND t >= ? AND t <= ? "
             "ORDER BY t",
             {k, lo, hi})) {
        while (q.next())
            h.values.append({HistoryDateTime(q.value(0).toLongLong()), q.value(1).toInt(),
                             q.value(2).toString(), Number(q.value(3))});
    }

    // The outcome in force when the stretch begins, its changes within it,
    // and the first one after it, which ends the last span.
    QList<std::pair<qint64, int>> runs;
    // Without this row, trouble that began before the stretch and never changed within it would go
    // unseen.
    if (exec("SELECT t, outcome FROM runs WHERE watch = ? AND t < ? ORDER BY t DESC LIMIT 1",
             {k, lo}) &&
        q.next())
        runs.append({q.value(0).toLongLong(), q.value(1).toInt()});
    if (exec("SELECT t, outcome FROM runs WHERE watch = ? AND t >= ? AND t <= ? ORDER BY t",
             {k, lo, hi}))
        while (q.next())
            runs.append({q.value(0).toLongLong(), q.value(1).toInt()});
    std::optional<qint64> after;
    if (exec("SELECT t FROM runs WHERE watch = ? AND t > ? ORDER BY t LIMIT 1", {k, hi}) &&
        q.next())
        after = q.value(0).toLongLong();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs[i].second == int(CheckOutcome::Read))
            continue;
        HistorySpan span;
        // Pruning keeps the last run before its cutoff but removes the checks there. A run from 10
        // with checks left only from 50 on thus starts its span at 50, where the known history
        // begins.
        qint64 start = runs[i].first;
        if (h.firstCheck.isValid())
            start = std::max(start, HistoryTime(h.firstCheck));
        span.from = HistoryDateTime(start);
        span.outcome = CheckOutcome(runs[i].second);
        // A run lasts until the next one. For runs at 10 (not Read) and 40 (Read) the span is 10
        // to 40. The last run ends at the first change after the stretch, even though that lies
        // outside it, or else at the last check made.
        if (i + 1 < runs.size())
            span.to = HistoryDateTime(runs[i + 1].first);
        else if (after)
            span.to = HistoryDateTime(*after);
        else
            span.to = h.lastCheck;
        h.troubles.append(span);
    }

    if (exec("SELECT t, kind, reading, text FROM events WHERE watch = ? AND t >= ? AND t <= ? "
             "ORDER BY t",
             {k, lo, hi}))
        while (q.next())
            h.events.append({HistoryDateTime(q.value(0).toLongLong()),
                             HistoryEvent::Kind(q.value(1).toInt()), q.value(2).toInt(),
                             q.value(3).toString()});
    return h;
}

QList<std::pair<QDateTime, CheckOutcome>> HistoryReader::outcomes(const QString &watchId)
{
    QList<std::pair<QDateTime, CheckOutcome>> list;
    if (!ready())
        return list;
    QSqlQuery q(conn->db());
    q.setForwardOnly(true);
    // Without a bound on time this gives the whole history of changes. An unknown id makes the
    // inner SELECT NULL, which equals no watch, so the list is empty.
    q.prepare(QStringLiteral("SELECT t, outcome FROM runs WHERE watch = "
                             "(SELECT key FROM watches WHERE id = ?) ORDER BY t"));
    q.bindValue(0, watchId);
    if (!q.exec()) {
        lastError = q.lastError().text();
        return list;
    }
    while (q.next())
        list.append({HistoryDateTime(q.value(0).toLongLong()), CheckOutcome(q.value(1).toInt())});
    return list;
}

HistoryRecords HistoryReader::records(const QString &watchId, int reading)
{
    HistoryRecords r;
    if (!ready())
        return r;
    QSqlQuery q(conn->db());
    q.setForwardOnly(true);
    // min() and max() pass over NULL, so values without a number do not count. With no numbers at
    // all there is still one row, of two NULLs, and both records stay empty.
    q.prepare(QStringLiteral("SELECT min(number), max(number) FROM changes WHERE watch = "
                             "(SELECT key FROM watches WHERE id = ?) AND reading = ?"));
    q.bindValue(0, watchId);
    q.bindValue(1, reading);
    if (!q.exec() || !q.next()) {
        lastError = q.lastError().text();
        return r;
    }
    r.lowest = Number(q.value(0));
    r.highest = Number(q.value(1));
    return r;
}

HistorySource ReaderSource(const QString &path)
{
    // The three functions share the reader and its connection, which live until the last copy of
    // them is gone.
    auto reader = std::make_shared<HistoryReader>(path);
    HistorySource source;
    source.read = [reader](const QString &id, const QDateTime &from, const QDateTime &to) {
        return reader->read(id, from, to);
    };
    source.watches = [reader] { return reader->watches(); };
    source.exportCsv = [reader](const QString &id, QIODevice *out, QString *error) {
        return ExportCsv(*reader, id, out, error);
    };
    return source;
}

} // namespace kwillwatch
