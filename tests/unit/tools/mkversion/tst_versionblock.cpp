// The version block as the generator writes it and as the platform layer
// answers queries over it, including blocks that are cut short or lie.
#include "platform/versionresource.h"
#include "versionblock.h"
#include "versiondescription.h"

#include "tests/support/testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using kw::platform::VerQueryValue;

namespace {

// Both tables hold FileVersion with different text, and only the first holds CompanyName, so an
// answer from the wrong table shows.
const char *const SampleDescription = R"(
# comment lines and blank lines are skipped
[fixed]
FileVersion = 1.2.0.26
ProductVersion = 1.2.3.4
FileType = 0x1
FileOS = 0x4

[translation]
040C 04E4
0409 04B0

[strings 040C04E4]
CompanyName = Tavrel
FileVersion = 1.2.0.26
OriginalFilename = Kwillwatch
Empty =
Comments = https://tavrel.invalid/ = home

[strings 040904B0]
FileVersion = other table
)";

// qFatal ends the whole run, because a sample that does not parse or fit is an error in the test
// and not a result. QVERIFY cannot be used here: it returns without a value.
QByteArray buildBlock(const char *description)
{
    QString error;
    const auto parsed =
        kw::mkversion::ParseVersionDescription(QString::fromUtf8(description), &error);
    if (!parsed)
        qFatal("bad test description: %s", qPrintable(error));
    const auto block = kw::mkversion::BuildVersionBlock(*parsed);
    if (!block)
        qFatal("test block too large");
    return *block;
}

// A copy on the heap of exactly the block's size, so that a sanitizer build
// catches any read past its end.
class ExactBuffer
{
public:
    // An empty block still gets one byte of memory, while size keeps 0, so view() has a real
    // pointer and no bytes to read.
    explicit ExactBuffer(QByteArrayView bytes)
        : data(new char[std::max<qsizetype>(bytes.size(), 1)]), size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    // The view points into data and is good only while this object lives, as are the values
    // VerQueryValue finds in it.
    QByteArrayView view() const { return QByteArrayView(data.get(), size); }

private:
    std::unique_ptr<char[]> data;
    qsizetype size;
};

