/*
 * Keeps the history in an SQLite file from a thread of its own, so that recording never waits for
 * the disk. HistoryStore turns each call into an op and puts it in HistoryWriter's queue; the
 * writer takes the whole queue at once and applies it in order in a single transaction. Results
 * come back as committed() or fault(), posted to the store. A damaged file is renamed and a new
 * one started; a batch that fails otherwise is dropped, and the watching goes on. Apart from
 * enqueue() and the atomic retentionDays, the writer's methods run on the writing thread.
 */
#include "notifier/history/historystore.h"

#include "locale/gettext.h"
#include "notifier/history/historydb.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <utility>
#include <variant>
#include <vector>

namespace kwillwatch {

namespace {

// Another program writing the file (a user's sqlite3) holds the writer back
// no longer than this; the batch is then dropped like any failed write.
constexpr int WriteBusyMs = 2000;

// The ops carry copies of all they need, since the caller has moved on by the time they are
// applied. std::visit in write() picks the apply() for each type, so a new op needs an overload of
// its own.
struct WatchOp
{
    HistoryWatch watch;
};
struct CheckOp
{
    QString watch;
    qint64 t;
    int outcome;
    // The index is the reading's number. An empty optional means that there is nothing to record
    // for that reading in this check, unlike an empty text, which is a value.
    QList<std::optional<QString>> values;
};
struct EventOp
{
    QString watch;
    qint64 t;
    int kind;
    int reading;
    QString text;
};
struct ForgetOp
{
    QString watch;
};
struct PruneOp
{
};
using Op = std::variant<WatchOp, CheckOp, EventOp, ForgetOp, PruneOp>;

// Text as the file keeps it: a null string would be SQL's NULL.
QVariant Text(const QString &text)
{
    // The text columns are NOT NULL, so a null string bound as it is would fail the statement and
    // with it the whole batch.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Thrown inside a batch: the transaction is rolled back.
struct Failed
{
    // Carried out to write(), where failed() decides from its code whether the file is damaged.
    QSqlError error;
};

} // namespace

// The writing thread's half: its own connection, the queue it drains and
// what it remembers of the file (watch keys, last outcomes and values) to
// write only what is new.
class HistoryWriter : public QObject
{
public:
    // Made without a parent, because moveToThread refuses an object that has one.
    HistoryWriter(const QString &path, HistoryStore *store) : file(path), store(store) {}

    void enqueue(Op op)
    {
        QMutexLocker lock(&mutex);
        pending.push_back(std::move(op));
        // One wake-up serves all that gathers before it runs: three records in quick succession
        // post a single drain() and share one transaction.
        if (!wakePosted) {
            wakePosted = true;
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
        }
    }

    void start()
    {
        ensureOpen();
        // A second open() must not start a second timer.
        if (!daily) {
            // Made here and not in the constructor, because a timer has to be started and deleted
            // on the thread it belongs to.
            daily = new QTimer(this);
            daily->setInterval(HistoryStore::PruneIntervalMs);
            connect(daily, &QTimer::timeout, this, [this] {
                // A place that could not hold the file may do so now.
                if (!conn)
                    openTried = false;
                // The op also makes write() call ensureOpen(), which is how a failed open gets its
                // next try.
                enqueue(PruneOp{});
            });
            daily->start();
        }
        // Goes through the queue like any op, so it runs in a transaction and after the records
        // that came before it.
        enqueue(PruneOp{});
    }

    void drain()
    {
        std::vector<Op> batch;
        {
            // The swap and the flag change under one lock: an op added afterwards finds wakePosted
            // false and posts a new wake-up, so none is left lying in the queue. Writing happens
            // outside the lock, so recording does not wait for it.
            QMutexLocker lock(&mutex);
            batch.swap(pending);
            wakePosted = false;
        }
        // The queue may be empty here, when flush() has already written what the wake-up was
        // posted for.
        if (!batch.empty())
            write(batch);
    }

    void close()
    {
        delete daily;
        daily = nullptr;
        closeFile();
    }

