/*
 * Checks the reader of gettext .mo catalogs at two levels: MoCatalog over bytes in memory and
 * MappedCatalog over a range of a file. The input is .po text, shipped or made up here, that
 * compilePo() turns into .mo bytes, and the failure rows then patch single header or table fields.
 * Bad bytes make parse() return false, while MappedCatalog throws kw::Error with a readable
 * message. Each test builds its own catalogs and temporary folders, so no test depends on another
 * having run first.
 */
#include "common/error.h"
#include "locale/mocatalog.h"
#include "mofixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using kw::locale::MappedCatalog;
using kw::locale::MoCatalog;

namespace {

QByteArray shippedCatalog(const QString &program)
{
    return compilePo(readFile(shippedPo(program)));
}

QByteArray swappedIfBig(const QByteArray &mo, bool big)
{
    return big ? swapByteOrder(mo) : mo;
}

// The four bytes from offset at must exist in mo, as nothing is checked here. Calling data()
// detaches the implicitly shared array, so patching a copy leaves the array it was copied from
// unchanged.
void put32(QByteArray &mo, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, mo.data() + at);
}

quint32 get32(const QByteArray &mo, qsizetype at)
{
    return qFromLittleEndian<quint32>(mo.constData() + at);
}

} // namespace

// QtTest pairs a slot with the slot of the same name plus _data and runs it once for each row, so
// the two names must be kept in step.
class TestMoCatalog : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void shippedCatalogs_data();
    void shippedCatalogs();
    void brokenCatalog_data();
    void brokenCatalog();
    void contentType_data();
    void contentType();
    void mappedErrors();
    void mappedInsideLargerFile();
};

void TestMoCatalog::lookup_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // null: no translation

    // Each row runs in both byte orders, so a field read without swapping fails in the big-endian
    // half.
    for (const bool big : {false, true}) {
        const char *order = big ? "big-endian" : "little-endian";
        QTest::addRow("%s: exact key", order)
            << big << "Check G+:" << QString::fromUtf8("Vérifier G+\u00a0:");
        QTest::addRow("%s: first key", order) << big << "&Exit"
                                              << "&Quitter";
        QTest::addRow("%s: last key", order)
            << big << "has been updated!" << QString::fromUtf8("a été mis à jour\u00a0!");
        // The key ends in a blank but its translation does not. The next row drops that blank and
        // must find nothing, so keys may not be trimmed.
        QTest::addRow("%s: trailing blank is part of the key", order)
            << big << "A new version is available: "
            << "Une nouvelle version est disponible\u00a0:";
        QTest::addRow("%s: without the trailing blank", order)
            << big << "A new version is available:" << QString();
        QTest::addRow("%s: other letter case", order) << big << "check g+:" << QString();
        QTest::addRow("%s: added trailing blank", order) << big << "Exit " << QString();
        // "!" is 0x21 and sorts below the "&" (0x26) of the first key, and "zzz" sorts above the
        // last. These two rows probe both ends of the sorted key table.
        QTest::addRow("%s: before every key", order) << big << "!" << QString();
        QTest::addRow("%s: after every key", order) << big << "zzz" << QString();
        // Only the beginning of a key is asked for, so a comparison that stops at the shorter
        // length would wrongly match.
        QTest::addRow("%s: prefix of a key", order) << big << "Refresh the page" << QString();
    }
}

void TestMoCatalog::lookup()
{
    QFETCH(bool, bigEndian);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QByteArray mo = swappedIfBig(shippedCatalog(QStringLiteral("notifier")), bigEndian);
    QVERIFY(!mo.isEmpty());
    MoCatalog catalog;
    QVERIFY(catalog.parse(reinterpret_cast<const uchar *>(mo.constData()), mo.size()));
    const QByteArrayView found = catalog.lookup(text.toUtf8());
    // A null view means no translation. It is compared by pointer, because an empty view with a
    // valid pointer would be a different answer.
    QCOMPARE(found.data() == nullptr, expected.isNull());
    if (!expected.isNull())
        QCOMPARE(QString::fromUtf8(found), expected);
}

void TestMoCatalog::shippedCatalogs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("projectId");
    QTest::addColumn<QString>("update");

    QTest::newRow("notifier") << "notifier" << QByteArray("Kwill") << "Mettre à jour";
    QTest::newRow("updater") << "updater" << QByteArray("Relayne") << "Mise à jour";
}