QString textOf(QByteArrayView value)
{
    QString text;
    // Takes whole 16-bit units up to the first zero; an odd last byte is left out. The bytes 32 00
    // 2e 00 30 00 00 00 give 2.0.
    for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
        const char16_t c = qFromLittleEndian<quint16>(value.data() + i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// Offset of the node whose key is the given text.
qsizetype nodeOffset(const QByteArray &block, const QString &key)
{
    QByteArray utf16;
    for (const QChar c : key)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // With its closing zero the key cannot match the start of a longer key. The first hit counts,
    // so FileVersion means the one in table 040C04E4.
    utf16.append('\0').append('\0');
    const qsizetype at = block.indexOf(utf16);
    // The key follows three 16-bit words, 6 bytes, so a key found at 46 belongs to a node at 40.
    // The comparison also covers -1, the answer for no hit.
    if (at < 6)
        qFatal("key not in test block");
    return at - 6;
}

// Within a node, offset 0 holds its whole length and offset 2 the length of its value; the tests
// put false numbers there.
void setWord(QByteArray &block, qsizetype offset, quint16 value)
{
    qToLittleEndian(value, block.data() + offset);
}

// One path for the root's own value, one for the translation list and three for strings, the last
// in the second table. The truncation and corruption tests ask all of them of every damaged block.
const QStringList QueryPaths = {
    QStringLiteral("\\"),
    QStringLiteral("\\VarFileInfo\\Translation"),
    QStringLiteral("\\StringFileInfo\\040C04E4\\FileVersion"),
    QStringLiteral("\\StringFileInfo\\040C04E4\\Comments"),
    QStringLiteral("\\StringFileInfo\\040904B0\\FileVersion"),
};

} // namespace

// The tests share no state. Those for reading pass a block made by buildBlock, or a damaged copy,
// to VerQueryValue through an ExactBuffer; those for the tool run kwmkversion as a process of its
// own and look at its exit code, its messages and its output file.
class TestVersionBlock : public QObject
{
    Q_OBJECT
private slots:
    void layoutIsTheWindowsOne();
    void fixedPartAndTranslations();
    void stringQuery_data();
    void stringQuery();
    void partsLeftOutOfTheDescriptionAreAbsent();

    void everyTruncationFails();
    void malformedBlockFails_data();
    void malformedBlockFails();
    void corruptedBytesNeverLeadOutsideTheBlock();

    void toolWritesTheBlock();
    void toolRejectsBadDescriptions_data();
    void toolRejectsBadDescriptions();
};

// A minimal block spelled out byte by byte: header words, UTF-16LE keys with
// their zero, padding to 32 bits, text lengths counted in characters.
void TestVersionBlock::layoutIsTheWindowsOne()
{
    // Each length counts the node with everything inside it, so the nested nodes all end at 118:
    // 40 + 78, 76 + 42 and 100 + 18.
    const QByteArray block = buildBlock("[strings 040C04E4]\nA = xy\n");
    const QByteArray expected = QByteArray::fromHex(
        // VS_VERSION_INFO: 118 bytes, no value, binary; key ends at 38, padding to 40
        "7600 0000 0000"
        "5600 5300 5f00 5600 4500 5200 5300 4900 4f00 4e00 5f00 4900 4e00 4600 4f00 0000"
        "0000"
        // StringFileInfo at 40: 78 bytes, text; key ends at 76, already aligned
        "4e00 0000 0100"
        "5300 7400 7200 6900 6e00 6700 4600 6900 6c00 6500 4900 6e00 6600 6f00 0000"
        // string table at 76: 42 bytes; key ends at 100, aligned
        "2a00 0000 0100"
        "3000 3400 3000 4300 3000 3400 4500 3400 0000"
        // string at 100: 18 bytes, value of 3 characters with the zero; key
        // ends at 110, padding to 112, then "xy"
        "1200 0300 0100"
        "4100 0000"
        "0000"
        "7800 7900 0000");
    QCOMPARE(block.toHex(' '), expected.toHex(' '));
}

void TestVersionBlock::fixedPartAndTranslations()
{
    const QByteArray bytes = buildBlock(SampleDescription);
    const ExactBuffer block(bytes);

    QByteArrayView fixed;
    QVERIFY(VerQueryValue(block.view(), u"\\", fixed));
    QCOMPARE(fixed.size(), 52);
    // The 52 bytes are 13 little-endian 32-bit fields. A version takes two of them, two parts in
    // each with the first in the upper half: 0.26 gives 0x0000001A.
    const auto dword = [&](int index) {
        return qFromLittleEndian<quint32>(fixed.data() + 4 * index);
    };
    QCOMPARE(dword(0), 0xFEEF04BDu); // signature
    QCOMPARE(dword(2), 0x00010002u); // 1.2
    QCOMPARE(dword(3), 0x0000001Au); // 0.26
    QCOMPARE(dword(4), 0x00010002u);
    QCOMPARE(dword(5), 0x00030004u);
    QCOMPARE(dword(8), 0x4u); // file OS
    QCOMPARE(dword(9), 0x1u); // file type

    QByteArrayView pairs;
    QVERIFY(VerQueryValue(block.view(), u"\\VarFileInfo\\Translation", pairs));
    // Language and code page are 16-bit little-endian words, so 040C 04E4 is stored as 0c 04 e4
    // 04.
    QCOMPARE(pairs.toByteArray().toHex(), QByteArray("0c04e404"
                                                     "0904b004"));
}

void TestVersionBlock::stringQuery_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");

    QTest::newRow("exact") << "\\StringFileInfo\\040C04E4\\FileVersion" << true << "1.2.0.26";
    QTest::newRow("key case ignored: OriginalFileName")
        << "\\StringFileInfo\\040C04E4\\OriginalFileName" << true << "Kwillwatch";
    QTest::newRow("every name case ignored")
        << "\\stringfileinfo\\040c04e4\\FILEVERSION" << true << "1.2.0.26";
    QTest::newRow("second table") << "\\StringFileInfo\\040904B0\\FileVersion" << true
                                  << "other table";
    QTest::newRow("value keeps its own equals sign")
        << "\\StringFileInfo\\040C04E4\\Comments" << true << "https://tavrel.invalid/ = home";
    QTest::newRow("empty value") << "\\StringFileInfo\\040C04E4\\Empty" << true << "";
    QTest::newRow("missing key") << "\\StringFileInfo\\040C04E4\\ProductName" << false << "";
    QTest::newRow("missing table") << "\\StringFileInfo\\04070000\\FileVersion" << false << "";
    QTest::newRow("key of a sibling table only")
        << "\\StringFileInfo\\040904B0\\CompanyName" << false << "";
    // File is the start of FileVersion, and FileVersions goes on past it: only the full key may
    // match, in either direction.
    QTest::newRow("prefix of a key is no match")
        << "\\StringFileInfo\\040C04E4\\File" << false << "";
    QTest::newRow("key longer than the stored one")
        << "\\StringFileInfo\\040C04E4\\FileVersions" << false << "";
}

