/*
 * Exercises the history store against real files in a temporary folder: checks, values and events
 * go in through HistoryStore and come back through HistoryReader or ExportCsv, and a raw SQLite
 * connection looks at the same file from outside. Most tests close the store at the end of an
 * inner block, so what is read afterwards comes from the file. The later tests damage the file,
 * block its folder, cap its size, hold locks from a second process or kill a writer, then check
 * which fault is signalled and what is still kept. Faults and commits are observed with signal
 * spies created before the step that raises them.
 */
#include "notifier/history/historycsv.h"
#include "notifier/history/historyreader.h"
#include "notifier/history/historystore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <memory>

using namespace kwillwatch;

namespace {

// 08:00 UTC is 09:00 in Paris on this winter day, which is why the export below starts at 09:00
// with +01:00.
const QDateTime T0 = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);

QDateTime At(int minutes)
{
    return T0.addSecs(minutes * 60);
}

using Values = QList<std::optional<QString>>;

// A plain connection of the test's own, the way another program sees the file.
class RawFile
{
public:
    // Opening is not checked here: a file that cannot be opened shows as an invalid variant from
    // value(). The connection name is fixed, so only one RawFile may be alive at a time; adding a
    // second under the same name would replace the first.
    explicit RawFile(const QString &path)
    {
        // The local handle is gone when the constructor returns, so no copy is left in use when
        // the destructor removes the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawFile() { QSqlDatabase::removeDatabase(name); }
    // Returns the first column of the first row, or an invalid variant when the statement fails or
    // gives no row; toInt() then reads as 0. The query ends with the call, so no read lock stays
    // on the file between calls.
    QVariant value(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    QString name = QStringLiteral("raw");
};

// A probe process on the file: started, its "holding" or "committed" lines read.
class Probe
{
public:
    // Returns without waiting for the process to be ready; a test must read a line with line()
    // before it relies on what the probe holds.
    Probe(const QString &mode, const QString &file)
    {
        process.start(QStringLiteral(HISTORY_PROBE), {mode, file});
    }
    ~Probe()
    {
        // End of input is the probe's signal to leave. If it is still there after five seconds it
        // is killed, and the last wait reaps it. For a process that was already waited for, the
        // first wait returns false and the kill finds nothing to stop.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }
    // The next line it prints; empty when it ends first.
    QByteArray line()
    {
        // Output may arrive in pieces, so it waits until a whole line is buffered, up to 30
        // seconds for each piece. Lines already buffered still come out after the process has
        // ended.
        while (!process.canReadLine())
            if (!process.waitForReadyRead(30000))
                return {};
        return process.readLine().trimmed();
    }
    // Public so that a test can kill the process itself.
    QProcess process;
};

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void keepsChecksValuesAndEvents();
    void readsAStretch();
    void goesOnAfterAReopen();
    void recordsOfAReading();
    void forgetsAWatch();
    void prunesWhatIsOlderThanTheRetention();
    void exportsCsv();

    void setsADamagedFileAside_data();
    void setsADamagedFileAside();
    void cannotKeepInAnUnwritablePlace();
    void aFullDiskIsToldOnce();
    void anotherProgramBlocksNeitherSide_data();
    void anotherProgramBlocksNeitherSide();
    void killedWhileWritingKeepsEveryCommit();

private:
    QString path() const { return dir->filePath(QStringLiteral("history.sqlite")); }
    // A shop watch: a price and a stock state, read, unread, signed out.
    void recordShop(HistoryStore &store);

    // Replaced before each test and each data row, so no test sees a file left by another.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestHistoryStore::initTestCase()
{
    // A zone with an offset and a summer time, for the times in the export.
    qputenv("TZ", "Europe/Paris");
    // The C library reads TZ again only when told to; without this, local times could keep the
    // zone the process started with.
    tzset();
}

void TestHistoryStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Writes nine checks of p1, one a minute, which several tests read back: read at 0, 1 and 2,
// trouble at 3, 4 and 5, read again at 6, signed out at 7 and 8. The expected lists in those tests
// follow from these minutes, so a change here changes them too.
void TestHistoryStore::recordShop(HistoryStore &store)
{
    const QString id = QStringLiteral("p1");
    store.recordWatch(
        {id, QStringLiteral("Shop"), {QStringLiteral("Price"), QStringLiteral("Stock")}});
    store.recordCheck(id, At(0), CheckOutcome::Read,
                      {QStringLiteral("45 €"), QStringLiteral("in stock")});
    // Same texts as a minute before: the check counts, but no value is added.
    store.recordCheck(id, At(1), CheckOutcome::Read,
                      {QStringLiteral("45 €"), QStringLiteral("in stock")});
    // The stock has no value in this check, which is not a change: "in stock" stays in force until
    // "sold out" at minute 6.
    store.recordCheck(id, At(2), CheckOutcome::Read, {QStringLiteral("38 €"), std::nullopt});
    store.recordEvent(id, {At(2), HistoryEvent::Alert, 0, QStringLiteral("Price: 38 €")});
    store.recordCheck(id, At(3), CheckOutcome::CannotRead);
    // A value passed with an outcome other than Read must not be kept; "ignored" appears in no
    // expected list.
    store.recordCheck(id, At(4), CheckOutcome::Crashed, {QStringLiteral("ignored")});
    store.recordCheck(id, At(5), CheckOutcome::CannotRead);
    store.recordEvent(id, {At(5), HistoryEvent::Notice, -1, QStringLiteral("Cannot read Shop")});
    store.recordCheck(id, At(6), CheckOutcome::Read,
                      {QStringLiteral("38 €"), QStringLiteral("sold out")});
    store.recordCheck(id, At(7), CheckOutcome::SignedOut);
    store.recordCheck(id, At(8), CheckOutcome::SignedOut);
    // Another watch's checks do not mix in.
    store.recordCheck(QStringLiteral("p2"), At(3), CheckOutcome::Read, {QStringLiteral("1")});
    store.flush();
}

void TestHistoryStore::keepsChecksValuesAndEvents()
{
    {
        HistoryStore store(path());
        store.open();
        recordShop(store);
    }
    // The store is closed by now, so everything below is read from the file.
    HistoryReader reader(path());
    const WatchHistory h = reader.read(QStringLiteral("p1"));
    QCOMPARE(reader.error(), QString());
    QCOMPARE(h.watch, (HistoryWatch{QStringLiteral("p1"),
                                    QStringLiteral("Shop"),
                                    {QStringLiteral("Price"), QStringLiteral("Stock")}}));
    // A value is kept when it changes, with the number it reads as.
    const QList<HistoryValue> values = {
        {At(0), 0, QStringLiteral("45 €"), 45},
        {At(0), 1, QStringLiteral("in stock"), std::nullopt},
        {At(2), 0, QStringLiteral("38 €"), 38},
        {At(6), 1, QStringLiteral("sold out"), std::nullopt},
    };
    // The price at minute 6 is again "38 €", the same as at minute 2, so that check adds only the
    // stock.
    QCOMPARE(h.values, values);
    // Checks that did not read the page in a row: to the next that read it,
    // or to the last check; each outcome its own span.
    const QList<HistorySpan> troubles = {
        {At(3), At(4), CheckOutcome::CannotRead},
        {At(4), At(5), CheckOutcome::Crashed},
        {At(5), At(6), CheckOutcome::CannotRead},
        {At(7), At(8), CheckOutcome::SignedOut},
    };
    // The first trouble ends at 4 because the outcome changes there, the third at 6 because the
    // page is read again. The last has no later reading, so it ends at the last check, minute 8.
    QCOMPARE(h.troubles, troubles);
    const QList<HistoryEvent> events = {
        {At(2), HistoryEvent::Alert, 0, QStringLiteral("Price: 38 €")},
        {At(5), HistoryEvent::Notice, -1, QStringLiteral("Cannot read Shop")},
    };
    QCOMPARE(h.events, events);
    QCOMPARE(h.firstCheck, At(0));
    QCOMPARE(h.lastCheck, At(8));

    // p2 was never described with recordWatch; one check is enough for it to be listed.
    QCOMPARE(reader.watches().size(), 2);
    // An unknown id gives an empty history.
    QCOMPARE(reader.read(QStringLiteral("none")).values, QList<HistoryValue>());
}

void TestHistoryStore::readsAStretch()
{
    {
        // No open() here: recording works without it.
        HistoryStore store(path());
        recordShop(store);
    }
    HistoryReader reader(path());
    // Both bounds count: the notice at minute 5 lies exactly on the end and is returned, while the
    // alert at minute 2 is left out.
    const WatchHistory h = reader.read(QStringLiteral("p1"), At(4), At(5));
    // Each reading's value when the stretch begins comes first.
    const QList<HistoryValue> values = {
        {At(0), 1, QStringLiteral("in stock"), std::nullopt},
        {At(2), 0, QStringLiteral("38 €"), 38},
    };
    // The values keep the time they were first seen, minutes 0 and 2, and are not moved to the
    // start of the stretch.
    QCOMPARE(h.values, values);
    // The span in force at its start and the one that ends after it.
    const QList<HistorySpan> troubles = {
        {At(3), At(4), CheckOutcome::CannotRead},
        {At(4), At(5), CheckOutcome::Crashed},
        {At(5), At(6), CheckOutcome::CannotRead},
    };
    QCOMPARE(h.troubles, troubles);
    QCOMPARE(h.events.size(), 1);
    QCOMPARE(h.events.first().when, At(5));
}

void TestHistoryStore::goesOnAfterAReopen()
{
    const QString id = QStringLiteral("stream");
    {
        HistoryStore store(path());
        // The stream has no name; a null text is kept as an empty one.
        store.recordWatch({id, QString(), {QStringLiteral("post"), QStringLiteral("count")}});
        store.recordCheck(id, At(0), CheckOutcome::Read, {QString(), QStringLiteral("0")});
        store.recordCheck(id, At(1), CheckOutcome::CannotRead);
    }
    {
        // The last value and outcome come from the file, not from memory.
        HistoryStore store(path());
        // The same outcome as the last one written by the first store. It must continue that
        // trouble, giving one span from minute 1 to 3 and not two.
        store.recordCheck(id, At(2), CheckOutcome::CannotRead);
        store.recordCheck(id, At(3), CheckOutcome::Read,
                          {QStringLiteral("a"), QStringLiteral("3")});
    }
    HistoryReader reader(path());
    const WatchHistory h = reader.read(id);
    // Two from the first store, an empty text and "0", and two from the second, "a" and "3".
    QCOMPARE(h.values.size(), 4);
    QCOMPARE(h.values.first().text, QString());
    QCOMPARE(h.values.last().text, QStringLiteral("3"));
    QCOMPARE(h.watch.labels.size(), 2);
    QCOMPARE(h.troubles, (QList<HistorySpan>{{At(1), At(3), CheckOutcome::CannotRead}}));

    RawFile raw(path());
    QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), 1);
    // The journal mode is stored in the file, so a connection that never asked for WAL sees it
    // too.
    QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // Each of the four checks has a row, the repeated "cannot read" included; only values are
    // limited to changes.
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM checks")).toInt(), 4);
}

void TestHistoryStore::recordsOfAReading()
{
    {
        HistoryStore store(path());
        const QString id = QStringLiteral("p1");
        // "1,234 items" has to read as 1234 and "-" as no number: taken as 0 it would become the
        // lowest, where 7 is expected.
        for (const char *v : {"12", "1,234 items", "-", "7", "99+"})
            store.recordCheck(id, QDateTime::currentDateTimeUtc(), CheckOutcome::Read,
                              {QString::fromUtf8(v), QStringLiteral("text only")});
    }
    HistoryReader reader(path());
    QCOMPARE(reader.records(QStringLiteral("p1"), 0), (HistoryRecords{7, 1234}));
    // A reading that never had a number gives the default records, as does a watch that is not
    // there.
    QCOMPARE(reader.records(QStringLiteral("p1"), 1), HistoryRecords{});
    QCOMPARE(reader.records(QStringLiteral("other"), 0), HistoryRecords{});
}

void TestHistoryStore::forgetsAWatch()
{
    {
        HistoryStore store(path());
        recordShop(store);
        // Takes its place in the order of the calls: what was recorded before is removed, the
        // check that follows is kept.
        store.forget(QStringLiteral("p1"));
        // Recorded after the forgetting: a new history.
        store.recordCheck(QStringLiteral("p1"), At(20), CheckOutcome::Read,
                          {QStringLiteral("45 €")});
    }
    HistoryReader reader(path());
    const WatchHistory h = reader.read(QStringLiteral("p1"));
    QCOMPARE(h.values.size(), 1);
    QCOMPARE(h.values.first().when, At(20));
    QVERIFY(h.events.isEmpty());
    QCOMPARE(h.firstCheck, At(20));
    // Forgetting one watch leaves the other's value alone.
    QCOMPARE(reader.read(QStringLiteral("p2")).values.size(), 1);
}

// With 30 days kept, the cut falls between the checks 32 and 10 days old. A, from 40 days ago, was
// replaced by B at 35 days, so B is the value in force at the cut and stays while A goes.
void TestHistoryStore::prunesWhatIsOlderThanTheRetention()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString id = QStringLiteral("p1");
    {
        HistoryStore store(path());
        store.recordCheck(id, now.addDays(-40), CheckOutcome::Read, {QStringLiteral("A")});
        store.recordEvent(id, {now.addDays(-40), HistoryEvent::Alert, 0, QStringLiteral("old")});
        store.recordCheck(id, now.addDays(-35), CheckOutcome::Read, {QStringLiteral("B")});
        store.recordCheck(id, now.addDays(-32), CheckOutcome::CannotRead);
        store.recordCheck(id, now.addDays(-10), CheckOutcome::CannotRead);
        store.recordCheck(id, now.addDays(-5), CheckOutcome::Read, {QStringLiteral("C")});
    }
    {
        HistoryStore store(path());
        // Set before open(), since opening is what prunes here: there is no call to prune(), and
        // the committed signal tells when it is done.
        store.setRetentionDays(30);
        QSignalSpy committed(&store, &HistoryStore::committed);
        store.open();
        QVERIFY(committed.wait());
    }
    HistoryReader reader(path());
    const WatchHistory h = reader.read(id);
    // The value and outcome in force at the cut stay.
    QCOMPARE(h.values.size(), 2);
    QCOMPARE(h.values[0].text, QStringLiteral("B"));
    QCOMPARE(h.values[1].text, QStringLiteral("C"));
    QVERIFY(h.events.isEmpty());
    // The checks 40, 35 and 32 days old no longer count, so both the first check and the trouble
    // start at the one 10 days old.
    QCOMPARE(h.firstCheck, now.addDays(-10));
    QCOMPARE(h.troubles,
             (QList<HistorySpan>{{now.addDays(-10), now.addDays(-5), CheckOutcome::CannotRead}}));
}