void TestMoCatalog::shippedCatalogs()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, projectId);
    // Every entry of the source is compiled, none dropped: one msgid each.
    int entries = -1; // the header is one too
    // The blank after msgid keeps msgid_plural lines out of the count. A source with a header and
    // three texts has four such lines, which gives entries 3 and an expected catalog count of 4.
    for (const QByteArray &line : readFile(shippedPo(program)).split('\n'))
        entries += line.startsWith("msgid ");
    QFETCH(QString, update);

    const QByteArray mo = shippedCatalog(program);
    MoCatalog catalog;
    QVERIFY(catalog.parse(reinterpret_cast<const uchar *>(mo.constData()), mo.size()));
    QCOMPARE(int(catalog.count()), entries + 1); // and the header
    QCOMPARE(catalog.headerField("Project-Id-Version"), projectId);
    QCOMPARE(catalog.headerField("Content-Type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(QString::fromUtf8(catalog.lookup("Update")), update);
    if (program == QLatin1String("updater"))
        QCOMPARE(QString::fromUtf8(catalog.lookup("bytes")), QStringLiteral("octects"));
}

void TestMoCatalog::brokenCatalog_data()
{
    QTest::addColumn<QByteArray>("mo");

    // The header entry has the empty key and sorts first, so the table holds four descriptors:
    // header, Alpha, Beta, Gamma. They start at keys, keys + 8, keys + 16 and keys + 24.
    const QByteArray good = compilePo(
        poText("text/plain; charset=UTF-8", {{"Alpha", "A"}, {"Beta", "B"}, {"Gamma", "G"}}));
    QVERIFY(!good.isEmpty());
    // The words at 12 and 16 of a .mo header hold the offsets of the key table and the translation
    // table. A descriptor there is a 32-bit length followed by a 32-bit offset.
    const quint32 keys = get32(good, 12), texts = get32(good, 16);
    const quint32 size = quint32(good.size());
    QByteArray mo;

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated header") << good.left(20);
    // Ten bytes of the key table remain, which is one whole descriptor and a quarter of the
    // second.
    QTest::newRow("truncated tables") << good.left(keys + 10);
    QTest::newRow("truncated strings") << good.left(good.size() - 4);
    mo = good;
    put32(mo, 0, 0x12345678);
    QTest::newRow("wrong magic") << mo;
    mo = good;
    put32(mo, 4, 1);
    QTest::newRow("other revision") << mo;
    mo = good;
    // From size - 8 there is room for one descriptor, but four are needed.
    put32(mo, 12, size - 8);
    QTest::newRow("key table past the end") << mo;
    mo = good;
    // In 32-bit arithmetic 0xfffffff0 plus the 32 bytes of the table wraps to 0x10, so a bounds
    // check must be done in a wider type or by subtraction.
    put32(mo, 16, 0xfffffff0);
    QTest::newRow("translation table past the end") << mo;
    mo = good;
    // 0xffffffff times 8 wraps to 0xfffffff8 in 32 bits, so the table size needs the same care.
    put32(mo, 8, 0xffffffff);
    QTest::newRow("huge count") << mo;
    mo = good;
    put32(mo, keys + 8 + 4, size);
    QTest::newRow("key offset past the end") << mo;
    mo = good;
    // Offset plus 0xffffffff wraps to offset - 1, which would look as if it lay inside the file.
    put32(mo, keys + 8, 0xffffffff);
    QTest::newRow("key length past the end") << mo;
    mo = good;
    put32(mo, texts + 16 + 4, 0xfffffffe);
    QTest::newRow("translation offset past the end") << mo;
    mo = good;
    put32(mo, texts + 16, size);
    QTest::newRow("translation length past the end") << mo;
    mo = good; // swap the descriptors of "Alpha" and "Gamma"
    // The first turn swaps the lengths and the second the offsets. The keys then read Gamma, Beta,
    // Alpha.
    for (int w = 0; w < 2; ++w) {
        const quint32 a = get32(mo, keys + 8 + w * 4), g = get32(mo, keys + 24 + w * 4);
        put32(mo, keys + 8 + w * 4, g);
        put32(mo, keys + 24 + w * 4, a);
    }
    QTest::newRow("unsorted keys") << mo;
    mo = good; // "Beta" described as "Alpha"
    // Both words are copied, so two neighbouring keys are equal. Keys have to ascend strictly, not
    // just avoid descending.
    put32(mo, keys + 16, get32(mo, keys + 8));
    put32(mo, keys + 20, get32(mo, keys + 12));
    QTest::newRow("duplicate keys") << mo;
    // Swapping the byte order moves no field, so keys, read from the little-endian bytes, still
    // marks where the table starts.
    QTest::newRow("big-endian with a past-the-end table") << swapByteOrder(good).left(keys + 4);
}

void TestMoCatalog::brokenCatalog()
{
    QFETCH(QByteArray, mo);

    MoCatalog catalog;
    QVERIFY(!catalog.parse(reinterpret_cast<const uchar *>(mo.constData()), mo.size()));
    // A failed parse() must leave a catalog that finds nothing, although some of these rows still
    // contain a readable "Alpha".
    QVERIFY(catalog.lookup("Alpha").isNull());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.mo"));
    QVERIFY(writeFile(path, mo));
    try {
        // Offset 0 with size -1 is how these tests ask for a whole file. The last argument differs
        // from the path to prove that the message shows that name.
        MappedCatalog mapped(path, 0, -1, QStringLiteral("shown name"));
        QFAIL("a broken catalog was accepted");
    } catch (const kw::Error &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("This file is not a valid GNU gettext mo file: shown name"));
    }
}

