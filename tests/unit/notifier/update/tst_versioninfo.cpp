// ReadVersionInfo over real files: the programs, small executables built with
// crafted blocks, and ELF files whose headers lie.
#include "elffixture.h"
#include "notifier/update/versioninfo.h"
#include "platform/versionresource.h"
#include "versionblock.h"
#include "versiondescription.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <elf.h>

using kwillwatch::ReadVersionInfo;
using kwillwatch::TFileVersionInfo;

namespace {

// The order of these ten fields is the order of the expected lists below, which are compared
// position by position. Index 2 is the file version text and index 9 the comments, and
// craftedExecutables_data changes its copies of FixtureStrings at exactly those two places, so a
// field moved here would silently shift what those rows mean.
QStringList stringsOf(const TFileVersionInfo &info)
{
    return {info.fCompanyName,    info.fFileDescription, info.fFileVersion,      info.fInternalName,
            info.fLegalCopyRight, info.fLegalTradeMark,  info.fOriginalFileName, info.fProductName,
            info.fProductVersion, info.fComments};
}

QList<int> numbersOf(const TFileVersionInfo &info)
{
    return {info.fMajor, info.fMinor, info.fRelease, info.fBuild};
}

// A record that already holds values, so that what is kept and what is
// cleared both show.
TFileVersionInfo staleInfo()
{
    TFileVersionInfo info;
    info.fCompanyName = info.fFileDescription = info.fFileVersion = info.fInternalName =
        info.fLegalCopyRight = info.fLegalTradeMark = info.fOriginalFileName = info.fProductName =
            info.fProductVersion = info.fComments = QStringLiteral("stale");
    // Must stay equal to Unchanged, which stands for numbers that the reader did not touch.
    info.fMajor = info.fMinor = info.fRelease = info.fBuild = 7;
    return info;
}

const QStringList FixtureStrings = {"Maker",     "Description", "1.2.0.26", "internal.exe",
                                    "Copyright", "Trademarks",  "Original", "Product",
                                    "1.2",       "Comments"};
const QList<int> Unchanged = {7, 7, 7, 7};

// KW_VERSION_FIXTURES has to be a string literal from the build, since it is joined to the slash
// at compile time inside QStringLiteral.
QString fixture(const char *name)
{
    return QStringLiteral(KW_VERSION_FIXTURES "/") + QLatin1String(name);
}

QByteArray sampleBlock()
{
    const auto description = kw::mkversion::ParseVersionDescription(
        QStringLiteral("[fixed]\nFileVersion = 3.4.5.6\n"
                       "[translation]\n040C 04E4\n"
                       "[strings 040C04E4]\nFileVersion = 3.4\nProductName = Sample\n"),
        nullptr);
    return *kw::mkversion::BuildVersionBlock(*description);
}

} // namespace

// Most tests start from staleInfo, call ReadVersionInfo and compare all strings and numbers, which
// shows both what was written and what was left alone. The crafted ELF files also go through
// FileVersionInfoSize first, so the size lookup and the reading of the block are checked apart
// from each other.
class TestVersionInfo : public QObject
{
    Q_OBJECT
private slots:
    void programs_data();
    void programs();
    void craftedExecutables_data();
    void craftedExecutables();
    void emptyNameReadsTheRunningExecutable();

    void anyElfLayout_data();
    void anyElfLayout();
    void filesWithoutABlock_data();
    void filesWithoutABlock();

private:
    // The data functions write files here that the test functions open later, so the directory has
    // to live as long as the test object; it is removed with it.
    QTemporaryDir dir;
    QString write(const QString &name, const QByteArray &bytes);
};

// Returns the full path for use in a row. The file is closed when the local QFile goes out of
// scope, so the bytes are on disk before a reader opens it. An existing file of the same name is
// replaced, which lets the layout test reuse one name for its rows.
QString TestVersionInfo::write(const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file");
    return file.fileName();
}

void TestVersionInfo::programs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QList<int>>("numbers");

    QTest::newRow("Kwillwatch") << builtProgram(QStringLiteral("Kwillwatch"))
                                << QStringList{"Tavrel",
                                               "Show notification on new G+ Posts",
                                               "1.2.0.26",
                                               "kwn.exe",
                                               "Copyright (C) Tavrel",
                                               "Tavrel",
                                               "Kwillwatch",
                                               "Tavrel Kwill",
                                               "1.2",
                                               "https://tavrel.invalid/"}
                                << QList<int>{1, 2, 0, 26};
    QTest::newRow("Relayne")
        << builtProgram(QStringLiteral("Relayne"))
        << QStringList{"Tavrel", "Updater",     "1.2.0.7", "Relayne", "Copyright (C) Tavrel",
                       "Tavrel", "Relayne.exe", "Relayne", "1.2",     "Updater"}
        << QList<int>{1, 2, 0, 7};
}