    void setMaxPages(qint64 pages)
    {
        // Remembered as well as applied: SQLite keeps this limit per connection, so tryOpen has to
        // set it again for each new one.
        maxPages = pages;
        if (conn)
            QSqlQuery(conn->db()).exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    }

    // Set from the store's thread while the writing thread reads it, hence atomic; the next prune
    // uses it.
    std::atomic<int> retentionDays{HistoryStore::DefaultRetentionDays};

private:
    struct Statements
    {
        // Each query is tied to its connection here and prepared once in prepare(), so that a
        // check does not have its SQL parsed again.
        explicit Statements(const QSqlDatabase &db)
            : findKey(db), addWatch(db), nameWatch(db), check(db), run(db), change(db), event(db)
        {
        }
        QSqlQuery findKey, addWatch, nameWatch, check, run, change, event;
    };

    void tellFault(HistoryFault kind, const QString &text)
    {
        // Queued with the store as its context, so the signal is emitted on the store's thread,
        // and Qt drops it if the store is gone by then.
        QMetaObject::invokeMethod(
            store, [s = store, kind, text] { emit s->fault(kind, text); }, Qt::QueuedConnection);
    }

    void ensureOpen()
    {
        // After a failed try openTried stays set, and batches are dropped without trying the disk
        // each time, until the daily timer clears it.
        if (!conn && !openTried)
            openFile();
    }

    void openFile()
    {
        openTried = true;
        QString error;
        int code = 0;
        // A file that is no database is set aside before SQLite looks at it:
        // closing it would let SQLite drop the log beside it.
        if (!looksLikeDatabase()) {
            // SQLite has not been asked, so its code for a file that is no database is filled in
            // by hand for IsDamage below.
            code = 26;
            error = QStringLiteral("file is not a database");
        } else if (tryOpen(&error, &code)) {
            return;
        }
        // Only damage moves the file. One that is locked, not permitted or written by a newer
        // version stays where it is and leads to the CannotKeep message.
        if (IsDamage(code) && QFileInfo::exists(file)) {
            const QString aside = moveAside();
            // The old file is out of the way now, so this creates an empty one. If the move
            // failed, aside is empty and the damaged file is left alone.
            if (!aside.isEmpty() && tryOpen(&error, &code)) {
                tellFault(HistoryFault::SetAside,
                          _(QStringLiteral("The history was damaged: it has been set aside as "
                                           "%1 and a new one started."))
                              .arg(aside));
                return;
            }
        }
        // exchange returns the old value: the first failure goes on to the message, and later
        // ones, such as the daily retries, stay silent.
        if (std::exchange(cannotKeepTold, true))
            return;
        tellFault(
            HistoryFault::CannotKeep,
            _(QStringLiteral("Kwillwatch cannot keep the history in %1: %2")).arg(file, error));
    }

    bool looksLikeDatabase() const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return true; // none yet, or unreadable: SQLite tells which
        const QByteArray head = f.read(16);
        // An SQLite file starts with these 15 characters and a zero byte, so the length is given
        // to count that byte. An empty file passes, since SQLite takes it for a new database; one
        // of 1 to 15 bytes does not.
        return head.isEmpty() || head == QByteArrayView("SQLite format 3\0", 16);
    }