// Compares the whole export byte for byte. A checks row is written when the outcome changes and a
// value row when the value does, so the check at minute 2 gives a checks row but no second "45 €".
// Readings are numbered from 1 in the file, from 0 in the code.
void TestHistoryStore::exportsCsv()
{
    const QString id = QStringLiteral("p1");
    {
        HistoryStore store(path());
        store.recordWatch({id, QStringLiteral("Shop, \"best\""), {QStringLiteral("Price")}});
        // Winter and summer time: each its own offset.
        store.recordCheck(id, At(0), CheckOutcome::Read, {QStringLiteral("45 €")});
        store.recordCheck(id, At(1), CheckOutcome::CannotRead);
        store.recordCheck(id, At(2), CheckOutcome::Read, {QStringLiteral("45 €")});
        // 180 days after 10 January is 9 July, when 08:00 UTC is 10:00 in Paris. The outcome is
        // still Read, so this check gives only a value row, with its number left empty.
        store.recordCheck(id, T0.addDays(180), CheckOutcome::Read,
                          {QStringLiteral("two\nlines, \"quoted\"")});
        store.recordEvent(id, {At(2), HistoryEvent::Notice, -1, QStringLiteral("Back")});
        store.recordCheck(QStringLiteral("stream"), At(0), CheckOutcome::Read,
                          {QStringLiteral("x")});
    }
    HistoryReader reader(path());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(ExportCsv(reader, id, &out, &error));
    const QByteArray expected =
        "time,watch,name,reading,label,event,text,number\r\n"
        "2026-01-10T09:00:00.000+01:00,p1,\"Shop, \"\"best\"\"\",,,checks,read,\r\n"
        "2026-01-10T09:00:00.000+01:00,p1,\"Shop, \"\"best\"\"\",1,Price,value,45 "
        "\xe2\x82\xac,45\r\n"
        "2026-01-10T09:01:00.000+01:00,p1,\"Shop, \"\"best\"\"\",,,checks,cannot read,\r\n"
        "2026-01-10T09:02:00.000+01:00,p1,\"Shop, \"\"best\"\"\",,,checks,read,\r\n"
        "2026-01-10T09:02:00.000+01:00,p1,\"Shop, \"\"best\"\"\",,,notice,Back,\r\n"
        "2026-07-09T10:00:00.000+02:00,p1,\"Shop, \"\"best\"\"\",1,Price,value,"
        "\"two\nlines, \"\"quoted\"\"\",\r\n";
    QCOMPARE(out.data(), expected);

    // Every watch: the stream's rows too, each watch's rows together.
    QBuffer all;
    all.open(QIODevice::WriteOnly);
    // An empty id asks for all watches.
    QVERIFY(ExportCsv(reader, {}, &all, &error));
    // A split at line feeds also cuts inside the quoted text with a line break, so these are
    // pieces, not rows. Piece 0 is the header, 1 and 2 are the stream's outcome and value, and p1
    // starts at 3.
    const QList<QByteArray> lines = all.data().split('\n');
    QVERIFY(lines.size() > 8);
    QVERIFY(lines[1].contains(",stream,"));
    QVERIFY(lines[3].contains(",p1,"));
}