void TestVersionInfo::programs()
{
    QFETCH(QString, program);
    QFETCH(QStringList, strings);
    QFETCH(QList<int>, numbers);

    // Starting from stale values makes a skipped field visible: it would compare as "stale" or 7
    // instead of the expected value.
    TFileVersionInfo info = staleInfo();
    ReadVersionInfo(program, info);
    QCOMPARE(stringsOf(info), strings);
    QCOMPARE(numbersOf(info), numbers);
}

void TestVersionInfo::craftedExecutables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QList<int>>("numbers");

    QStringList text20 = FixtureStrings;
    // Text and fixed part disagree on purpose. Getting "2.0" together with {1, 2, 0, 26} shows
    // that the numbers come from the fixed part and are not parsed out of the text.
    text20[2] = QStringLiteral("2.0");
    QTest::newRow("FileVersion text 2.0, fixed 1.2.0.26")
        << fixture("text_2_0") << text20 << QList<int>{1, 2, 0, 26};
    // The reader looks up the first listed pair and does not fall back to the second, so all ten
    // strings are cleared even though a table exists. The numbers do not depend on the language
    // and are still read.
    QTest::newRow("only table keyed for the second listed pair")
        << fixture("other_pair") << QStringList(10, QString()) << QList<int>{1, 2, 0, 26};
    QTest::newRow("two languages: first listed wins, not first stored")
        << fixture("first_pair") << FixtureStrings << QList<int>{1, 2, 0, 26};
    // One absent key empties its own field and leaves the other nine as read; the stale comment
    // must not survive.
    QStringList noComments = FixtureStrings;
    noComments[9].clear();
    QTest::newRow("missing key") << fixture("missing_key") << noComments << QList<int>{1, 2, 0, 26};
    QTest::newRow("no translation list")
        << fixture("no_translation") << QStringList(10, QString()) << QList<int>{1, 2, 0, 26};
    // The reverse of the row above: strings are found, but with no fixed part there is nothing to
    // store in the numbers, so they keep their 7s.
    QTest::newRow("no fixed part") << fixture("no_fixed") << FixtureStrings << Unchanged;
}

void TestVersionInfo::craftedExecutables()
{
    QFETCH(QString, file);
    QFETCH(QStringList, strings);
    QFETCH(QList<int>, numbers);

    TFileVersionInfo info = staleInfo();
    ReadVersionInfo(file, info);
    QCOMPARE(stringsOf(info), strings);
    QCOMPARE(numbersOf(info), numbers);
}

// The test executable must itself carry a version block with these values, so changing its version
// description means changing this test too.
void TestVersionInfo::emptyNameReadsTheRunningExecutable()
{
    TFileVersionInfo info;
    ReadVersionInfo(QString(), info);
    QCOMPARE(info.fOriginalFileName, QStringLiteral("tst_versioninfo"));
    QCOMPARE(info.fFileVersion, QStringLiteral("9.8.7.6"));
    QCOMPARE(numbersOf(info), (QList<int>{9, 8, 7, 6}));
}

void TestVersionInfo::anyElfLayout_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("extended");

    QTest::newRow("64-bit little-endian") << 64 << false << false;
    QTest::newRow("32-bit little-endian") << 32 << false << false;
    QTest::newRow("64-bit big-endian") << 64 << true << false;
    QTest::newRow("32-bit big-endian") << 32 << true << false;
    // In this ELF form the header's section count is zero and the real count sits in the size
    // field of section 0, so the reader has to load that entry before it can walk the table.
    QTest::newRow("section count kept in section 0") << 64 << false << true;
}

void TestVersionInfo::anyElfLayout()
{
    QFETCH(int, bits);
    QFETCH(bool, bigEndian);
    QFETCH(bool, extended);

    ElfFixture elf;
    elf.bits = bits;
    elf.bigEndian = bigEndian;
    elf.extendedNumbering = extended;
    elf.block = sampleBlock();
    const QString file = write(QStringLiteral("layout"), elf.bytes());

    // The reported size must match the block to the byte, in each class and byte order, before the
    // contents are looked at.
    QCOMPARE(kw::platform::FileVersionInfoSize(file), quint32(elf.block.size()));
    TFileVersionInfo info = staleInfo();
    ReadVersionInfo(file, info);
    QCOMPARE(info.fFileVersion, QStringLiteral("3.4"));
    QCOMPARE(info.fProductName, QStringLiteral("Sample"));
    QCOMPARE(info.fComments, QString());
    QCOMPARE(numbersOf(info), (QList<int>{3, 4, 5, 6}));
}

