/*
 * Tests the table of files appended to an executable, from writing to reading. roundTrip() packs
 * two files with AppendCatalogs, checks the resulting bytes and reads them back through
 * CatalogTable and MappedCatalog; toolProgram() does the packing through the command line tool.
 * The refusal rows check that a rejected executable stays as it was, byte for byte. The
 * brokenTable() rows feed hand-made tables to the reader, which must keep the entries before the
 * damage and stop there.
 */
#include "locale/appendcatalogs/catalogpacker.h"
#include "locale/catalogtable.h"
#include "locale/mocatalog.h"
#include "mofixture.h"
#include "tests/support/testenv.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kw::locale;

namespace {

const QString CatalogName = QStringLiteral("locale/fr_FR/LC_MESSAGES/default.mo");

// The table offset behind the marker, as the packaging tool left it.
qint64 tableOffsetOf(const QByteArray &exe)
{
    // Gives -1 without a marker, which no packed file can have as its offset; 0 means that nothing
    // has been appended yet.
    const qsizetype at = exe.indexOf(MarkerText());
    return at < 0 ? -1 : qFromLittleEndian<qint64>(exe.constData() + at + 36);
}

QByteArray int64(qint64 v)
{
    QByteArray raw(8, '\0');
    qToLittleEndian<qint64>(v, raw.data());
    return raw;
}

// An entry is three little-endian 64-bit numbers, 24 bytes in all, and then the name. No field
// tells the length of the name: it fills the space up to the next entry, 40 bytes in
// brokenTable_data() and 232 in a packed file.
QByteArray entry(qint64 next, qint64 offset, qint64 size, const QByteArray &name)
{
    return int64(next) + int64(offset) + int64(size) + name;
}

QStringList namesOf(const CatalogTable &table)
{
    QStringList names;
    for (const AppendedFile &f : table.files())
        names.append(f.name);
    return names;
}

} // namespace

class TestCatalogTable : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void refusalsLeaveFileUnchanged_data();
    void refusalsLeaveFileUnchanged();
    void toolProgram();
    void brokenTable_data();
    void brokenTable();
};

void TestCatalogTable::roundTrip()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("program"));
    const QString moPath = dir.filePath(QStringLiteral("fr.mo"));
    const QString other = dir.filePath(QStringLiteral("other.bin"));
    const QByteArray image = fakeExecutable();
    const QByteArray mo = compilePo(readFile(shippedPo(QStringLiteral("notifier"))));
    QVERIFY(!mo.isEmpty());
    QVERIFY(writeFile(exe, image));
    QVERIFY(writeFile(moPath, mo));
    QVERIFY(writeFile(other, "other data"));
    // Set here so that the check after packing can tell whether the program is still executable.
    QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));

    QCOMPARE(AppendCatalogs(exe, {{CatalogName, moPath}, {QStringLiteral("b/Second.bin"), other}}),
             QString());
    const QByteArray packed = readFile(exe);
    QVERIFY(QFile::permissions(exe) & QFile::ExeOwner);

    // Image unchanged except the table offset; data right behind the image;
    // the table on a 256-byte boundary, entries of 256 bytes, 8 zero bytes last.
    const qint64 first = tableOffsetOf(packed);
    const qsizetype slot = image.indexOf(MarkerText()) + 36;
    QCOMPARE(packed.left(slot), image.left(slot));
    QCOMPARE(packed.mid(slot + 8, image.size() - slot - 8), image.mid(slot + 8));
    QCOMPARE(packed.mid(image.size(), mo.size()), mo);
    QCOMPARE(first % 256, 0);
    // The 10 is the length of "other data". The sum is rounded up to a multiple of 256: 5000 would
    // give 5255 / 256 = 20, times 256 = 5120.
    QCOMPARE(first, (image.size() + mo.size() + 10 + 255) / 256 * 256);
    QCOMPARE(packed.size(), first + 2 * 256 + 8);
    QCOMPARE(packed.right(8), QByteArray(8, '\0'));
    // The first number of an entry is the file offset of the next one, counted from the start of
    // the file and not from this entry.
    QCOMPARE(packed.mid(first, 8), int64(first + 256));
    // The name takes what the 24 bytes of numbers leave of 256, padded with blanks.
    QCOMPARE(packed.mid(first + 24, 232), CatalogName.toUtf8().leftJustified(232, ' '));

    QFile file(exe);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CatalogTable table = CatalogTable::read(file, first);
    // The list is in order of name, not of storage: the entry just checked at the front of the
    // table is CatalogName, yet b/Second.bin comes first.
    QCOMPARE(namesOf(table), QStringList({QStringLiteral("b/Second.bin"), CatalogName}));
    // A name is found whatever its case, but only as a whole: the fr path below must not hit the
    // fr_FR entry.
    const AppendedFile *found = table.find(CatalogName.toUpper());
    QVERIFY(found);
    QCOMPARE(found->offset, qint64(image.size()));
    QCOMPARE(found->size, qint64(mo.size()));
    QVERIFY(!table.find(QStringLiteral("locale/fr/LC_MESSAGES/default.mo")));

    // Offset and size from the table must be enough to use the catalog in place, inside the
    // executable.
    const MappedCatalog catalog(exe, found->offset, found->size, exe);
    QCOMPARE(QString::fromUtf8(catalog.catalog().lookup("&Hide Kwill")),
             QStringLiteral("&Masquer Kwill"));
}