void TestMoCatalog::contentType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("as shipped") << QByteArray("text/plain; charset=UTF-8") << true;
    QTest::newRow("lower case") << QByteArray("text/plain; charset=utf-8") << true;
    QTest::newRow("latin-1") << QByteArray("text/plain; charset=ISO-8859-1") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestMoCatalog::contentType()
{
    QFETCH(QByteArray, contentType);
    QFETCH(bool, utf8);

    const QByteArray mo = compilePo(poText(contentType, {{"Exit", "Quitter"}}));
    MoCatalog catalog;
    // parse() accepts all four rows. The charset is left for the caller to judge from
    // headerField().
    QVERIFY(catalog.parse(reinterpret_cast<const uchar *>(mo.constData()), mo.size()));
    QCOMPARE(catalog.headerField("Content-Type").toUpper().contains("CHARSET=UTF-8"), utf8);
}

void TestMoCatalog::mappedErrors()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.mo"));
    try {
        MappedCatalog mapped(missing, 0, -1, missing);
        QFAIL("a missing file was opened");
    } catch (const kw::Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot open file ") + missing);
    }

    // A stored catalog whose range runs past the end of the file must not
    // be mapped: reading it would fault.
    const QString exe = dir.filePath(QStringLiteral("program"));
    const QByteArray mo = shippedCatalog(QStringLiteral("updater"));
    QVERIFY(writeFile(exe, QByteArray(100, 'x') + mo));
    try {
        // The catalog itself is intact and ends exactly at the end of the file, so the one extra
        // byte is the only reason to refuse it.
        MappedCatalog mapped(exe, 100, mo.size() + 1, QStringLiteral("stored"));
        QFAIL("a range past the end was mapped");
    } catch (const kw::Error &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("This file is not a valid GNU gettext mo file: stored"));
    }
}

void TestMoCatalog::mappedInsideLargerFile()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("program"));
    const QByteArray mo = shippedCatalog(QStringLiteral("updater"));
    // 4099 is neither a multiple of 4096 nor of 4, so the range starts off a page boundary and its
    // 32-bit fields are unaligned. The 77 zero bytes after it show that the catalog need not end
    // the file.
    QVERIFY(writeFile(exe, QByteArray(4099, 'x') + mo + QByteArray(77, '\0')));
    MappedCatalog mapped(exe, 4099, mo.size(), exe);
    QCOMPARE(QString::fromUtf8(mapped.catalog().lookup("Would you retry?")),
             QStringLiteral("Voulez-vous réessayer\u00a0?"));
}

// The guiless main creates no GUI application, so these tests run without a display. The moc file
// is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMoCatalog)
#include "tst_mocatalog.moc"