    bool tryOpen(QString *error, int *code)
    {
        // Drops the previous connection with its statements and caches, which say nothing about
        // the file opened next.
        closeFile();
        conn = std::make_unique<HistoryConnection>(file, HistoryConnection::ReadWrite, WriteBusyMs);
        {
            // In a block of its own so that the handle and the query on it are gone before
            // closeFile() below removes the connection.
            QSqlDatabase db = conn->db();
            // Returns false so that one assignment both records the error and clears ok, which
            // makes the remaining steps pass by.
            const auto fail = [&](const QSqlError &e) {
                *error = e.text();
                *code = SqliteCode(e);
                return false;
            };
            bool ok = db.isOpen();
            if (!ok)
                fail(db.lastError());
            QSqlQuery q(db);
            // WAL: readers (the window, a user's sqlite3) never wait for the
            // writer nor it for them; NORMAL keeps every commit through a
            // crash of the program.
            if (ok && (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()))
                ok = fail(q.lastError());
            if (ok && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive)) {
                *error = QStringLiteral("no write-ahead log (%1)").arg(q.value(0).toString());
                ok = false;
            }
            if (ok && !q.exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
                ok = fail(q.lastError());
            if (ok && (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()))
                ok = fail(q.lastError());
            // quick_check runs without an error even on a damaged file and reports the trouble as
            // rows. The code for corruption is therefore set by hand, so that openFile() sets the
            // file aside.
            if (ok && q.value(0).toString() != QLatin1String("ok")) {
                *error = q.value(0).toString();
                *code = 11;
                ok = false;
            }
            q.finish();
            // The code is left as it was, so a file of a newer version or a failed step does not
            // count as damage here.
            if (ok && !MigrateHistory(db, error))
                ok = false;
            if (ok && maxPages > 0)
                q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(maxPages));
            if (ok) {
                // Comes after the migration, because a statement can only be prepared once its
                // tables exist.
                statements = std::make_unique<Statements>(db);
                ok = prepare(error);
            }
            if (ok)
                return true;
        }
        closeFile();
        return false;
    }

    bool prepare(QString *error)
    {
        Statements &s = *statements;
        const std::pair<QSqlQuery *, const char *> all[] = {
            {&s.findKey, "SELECT key FROM watches WHERE id = ?"},
            {&s.addWatch, "INSERT INTO watches(id) VALUES (?)"},
            {&s.nameWatch, "UPDATE watches SET name = ?, labels = ? WHERE key = ?"},
            {&s.check, "INSERT OR REPLACE INTO checks(watch, t, outcome) VALUES (?, ?, ?)"},
            {&s.run, "INSERT OR REPLACE INTO runs(watch, t, outcome) VALUES (?, ?, ?)"},
            {&s.change,
             "INSERT INTO changes(watch, t, reading, text, number) VALUES (?, ?, ?, ?, ?)"},
            {&s.event, "INSERT INTO events(watch, t, kind, reading, text) VALUES (?, ?, ?, ?, ?)"},
        };
        // The placeholders are bound by position in the apply() methods, so a change to the order
        // here must be made there too.
        for (const auto &[query, sql] : all) {
            if (!query->prepare(QString::fromLatin1(sql))) {
                *error = query->lastError().text();
                return false;
            }
        }
        return true;
    }

    void closeFile()
    {
        // The statements go before the connection they were prepared on, since a query still alive
        // would keep it in use.
        statements.reset();
        conn.reset();
        forgetCaches();
    }

    void forgetCaches()
    {
        // These three mirror what the file holds and must be emptied together whenever it may
        // differ: after closing, a rollback or a forgotten watch.
        keys.clear();
        lastOutcome.clear();
        lastText.clear();
    }

    // The file and its log beside it go to "<file>.broken-<time>"; the
    // name taken, or empty when the file could not be moved.
    QString moveAside()
    {
        closeFile();
        const QString stem = SetAsideName(file, QDateTime::currentDateTime());
        QString aside = stem;
        // The time in the name is exact to the second, so a second file set aside within it gets
        // "-2", the next "-3". exists() follows links and says no for one that points nowhere,
        // hence the second test.
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = stem + u'-' + QString::number(n);
        if (!QFile::rename(file, aside))
            return {};
        // SQLite finds a log by its database's name, so both get the new name too. Left behind,
        // the old log would lie beside the new file.
        for (const QLatin1StringView part : {QLatin1StringView("-wal"), QLatin1StringView("-shm")})
            if (QFileInfo::exists(file + part))
                QFile::rename(file + part, aside + part);
        return aside;
    }

    static void run(QSqlQuery &q)
    {
        // The apply() methods execute their statements through here, so that any failure reaches
        // write() and undoes the whole batch.
        if (!q.exec())
            throw Failed{q.lastError()};
    }