void TestHistoryStore::setsADamagedFileAside_data()
{
    QTest::addColumn<bool>("torn");
    QTest::addColumn<int>("files");
    // Garbage, with a log and an index beside it: all three go aside.
    QTest::newRow("not a database") << false << 3;
    // A real file whose pages were overwritten.
    QTest::newRow("torn pages") << true << 1;
}

// Damages the file in one of two ways, then checks that the store moves it away with its bytes
// unchanged, tells so once and goes on in a new file.
void TestHistoryStore::setsADamagedFileAside()
{
    QFETCH(bool, torn);
    QFETCH(int, files);
    if (torn) {
        {
            HistoryStore store(path());
            // Each value differs from the one before, so each adds a row and the file grows past
            // the 16384 bytes the overwrite needs.
            for (int i = 0; i < 2000; ++i)
                store.recordCheck(QStringLiteral("p0"), At(i), CheckOutcome::Read,
                                  {QString::number(i)});
        }
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 16384);
        // Bytes 8192 to 16383 are overwritten. The start of the file, with SQLite's header, stays
        // whole, so the damage is in the pages and not in the file's type.
        f.seek(8192);
        f.write(QByteArray(8192, '\x5a'));
    } else {
        for (const char *part : {"", "-wal", "-shm"}) {
            QFile garbage(path() + QLatin1String(part));
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(8192, '\x5a'));
        }
    }
    // Taken before a store touches the file, to compare with the copy set aside.
    const QByteArray damaged = [&] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        HistoryStore store(path());
        QSignalSpy faults(&store, &HistoryStore::fault);
        store.open();
        store.recordCheck(QStringLiteral("p1"), At(0), CheckOutcome::Read, {QStringLiteral("1")});
        store.flush();
        // The signal may arrive after flush() has returned, so the event loop runs until it is
        // there.
        QTRY_COMPARE(faults.size(), 1);
        QCOMPARE(faults.first().first().value<HistoryFault>(), HistoryFault::SetAside);
        QVERIFY(faults.first().last().toString().contains(QStringLiteral(".broken-")));
    }
    QStringList aside =
        QDir(dir->path()).entryList({QStringLiteral("history.sqlite.broken-*")}, QDir::Files);
    QCOMPARE(aside.size(), files);
    // In the garbage case the three files were written with the same bytes, so it does not matter
    // which of them comes first.
    QFile kept(dir->filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    // The new file keeps what came after.
    HistoryReader reader(path());
    QCOMPARE(reader.read(QStringLiteral("p1")).values.size(), 1);
    // Only p1: the p0 of the torn file is not carried over.
    QCOMPARE(reader.watches().size(), 1);
}