void TestVersionBlock::stringQuery()
{
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(QString, text);

    const ExactBuffer block(buildBlock(SampleDescription));
    QByteArrayView value;
    QCOMPARE(VerQueryValue(block.view(), path, value), found);
    if (found)
        QCOMPARE(textOf(value), text);
}

void TestVersionBlock::partsLeftOutOfTheDescriptionAreAbsent()
{
    const ExactBuffer block(buildBlock("[strings 040C04E4]\nFileVersion = 2.0\n"));
    QByteArrayView value;
    // The root is there even without a [fixed] section, so the query succeeds with an empty value.
    // A missing child node makes it fail.
    QVERIFY(VerQueryValue(block.view(), u"\\", value));
    QCOMPARE(value.size(), 0); // no fixed part
    QVERIFY(!VerQueryValue(block.view(), u"\\VarFileInfo\\Translation", value));
    QVERIFY(VerQueryValue(block.view(), u"\\StringFileInfo\\040C04E4\\FileVersion", value));
    QCOMPARE(textOf(value), QStringLiteral("2.0"));
}

void TestVersionBlock::everyTruncationFails()
{
    const QByteArray whole = buildBlock(SampleDescription);
    // The first word still gives the full length, so a cut block is refused even where the value
    // asked for lies before the cut. The loop stops short of the full size, the one that must
    // succeed.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const ExactBuffer block(whole.first(size));
        for (const QString &path : QueryPaths) {
            QByteArrayView value;
            if (VerQueryValue(block.view(), path, value))
                QFAIL(qPrintable(
                    QStringLiteral("%1 found in a block cut at %2").arg(path).arg(size)));
        }
    }
}

void TestVersionBlock::malformedBlockFails_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("path");

    // Rows that overwrite something work on a copy of this block. Overwriting a word moves
    // nothing, so the offsets found here hold for all the copies.
    const QByteArray good = buildBlock(SampleDescription);
    const QString fileVersion = QStringLiteral("\\StringFileInfo\\040C04E4\\FileVersion");
    const qsizetype stringFileInfo = nodeOffset(good, QStringLiteral("StringFileInfo"));
    const qsizetype table = nodeOffset(good, QStringLiteral("040C04E4"));
    const qsizetype companyName = nodeOffset(good, QStringLiteral("CompanyName"));
    const qsizetype fileVersionNode = nodeOffset(good, QStringLiteral("FileVersion"));
    const qsizetype translation = nodeOffset(good, QStringLiteral("Translation"));

    QTest::newRow("empty block") << QByteArray() << QStringLiteral("\\");
    QTest::newRow("header only") << good.first(6) << QStringLiteral("\\");
    {
        QByteArray b = good;
        // Two bytes more than there are: the length must be checked against the memory and not
        // believed.
        setWord(b, 0, quint16(good.size() + 2));
        QTest::newRow("root longer than the block") << b << fileVersion;
    }
    {
        QByteArray b = good;
        setWord(b, 0, 4);
        QTest::newRow("root shorter than its header") << b << QStringLiteral("\\");
    }
    {
        QByteArray b = good;
        setWord(b, 2, 0xFFFF);
        QTest::newRow("fixed part longer than the root") << b << QStringLiteral("\\");
    }
    {
        QByteArray b = good;
        b[6] = 'X';
        QTest::newRow("root is not VS_VERSION_INFO") << b << fileVersion;
    }
    {
        QByteArray b = good;
        setWord(b, stringFileInfo, 2);
        QTest::newRow("child length below its header") << b << fileVersion;
    }
    {
        QByteArray b = good;
        setWord(b, table, 0xFFF0);
        QTest::newRow("table longer than its parent") << b << fileVersion;
    }
    {
        QByteArray b = good;
        // CompanyName comes before FileVersion. A walk that steps on by the node's length would
        // stay on it for ever with 0.
        setWord(b, companyName, 0);
        QTest::newRow("zero length before the wanted string") << b << fileVersion;
    }
    {
        QByteArray b = good;
        // A text length counts characters, so 200 claims 400 bytes, while the value has 9
        // characters with its zero, 18 bytes.
        setWord(b, fileVersionNode + 2, 200);
        QTest::newRow("text value longer than its node") << b << fileVersion;
    }
    {
        QByteArray b = good;
        setWord(b, fileVersionNode, 12); // header plus "Fil", no terminating zero
        QTest::newRow("key without its zero inside the node") << b << fileVersion;
    }
    {
        QByteArray b = good;
        // 1024 is claimed here, while the two pairs take 8 bytes.
        setWord(b, translation + 2, 0x400);
        QTest::newRow("translation list longer than its node")
            << b << QStringLiteral("\\VarFileInfo\\Translation");
    }
}