    // Gives the number that stands for a watch in the other tables, adding the watch when it is
    // new. With create false an unknown watch gives 0, which is free for this because SQLite
    // numbers rows from 1.
    int key(const QString &id, bool create = true)
    {
        if (const auto it = keys.constFind(id); it != keys.cend())
            return *it;
        QSqlQuery &find = statements->findKey;
        find.bindValue(0, Text(id));
        run(find);
        int k = 0;
        if (find.next()) {
            k = find.value(0).toInt();
        } else if (create) {
            // Ends the lookup before writing to the same table, so that no read is left open on
            // it.
            find.finish();
            QSqlQuery &add = statements->addWatch;
            add.bindValue(0, Text(id));
            run(add);
            k = add.lastInsertId().toInt();
        } else {
            return 0;
        }
        find.finish();
        // A key added here is not committed yet; after a rollback write() empties the cache, or
        // later rows would name a watch that is not there.
        keys.insert(id, k);
        return k;
    }

    int previousOutcome(int k)
    {
        // Asks the file once for each watch after opening, so that a restart does not record an
        // unchanged outcome as a new run.
        if (const auto it = lastOutcome.constFind(k); it != lastOutcome.cend())
            return *it;
        QSqlQuery q(conn->db());
        q.prepare(
            QStringLiteral("SELECT outcome FROM runs WHERE watch = ? ORDER BY t DESC LIMIT 1"));
        q.bindValue(0, k);
        run(q);
        const int outcome = q.next() ? q.value(0).toInt() : -1;
        lastOutcome.insert(k, outcome);
        return outcome;
    }

    std::optional<QString> previousText(int k, int reading)
    {
        const std::pair<int, int> at{k, reading};
        // Three cases: no entry means the file has not been asked, an entry without text means it
        // has no value for this reading, and otherwise the entry is the last text.
        if (const auto it = lastText.constFind(at); it != lastText.cend())
            return *it;
        QSqlQuery q(conn->db());
        q.prepare(QStringLiteral("SELECT text FROM changes WHERE watch = ? AND reading = ? "
                                 "ORDER BY t DESC LIMIT 1"));
        q.bindValue(0, k);
        q.bindValue(1, reading);
        run(q);
        std::optional<QString> text;
        if (q.next())
            text = q.value(0).toString();
        lastText.insert(at, text);
        return text;
    }