void TestHistoryStore::cannotKeepInAnUnwritablePlace()
{
    // A regular file where a folder should be: nothing can be made there.
    QFile blocker(dir->filePath(QStringLiteral("notadir")));
    // A file in the middle of a path stops any user, while a folder without write permission would
    // not stop root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryStore store(dir->filePath(QStringLiteral("notadir/history.sqlite")));
    QSignalSpy faults(&store, &HistoryStore::fault);
    store.open();
    // A hundred records, two flushes and a prune all fail on the same cause, and must give one
    // fault between them.
    for (int i = 0; i < 100; ++i)
        store.recordCheck(QStringLiteral("p1"), At(i), CheckOutcome::Read, {QString::number(i)});
    store.flush();
    store.prune();
    store.flush();
    QTRY_COMPARE(faults.size(), 1);
    QCOMPARE(faults.first().first().value<HistoryFault>(), HistoryFault::CannotKeep);
    // Told once, whatever comes after.
    QTest::qWait(50);
    QCOMPARE(faults.size(), 1);
    HistoryReader reader(store.path());
    QCOMPARE(reader.watches(), QList<HistoryWatch>());
    QVERIFY(!reader.error().isEmpty());
}

// Caps the file at its present size, lets twenty batches fail, then lifts the cap. The failures
// must be told once, and recording must work again without a new store.
void TestHistoryStore::aFullDiskIsToldOnce()
{
    HistoryStore store(path());
    QSignalSpy faults(&store, &HistoryStore::fault);
    QSignalSpy committed(&store, &HistoryStore::committed);
    store.open();
    store.recordCheck(QStringLiteral("p1"), At(0), CheckOutcome::Read, {QStringLiteral("first")});
    store.flush();
    // The first commit has to be in the file before its pages are counted; a cap taken earlier
    // would not match the size it should freeze.
    QTRY_COMPARE(committed.size(), 1);
    // The file may not grow: every batch of large values fails.
    RawFile raw(path());
    const qint64 pages = raw.value(QStringLiteral("PRAGMA page_count")).toLongLong();
    store.setMaxPages(pages);
    const QString big(3000, u'x');
    for (int i = 1; i <= 20; ++i) {
        // The number at the end makes each text a change, so each flush has a large value to
        // write.
        store.recordCheck(QStringLiteral("p1"), At(i), CheckOutcome::Read,
                          {big + QString::number(i)});
        store.flush();
    }
    QTRY_COMPARE(faults.size(), 1);
    QCOMPARE(faults.first().first().value<HistoryFault>(), HistoryFault::WriteFailed);
    // Room again: writing goes on.
    store.setMaxPages(1 << 20);
    store.recordCheck(QStringLiteral("p1"), At(30), CheckOutcome::Read, {QStringLiteral("later")});
    store.flush();
    QTRY_COMPARE(committed.size(), 2);
    HistoryReader reader(path());
    const WatchHistory h = reader.read(QStringLiteral("p1"));
    // Batches that failed are dropped and not written later: with all of them there would be 22
    // values.
    QVERIFY(h.values.size() < 20);
    QCOMPARE(h.values.last().text, QStringLiteral("later"));
    QCOMPARE(faults.size(), 1);
}