void TestVersionBlock::malformedBlockFails()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, path);
    const ExactBuffer exact(block);
    QByteArrayView value;
    QVERIFY(!VerQueryValue(exact.view(), path, value));
}

// Each byte in turn set to 0xFF or 0x00: whatever a query answers, the value
// it points to lies inside the block.
void TestVersionBlock::corruptedBytesNeverLeadOutsideTheBlock()
{
    const QByteArray good = buildBlock(SampleDescription);
    // 0xFF can drive a length word far up and 0x00 can bring it down to nothing, so both ways of
    // lying about a size are tried at each position.
    for (const char fill : {'\xFF', '\x00'}) {
        for (qsizetype i = 0; i < good.size(); ++i) {
            QByteArray bad = good;
            bad[i] = fill;
            const ExactBuffer block(bad);
            const QByteArrayView all = block.view();
            for (const QString &path : QueryPaths) {
                QByteArrayView value;
                // Success is allowed, since a changed byte inside a text leaves a well-formed
                // block. Only the place of the value is judged.
                if (!VerQueryValue(all, path, value))
                    continue;
                QVERIFY(value.isEmpty() ||
                        (value.data() >= all.data() &&
                         value.data() + value.size() <= all.data() + all.size()));
            }
        }
    }
}

void TestVersionBlock::toolWritesTheBlock()
{
    QTemporaryDir dir;
    QFile description(dir.filePath(QStringLiteral("sample.version")));
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write(SampleDescription);
    description.close();

    QProcess tool;
    tool.start(builtProgram(QStringLiteral("kwmkversion")),
               {description.fileName(), dir.filePath(QStringLiteral("out.bin"))});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    QFile out(dir.filePath(QStringLiteral("out.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Equal bytes mean that the checks on buildBlock's output hold for the tool's output as well.
    QCOMPARE(out.readAll(), buildBlock(SampleDescription));
}

void TestVersionBlock::toolRejectsBadDescriptions_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("message");

    QTest::newRow("value outside a section") << QByteArray("FileVersion = 1\n") << "line 1:";
    QTest::newRow("unknown section") << QByteArray("\n[resources]\n") << "line 2: unknown section";
    QTest::newRow("version with three parts")
        << QByteArray("[fixed]\nFileVersion = 1.2.0\n") << "line 2: bad fixed value FileVersion";
    // 65535 is the greatest value 16 bits hold, so 65536 is the first that must be refused.
    QTest::newRow("version part over 16 bits")
        << QByteArray("[fixed]\nFileVersion = 1.2.0.65536\n") << "line 2:";
    QTest::newRow("unknown fixed key") << QByteArray("[fixed]\nFileColour = 1\n") << "line 2:";
    QTest::newRow("translation without code page")
        << QByteArray("[translation]\n040C\n") << "line 2: expected a language";
    QTest::newRow("translation not hex") << QByteArray("[translation]\n040C 04G4\n") << "line 2:";
    QTest::newRow("string without equals sign")
        << QByteArray("[strings 040C04E4]\nFileVersion 1.2\n") << "line 2: expected key = value";
    QTest::newRow("table without key") << QByteArray("[strings ]\n") << "line 1:";
    // 40000 characters take 80000 bytes in UTF-16, more than the 65535 a 16-bit length can state.
    QTest::newRow("too large for 16-bit lengths")
        << "[strings 040C04E4]\nA = " + QByteArray(40000, 'x') + "\n"
        << "larger than 64 KiB";
}

void TestVersionBlock::toolRejectsBadDescriptions()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("bad.version")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(description);
    in.close();
    const QString outName = dir.filePath(QStringLiteral("out.bin"));

    QProcess tool;
    tool.start(builtProgram(QStringLiteral("kwmkversion")), {in.fileName(), outName});
    QVERIFY(tool.waitForFinished(30000));
    // A crash would also give a failed run; only a normal exit with a non-zero code counts as a
    // rejection.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY(tool.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(!QFile::exists(outName));
}

QTEST_GUILESS_MAIN(TestVersionBlock)
#include "tst_versionblock.moc"