    void apply(const WatchOp &op)
    {
        QSqlQuery &q = statements->nameWatch;
        q.bindValue(0, Text(op.watch.name));
        q.bindValue(1, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(op.watch.labels))
                                             .toJson(QJsonDocument::Compact)));
        // Calls key() with create on, so naming a watch that has no checks yet adds it first.
        q.bindValue(2, key(op.watch.id));
        run(q);
    }

    void apply(const CheckOp &op)
    {
        // Writes one row for the check itself, but a run or a change only where something differs.
        // Outcomes A, A, B, A make four checks and three runs; texts "5", "5", "7" make two
        // changes.
        const int k = key(op.watch);
        QSqlQuery &c = statements->check;
        c.bindValue(0, k);
        c.bindValue(1, op.t);
        c.bindValue(2, op.outcome);
        run(c);
        if (previousOutcome(k) != op.outcome) {
            QSqlQuery &r = statements->run;
            r.bindValue(0, k);
            r.bindValue(1, op.t);
            r.bindValue(2, op.outcome);
            run(r);
            lastOutcome.insert(k, op.outcome);
        }
        for (int i = 0; i < op.values.size(); ++i) {
            const std::optional<QString> &value = op.values[i];
            // A reading without a value keeps its last text, so "5", nothing, "5" is still a
            // single change.
            if (!value || previousText(k, i) == value)
                continue;
            QSqlQuery &v = statements->change;
            v.bindValue(0, k);
            v.bindValue(1, op.t);
            v.bindValue(2, i);
            v.bindValue(3, Text(*value));
            const std::optional<double> number = HistoryNumber(*value);
            // A null of type double is stored as NULL, which the reader gives back as no number.
            v.bindValue(4, number ? QVariant(*number) : QVariant(QMetaType(QMetaType::Double)));
            run(v);
            lastText.insert({k, i}, value);
        }
    }

    void apply(const EventOp &op)
    {
        QSqlQuery &q = statements->event;
        q.bindValue(0, key(op.watch));
        q.bindValue(1, op.t);
        q.bindValue(2, op.kind);
        q.bindValue(3, op.reading);
        q.bindValue(4, Text(op.text));
        run(q);
    }

    void apply(const ForgetOp &op)
    {
        // Looks without adding: forgetting an unknown watch must not create it.
        const int k = key(op.watch, false);
        if (!k)
            return;
        for (const char *table : {"checks", "runs", "changes", "events"}) {
            QSqlQuery q(conn->db());
            q.prepare(QStringLiteral("DELETE FROM %1 WHERE watch = ?").arg(QLatin1String(table)));
            q.bindValue(0, k);
            run(q);
        }
        QSqlQuery q(conn->db());
        q.prepare(QStringLiteral("DELETE FROM watches WHERE key = ?"));
        q.bindValue(0, k);
        run(q);
        // SQLite may give the freed key to the next new watch, which would then inherit the cached
        // outcome and texts and leave out its own first rows.
        forgetCaches();
    }

    void apply(const PruneOp &)
    {
        const int days = retentionDays;
        // Zero or fewer days means that everything is kept.
        if (days <= 0)
            return;
        const qint64 cutoff = HistoryTime(QDateTime::currentDateTimeUtc().addDays(-days));
        // The last outcome and value before the cutoff stay: what held
        // when the kept history begins.
        const char *const steps[] = {
            "DELETE FROM checks WHERE t < :cut",
            "DELETE FROM runs WHERE t < :cut AND t < (SELECT max(r.t) FROM runs r "
            "WHERE r.watch = runs.watch AND r.t <= :cut)",
            "DELETE FROM changes WHERE t < :cut AND t < (SELECT max(c.t) FROM changes c "
            "WHERE c.watch = changes.watch AND c.reading = changes.reading AND c.t <= :cut)",
            "DELETE FROM events WHERE t < :cut",
        };
        // With runs at 10, 20 and 30 and a cutoff of 25, the latest not after the cutoff is 20: 10
        // goes, 20 and 30 stay. The newest run of each watch and change of each reading survive,
        // so the caches remain true.
        for (const char *sql : steps) {
            QSqlQuery q(conn->db());
            q.prepare(QString::fromLatin1(sql));
            q.bindValue(QStringLiteral(":cut"), cutoff);
            run(q);
        }
    }

    void write(const std::vector<Op> &batch)
    {
        // Opens the file if start() has not done so, since records may arrive before open() is
        // called.
        ensureOpen();
        if (!conn)
            return; // told once when it could not be opened
        QSqlDatabase db = conn->db();
        try {
            // One transaction for the batch saves a commit for each record, and an error in any op
            // undoes them all. The batch is not put back in the queue.
            if (!db.transaction())
                throw Failed{db.lastError()};
            for (const Op &op : batch)
                std::visit([this](const auto &o) { apply(o); }, op);
            if (!db.commit())
                throw Failed{db.lastError()};
        } catch (const Failed &f) {
            db.rollback();
            // What was learnt inside the transaction is gone with it.
            forgetCaches();
            failed(f.error);
            return;
        }
        // A write that works ends the spell of trouble, so the next failure is reported again.
        writeFaultTold = false;
        QMetaObject::invokeMethod(
            store, [s = store] { emit s->committed(); }, Qt::QueuedConnection);
    }

    void failed(const QSqlError &error)
    {
        if (IsDamage(SqliteCode(error))) {
            // Found damaged while writing: set aside like at the start.
            closeFile();
            // Called directly, past openTried, so that the damaged file is replaced at once. The
            // failed batch is lost, but the next one goes into the new file.
            openFile();
            return;
        }
        // One message for a spell of failures, or a full disk would bring one with each batch.
        if (writeFaultTold)
            return;
        writeFaultTold = true;
        tellFault(HistoryFault::WriteFailed,
                  _(QStringLiteral("Kwillwatch could not write to the history (%1); the "
                                   "watching goes on."))
                      .arg(error.text()));
    }

    const QString file;
    HistoryStore *const store;
    // Guards pending and wakePosted, the two fields that callers' threads also touch. Those below
    // belong to the writing thread alone and need no lock.
    QMutex mutex;
    std::vector<Op> pending;
    bool wakePosted = false;

    std::unique_ptr<HistoryConnection> conn;
    std::unique_ptr<Statements> statements;
    bool openTried = false;
    bool writeFaultTold = false;
    bool cannotKeepTold = false; // once for the run
    // 0 leaves SQLite's own limit in place.
    qint64 maxPages = 0;
    QTimer *daily = nullptr;
    QHash<QString, int> keys;
    QHash<int, int> lastOutcome; // -1: none yet
    QHash<std::pair<int, int>, std::optional<QString>> lastText;
};

