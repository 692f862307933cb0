// Another process on a history file.
//   history_probe burst <file>: records checks in bursts through the store,
//     printing "committed <n>" once the first n are written, until killed.
//   history_probe hold-read <file> / hold-write <file>: holds a read (or an
//     uncommitted write) transaction as a user's sqlite3 would, prints
//     "holding", and lets go when its input ends.
#include "notifier/history/historystore.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

using namespace kwillwatch;

namespace {

int Burst(const QString &file)
{
    HistoryStore store(file);
    store.open();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (qint64 n = 0;;) {
        for (int i = 0; i < 200; ++i, ++n)
            store.recordCheck(QStringLiteral("burst"), start.addSecs(n), CheckOutcome::Read,
                              {QString::number(n)});
        store.flush();
        std::printf("committed %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}

int Hold(const QString &file, bool write)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(file);
    if (!db.open())
        return 2;
    QSqlQuery q(db);
    const bool ok = write ? q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                                q.exec(QStringLiteral("INSERT INTO watches(id) VALUES ('held')"))
                          : q.exec(QStringLiteral("BEGIN")) &&
                                q.exec(QStringLiteral("SELECT count(*) FROM checks")) && q.next();
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return 3;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    QTextStream in(stdin);
    while (!in.atEnd())
        in.readLine();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 1;
    if (args[1] == QLatin1String("burst"))
        return Burst(args[2]);
    if (args[1] == QLatin1String("hold-read") || args[1] == QLatin1String("hold-write"))
        return Hold(args[2], args[1] == QLatin1String("hold-write"));
    return 1;
}