void TestCatalogTable::refusalsLeaveFileUnchanged_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QString>("reason");

    const QByteArray good = fakeExecutable();
    QByteArray twice = good + MarkerText() + QByteArray(8, '\0');
    QByteArray appended = good;
    // Makes the lowest byte of the offset 0x10, so the slot reads 16 instead of 0 and the file
    // counts as packed.
    appended[appended.indexOf(MarkerText()) + 36] = '\x10';

    QTest::newRow("no marker") << QByteArray(5000, 'x') << true << "carries no catalog marker";
    QTest::newRow("marker twice") << twice << true << "more than once";
    QTest::newRow("already packed") << appended << true << "already carries appended files";
    // Fewer than the eight bytes of the offset follow the marker, so there is no room to write it.
    QTest::newRow("marker at the very end") << QByteArray(100, 'x') + MarkerText() + "\0\0\0"
                                            << true << "ends inside the catalog marker";
    QTest::newRow("missing catalog") << good << false << "cannot read";
}

void TestCatalogTable::refusalsLeaveFileUnchanged()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, sourceExists);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("program"));
    const QString moPath = dir.filePath(QStringLiteral("fr.mo"));
    QVERIFY(writeFile(exe, image));
    if (sourceExists)
        QVERIFY(writeFile(moPath, "catalog"));

    const QString error = AppendCatalogs(exe, {{CatalogName, moPath}});
    // AppendCatalogs returns an empty text on success, so a missing refusal fails here too.
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Holds for the missing catalog as well: its image is good, and still nothing may have been
    // written when the source turns out to be unreadable.
    QCOMPARE(readFile(exe), image);
}

void TestCatalogTable::toolProgram()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("program"));
    const QString moPath = dir.filePath(QStringLiteral("fr.mo"));
    const QByteArray twice = fakeExecutable() + MarkerText() + QByteArray(8, '\0');
    QVERIFY(writeFile(moPath, compilePo(readFile(shippedPo(QStringLiteral("updater"))))));

    QVERIFY(writeFile(exe, twice));
    QProcess tool;
    // The tool takes the program first and then name=path for each file to append.
    tool.start(builtProgram(QStringLiteral("kwappendcatalogs")),
               {exe, CatalogName + u'=' + moPath});
    QVERIFY(tool.waitForFinished(30000));
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(tool.readAllStandardError().contains("more than once"));
    QCOMPARE(readFile(exe), twice);

    // Puts a good image in place of the refused one. The same QProcess can start again because the
    // first run has finished.
    QVERIFY(writeFile(exe, fakeExecutable()));
    tool.start(builtProgram(QStringLiteral("kwappendcatalogs")),
               {exe, CatalogName + u'=' + moPath});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QFile file(exe);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CatalogTable table = CatalogTable::read(file, tableOffsetOf(readFile(exe)));
    QVERIFY(table.find(CatalogName));
}

void TestCatalogTable::brokenTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<QStringList>("names");

    const QByteArray data(512, 'd');
    const QByteArray name = QByteArray("  a.mo").leftJustified(40, ' ');
    // The entries begin at 512 and 576, as 24 + 40 = 64 bytes each, and the closing zero stands at
    // 640, which makes the intact file 648 bytes long.
    const qint64 e1 = 512, e2 = e1 + 24 + name.size(), end = e2 + 24 + name.size();
    // The blanks before a.mo and the tab before B.MO must be gone from the names read, while the
    // case stays as stored.
    const QByteArray good = data + entry(e2, 0, 100, name) +
                            entry(end, 100, 10, QByteArray("\tB.MO").leftJustified(40, ' ')) +
                            int64(0);
    const QStringList both{QStringLiteral("a.mo"), QStringLiteral("B.MO")};
    const QStringList firstOnly{QStringLiteral("a.mo")};

    QTest::newRow("intact") << good << e1 << both;
    QTest::newRow("no table") << good << qint64(0) << QStringList();
    QTest::newRow("first offset past the end")
        << good << qint64(good.size() + 100) << QStringList();
    QTest::newRow("first offset negative") << good << qint64(-24) << QStringList();
    // Leaves 20 of the 24 bytes of numbers in the second entry.
    QTest::newRow("short entry") << good.left(e2 + 20) << e1 << firstOnly;
    // The numbers of the second entry are whole, but only 6 of the 40 bytes of its name are left.
    QTest::newRow("short name") << good.left(e2 + 30) << e1 << firstOnly;
    // Cut at 640, right where the closing zero would stand. Both entries are complete and
    // therefore count.
    QTest::newRow("chain without its end") << good.left(end) << e1 << both;
    // Following this offset would never end. A next offset has to lie further on than its own
    // entry, and an entry that breaks this is dropped itself.
    QTest::newRow("loop to itself") << data + entry(e1, 0, 1, name) << e1 << QStringList();
    QTest::newRow("loop back") << data + entry(e2, 0, 100, name) + entry(e1, 0, 1, name) << e1
                               << firstOnly;
    // 520 lies further on, but within the numbers of this same entry, which reach to 536; no room
    // would be left for a name.
    QTest::newRow("next inside the fields")
        << data + entry(e1 + 8, 0, 1, name) << e1 << QStringList();
    QTest::newRow("next past the end")
        << data + entry(e2 + 1000000, 0, 1, name) << e1 << QStringList();
    // The data would run from 600 to 1600 in a file of 584 bytes. An entry with such a range is
    // not listed, although its link to the next one is in order.
    QTest::newRow("data past the end")
        << data + entry(e2, 600, 1000, name) + int64(0) << e1 << QStringList();
    QTest::newRow("negative size")
        << data + entry(e2, 0, -5, name) + int64(0) << e1 << QStringList();
}

void TestCatalogTable::brokenTable()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, first);
    QFETCH(QStringList, names);

    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(namesOf(CatalogTable::read(buffer, first)), names);
}

QTEST_GUILESS_MAIN(TestCatalogTable)
#include "tst_catalogtable.moc"