void TestHistoryStore::anotherProgramBlocksNeitherSide_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("writes");
    // In WAL mode a reader does not hold up a writer, so this batch is committed while the other
    // process still reads.
    QTest::newRow("a reader") << QStringLiteral("hold-read") << true;
    // A writer that holds its lock: the store's batch is dropped after its
    // wait, the window still reads.
    QTest::newRow("a writer") << QStringLiteral("hold-write") << false;
}

void TestHistoryStore::anotherProgramBlocksNeitherSide()
{
    QFETCH(QString, mode);
    QFETCH(bool, writes);
    HistoryStore store(path());
    QSignalSpy committed(&store, &HistoryStore::committed);
    store.recordCheck(QStringLiteral("p1"), At(0), CheckOutcome::Read, {QStringLiteral("before")});
    store.flush();
    QTRY_COMPARE(committed.size(), 1);

    // Declared after the store, so it is destroyed first: the other process lets go of the file
    // before the store closes.
    Probe other(mode, path());
    // Waits until the lock is really held; otherwise "during" could be written before it.
    QCOMPARE(other.line(), QByteArray("holding"));
    store.recordCheck(QStringLiteral("p1"), At(1), CheckOutcome::Read, {QStringLiteral("during")});
    store.flush();
    HistoryReader reader(path());
    const WatchHistory h = reader.read(QStringLiteral("p1"));
    QCOMPARE(reader.error(), QString());
    QCOMPARE(h.values.first().text, QStringLiteral("before"));
    // Compared without waiting: when flush() returns, the batch has been either written or given
    // up.
    QCOMPARE(h.values.size(), writes ? 2 : 1);
    if (writes)
        QTRY_COMPARE(committed.size(), 2);
}