// Whatever is wrong with the file, the strings come back empty and the
// numbers as they were.
void TestVersionInfo::filesWithoutABlock_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("blockSize");

    const QByteArray block = sampleBlock();
    ElfFixture good;
    good.block = block;
    // Length of the intact file. The offsets and cuts below are derived from it, so they stay just
    // inside or just past the end when the sample block changes size.
    const qsizetype size = good.bytes().size();
    // Each row starts from a fresh copy of the good file and applies its own change, so a failure
    // points at that defect. The row name doubles as the file name and therefore has to be unique
    // and free of slashes. blockSize is what FileVersionInfoSize should report, 0 unless a row
    // says otherwise.
    auto elfRow = [&](const char *name, auto change, quint32 blockSize = 0) {
        ElfFixture elf = good;
        change(elf);
        QTest::newRow(name) << write(QString::fromLatin1(name), elf.bytes()) << blockSize;
    };

    QTest::newRow("missing file") << dir.filePath(QStringLiteral("no such file")) << 0u;
    QTest::newRow("directory") << dir.path() << 0u;
    QTest::newRow("empty file") << write(QStringLiteral("empty"), {}) << 0u;
    QTest::newRow("text file") << write(QStringLiteral("text"), "FileVersion = 1.2.0.26\n") << 0u;
    QTest::newRow("bare version block, not ELF") << write(QStringLiteral("bare"), block) << 0u;
    QTest::newRow("program without the section")
        << builtProgram(QStringLiteral("kwmkversion")) << 0u;
    QTest::newRow("ELF magic only") << write(QStringLiteral("magic"), ELFMAG) << 0u;

    elfRow("unknown ELF class", [](ElfFixture &e) { e.elfClass = 7; });
    elfRow("no section table", [](ElfFixture &e) { e.sectionTableOffset = 0; });
    elfRow("section table past the end", [&](ElfFixture &e) { e.sectionTableOffset = size + 8; });
    // The offset is 2^64 - 17. Adding one 64-byte section entry wraps around to 47, which looks
    // well inside the file, so a bounds check made by plain addition would accept it.
    elfRow("section table offset wraps",
           [](ElfFixture &e) { e.sectionTableOffset = ~quint64(0) - 16; });
    elfRow("section entries too small", [](ElfFixture &e) { e.sectionEntrySize = 16; });
    elfRow("more sections than the file holds", [](ElfFixture &e) { e.sectionCount = 40; });
    elfRow("name table index past the count", [](ElfFixture &e) { e.namesIndex = 3; });
    elfRow("name table is not a string table", [](ElfFixture &e) { e.namesType = SHT_PROGBITS; });
    elfRow("name table past the end", [&](ElfFixture &e) { e.namesOffset = size; });
    elfRow("section name offset past the name table",
           [](ElfFixture &e) { e.versionNameOffset = 4000; });
    elfRow("too few bytes left in the name table for the name",
           [](ElfFixture &e) { e.versionNameOffset = 15; });
    // A section of this type takes up no bytes in the file, so its offset and size must not be
    // used to read a block.
    elfRow("section without contents", [](ElfFixture &e) { e.versionType = SHT_NOBITS; });
    elfRow("section offset past the end", [&](ElfFixture &e) { e.versionOffset = size + 1; });
    elfRow("section size past the end", [&](ElfFixture &e) { e.versionSize = size; });
    // Any offset plus 2^64 - 1 wraps to the offset minus one, again a value that seems to lie
    // inside the file.
    elfRow("section size wraps", [](ElfFixture &e) { e.versionSize = ~quint64(0); });
    elfRow("empty section", [](ElfFixture &e) { e.versionSize = 0; });
    // The section itself is well formed, so its 40 bytes are reported as the size. It is the
    // reading of the block that must then notice the missing rest and leave no strings or numbers
    // behind.
    elfRow(
        "section shorter than its block", [&](ElfFixture &e) { e.versionSize = 40; }, 40);
    elfRow(
        "section holds a block cut in the middle",
        [&](ElfFixture &e) { e.block = block.first(block.size() / 2); }, block.size() / 2);
    // Ten bytes off the end hit the section table because the table is the last thing in the
    // fixture.
    elfRow("file cut inside the section table", [&](ElfFixture &e) { e.truncateTo = size - 10; });
    // A 32-bit ELF header is 52 bytes long, so 30 bytes keep the identification but lose the
    // fields that locate the section table.
    elfRow("32-bit header cut short", [](ElfFixture &e) {
        e.bits = 32;
        e.truncateTo = 30;
    });
    // The table starts inside the file but has 8 bytes left, too few for section 0, which is where
    // the count would have to come from.
    elfRow("extended count in a missing section 0", [&](ElfFixture &e) {
        e.extendedNumbering = true;
        e.sectionTableOffset = size - 8;
    });
}

void TestVersionInfo::filesWithoutABlock()
{
    QFETCH(QString, file);
    QFETCH(quint32, blockSize);

    // A size that a lying header claims would be allocated by the reader.
    QCOMPARE(kw::platform::FileVersionInfoSize(file), blockSize);
    TFileVersionInfo info = staleInfo();
    ReadVersionInfo(file, info);
    QCOMPARE(stringsOf(info), QStringList(10, QString()));
    QCOMPARE(numbersOf(info), Unchanged);
}

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
