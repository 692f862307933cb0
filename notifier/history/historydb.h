#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class QSqlError;

namespace kwillwatch {

// The history file's layout, as PRAGMA user_version numbers it.
inline constexpr int HistorySchemaVersion = 1;

// A connection of the calling thread to the history file; SQLite's
// connections belong to the thread that opened them. Closed and let go with
// the object.
class HistoryConnection
{
public:
    enum Mode
    {
        ReadWrite, // made when missing
        ReadOnly   // waits for another program's lock no longer than busyMs
    };
    HistoryConnection(const QString &path, Mode mode, int busyMs);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection &) = delete;
    HistoryConnection &operator=(const HistoryConnection &) = delete;

    QSqlDatabase db() const;
    bool isOpen() const;

private:
    QString name;
};

// SQLite's primary result code behind an error; 0 when there is none.
int SqliteCode(const QSqlError &error);
// The codes that mean the file is not a sound database.
bool IsDamage(int code);

// Brings an open read-write file to the current layout, one step per
// version; false with *error when a step fails or the file is newer.
bool MigrateHistory(QSqlDatabase db, QString *error);

inline qint64 HistoryTime(const QDateTime &when)
{
    return when.toMSecsSinceEpoch();
}
// In UTC: a local time costs a time-zone lookup each, thousands in a year.
inline QDateTime HistoryDateTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The number a value reads as, the one the alert rules compare.
std::optional<double> HistoryNumber(const QString &text);

} // namespace kwillwatch