// The probe prints "committed N" once values 0 to N-1 are in the file. After at least 3000 of them
// it is killed, and everything it announced must still be there. It may have committed more than
// it had time to print, so the counts are lower bounds.
void TestHistoryStore::killedWhileWritingKeepsEveryCommit()
{
    qint64 last = -1;
    {
        Probe writer(QStringLiteral("burst"), path());
        while (last < 3000) {
            const QByteArray line = writer.line();
            QVERIFY2(line.startsWith("committed "), line.constData());
            // 10 is the length of "committed ". A probe that ends early gives an empty line and
            // fails the check above.
            last = line.mid(10).toLongLong();
        }
        writer.process.kill(); // SIGKILL, in the middle of a burst
        // The process must be gone, and its locks with it, before the file is opened.
        QVERIFY(writer.process.waitForFinished());
    }
    {
        RawFile raw(path());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        QVERIFY(raw.value(QStringLiteral("SELECT count(*) FROM checks")).toLongLong() >= last);
    }
    HistoryStore store(path());
    QSignalSpy faults(&store, &HistoryStore::fault);
    store.open();
    store.flush();
    HistoryReader reader(path());
    const WatchHistory h = reader.read(QStringLiteral("burst"));
    QVERIFY(h.values.size() >= last);
    // Values count from 0, so with 3000 announced, index 2999 holds "2999".
    QCOMPARE(h.values[int(last) - 1].text, QString::number(last - 1));
    // A file left by a killed writer is not a damaged one: nothing is set aside or reported.
    QCOMPARE(faults.size(), 0);
}

// Signals from the store and the probe's process need an event loop, but no display.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
