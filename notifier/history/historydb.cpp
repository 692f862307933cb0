/*
 * Opens connections to the SQLite history file, brings its tables to the current layout and tells
 * damage from other SQLite errors. A HistoryConnection stores only the name of a Qt connection and
 * looks the handle up by it at each use. MigrateHistory reads the version the file carries and
 * runs the entries of Steps from there on, each in a transaction of its own. SqliteCode reduces an
 * error to the number that IsDamage tests.
 */
#include "notifier/history/historydb.h"

#include "notifier/watchcore/values.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kwillwatch {

namespace {

// Makes connection names differ: Qt keeps them in one table for the whole program, across threads,
// and adding a name twice would replace the first connection.
QAtomicInteger<quint64> connections;

bool Exec(QSqlDatabase db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    *error = q.lastError().text();
    return false;
}

// Version 0 (an empty file) to 1. Times are milliseconds since the epoch
// (UTC), watches are numbered: a year of one-minute checks stays small.
bool CreateVersion1(QSqlDatabase db, QString *error)
{
    const QStringList steps = {
        QStringLiteral("CREATE TABLE watches(key INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, "
                       "name TEXT NOT NULL DEFAULT '', labels TEXT NOT NULL DEFAULT '[]')"),
        // Every check; WITHOUT ROWID keeps a row to its key and outcome.
        QStringLiteral("CREATE TABLE checks(watch INTEGER NOT NULL, t INTEGER NOT NULL, "
                       "outcome INTEGER NOT NULL, PRIMARY KEY(watch, t)) WITHOUT ROWID"),
        // The checks where the outcome differs from the one before: the
        // spans of trouble without reading every check.
        QStringLiteral("CREATE TABLE runs(watch INTEGER NOT NULL, t INTEGER NOT NULL, "
                       "outcome INTEGER NOT NULL, PRIMARY KEY(watch, t)) WITHOUT ROWID"),
        QStringLiteral("CREATE TABLE changes(watch INTEGER NOT NULL, t INTEGER NOT NULL, "
                       "reading INTEGER NOT NULL, text TEXT NOT NULL, number REAL)"),
        QStringLiteral("CREATE INDEX changes_at ON changes(watch, t)"),
        QStringLiteral("CREATE TABLE events(watch INTEGER NOT NULL, t INTEGER NOT NULL, "
                       "kind INTEGER NOT NULL, reading INTEGER NOT NULL, text TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX events_at ON events(watch, t)"),
    };
    for (const QString &sql : steps)
        if (!Exec(db, sql, error))
            return false;
    return true;
}

// Step i brings version i to i + 1.
const std::function<bool(QSqlDatabase, QString *)> Steps[] = {CreateVersion1};
// A new layout needs both a higher HistorySchemaVersion and a step here: MigrateHistory indexes
// Steps by version, so a missing entry would be read past the end.
static_assert(std::size(Steps) == HistorySchemaVersion);

} // namespace

HistoryConnection::HistoryConnection(const QString &path, Mode mode, int busyMs)
    : name(QStringLiteral("kwhistory-%1").arg(connections.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs);
    if (mode == ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    // With ReadOnly and busyMs 100 this is "QSQLITE_BUSY_TIMEOUT=100;QSQLITE_OPEN_READONLY". Qt
    // applies the options while opening, so they come before open().
    db.setConnectOptions(options);
    // A failure is not reported here: the caller asks isOpen() and then db().lastError().
    db.open();
}

HistoryConnection::~HistoryConnection()
{
    {
        // The block ends this handle's life before removeDatabase, which warns about a connection
        // still in use. The false keeps Qt from opening a closed connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase HistoryConnection::db() const
{
    return QSqlDatabase::database(name, false);
}

bool HistoryConnection::isOpen() const
{
    return db().isOpen();
}

int SqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The low byte of an extended code is its primary code: 267, a kind of corruption, gives 267 &
    // 0xff = 11.
    return ok ? code & 0xff : 0;
}

bool IsDamage(int code)
{
    constexpr int Corrupt = 11, NotADatabase = 26;
    return code == Corrupt || code == NotADatabase;
}

bool MigrateHistory(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    int version = q.value(0).toInt();
    // Ends the SELECT so that it holds no read on the file while the steps below change the
    // tables.
    q.finish();
    if (version > HistorySchemaVersion) {
        *error = QStringLiteral("written by a newer version (layout %1)").arg(version);
        return false;
    }
    while (version < HistorySchemaVersion) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        // The version number is written in the same transaction as its step, so a step that fails
        // halfway leaves the file at the old version with the old tables.
        if (!Steps[version](db, error) ||
            !Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version + 1), error)) {
            db.rollback();
            return false;
        }
        if (!db.commit()) {
            *error = db.lastError().text();
            db.rollback();
            return false;
        }
        ++version;
    }
    return true;
}

std::optional<double> HistoryNumber(const QString &text)
{
    // A double holds whole numbers exactly up to 2^53; larger ones are rounded.
    if (const std::optional<qint64> n = ReadNumber(text))
        return double(*n);
    return std::nullopt;
}

} // namespace kwillwatch