HistoryStore::HistoryStore(const QString &path, QObject *parent)
    : QObject(parent), file(path), thread(new QThread(this)), writer(new HistoryWriter(path, this))
{
    thread->setObjectName(QStringLiteral("history"));
    // Calls queued to the writer run on its thread only after this move. Those posted before the
    // thread's event loop runs wait for it.
    writer->moveToThread(thread);
    thread->start(QThread::LowPriority);
}

HistoryStore::~HistoryStore()
{
    // Writes what is still queued and closes the file on the thread that opened it, and waits for
    // both. The order matters: only then may the loop quit, and the writer is deleted once no
    // thread can run in it. Destroying the store from the writing thread would wait for itself.
    QMetaObject::invokeMethod(
        writer,
        [w = writer] {
            w->drain();
            w->close();
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete writer;
}

void HistoryStore::setRetentionDays(int days)
{
    writer->retentionDays = days;
}

void HistoryStore::open()
{
    // Returns at once. Whether the file could be opened shows later, in a fault() or its absence.
    QMetaObject::invokeMethod(
        writer, [w = writer] { w->start(); }, Qt::QueuedConnection);
}

void HistoryStore::recordWatch(const HistoryWatch &watch)
{
    writer->enqueue(WatchOp{watch});
}

void HistoryStore::recordCheck(const QString &watchId, const QDateTime &when, CheckOutcome outcome,
                               const QList<std::optional<QString>> &values)
{
    // Values count only when the page was read. For other outcomes the list is emptied, so the
    // last known texts stand and the trouble leaves no change behind.
    writer->enqueue(
        CheckOp{watchId, HistoryTime(when), int(outcome),
                outcome == CheckOutcome::Read ? values : QList<std::optional<QString>>{}});
}

void HistoryStore::recordEvent(const QString &watchId, const HistoryEvent &event)
{
    writer->enqueue(
        EventOp{watchId, HistoryTime(event.when), int(event.kind), event.reading, event.text});
}

void HistoryStore::forget(const QString &watchId)
{
    // Queued behind earlier records of the watch, so those are written first and then deleted. A
    // check recorded afterwards starts the watch anew.
    writer->enqueue(ForgetOp{watchId});
}

void HistoryStore::prune()
{
    writer->enqueue(PruneOp{});
}

void HistoryStore::flush()
{
    // Blocks until what was recorded before is committed or dropped; it does not tell which. Must
    // not be called from the writing thread, which would wait for itself.
    QMetaObject::invokeMethod(
        writer, [w = writer] { w->drain(); }, Qt::BlockingQueuedConnection);
}

void HistoryStore::setMaxPages(qint64 pages)
{
    // Passed to the writing thread because the limit is set on its connection.
    QMetaObject::invokeMethod(
        writer, [w = writer, pages] { w->setMaxPages(pages); }, Qt::QueuedConnection);
}

QString SetAsideName(const QString &file, const QDateTime &when)
{
    // For "h.db" the name is "h.db.broken-" with date and time, so files set aside stay beside the
    // original and sort by age. There are no colons in it, as some file systems refuse them.
    return file + QStringLiteral(".broken-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace kwillwatch
