/*
 * Checks which verdict the code signature check gives for intact, damaged and wrongly signed
 * files. A small certificate hierarchy is made once, a fixed content is signed with it, and the
 * table rows then alter one thing at a time in the signed file or in the choice of signer. The
 * signed file is laid out as content, DER signature, a 12-byte record and a 28-byte magic, and the
 * helpers patch it by offsets from its end. The identities must exist before the rows are built,
 * which initTestCase sees to. Two further tests cover the pinned bundle itself and files signed by
 * the kernel's own tool.
 */
#include "platform/codesignature.h"
#include "tools/signer/codesigner.h"
#include "tests/unit/updater/testpki.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using kw::platform::SignatureCheck;
using kw::platform::VerifyCodeSignature;

Q_DECLARE_METATYPE(SignatureCheck)

namespace {

const QString Publisher = QStringLiteral("Tavrel");
const QString KernelSignFile = QStringLiteral("/usr/lib/linux-kbuild-6.1/scripts/sign-file");

// Signs with one or more identities and puts the certificates of the chain into the signature
// beside them. The keys and certificates are only lent through raw pointers, so the identities
// must live through the call.
QByteArray sign(const QByteArray &content, const QList<const TestIdentity *> &signers,
                const QList<const TestIdentity *> &chain = {})
{
    QList<kwsign::Signer> s;
    for (const TestIdentity *id : signers)
        s.append({id->key.get(), id->cert.get()});
    QList<X509 *> extra;
    for (const TestIdentity *id : chain)
        extra.append(id->cert.get());
    return kwsign::SignDetached(content, s, extra);
}

// Works on its own copy, so the good file shared by many rows stays intact. Flipping one bit
// always changes the byte.
QByteArray flipped(QByteArray data, qsizetype at)
{
    data[at] = char(data[at] ^ 0x01);
    return data;
}

// Overwrites the 12-byte record in front of the magic.
QByteArray withRecord(QByteArray file, const QByteArray &record)
{
    // The new record is as long as the old one, so content, DER and magic keep their places and
    // only the record's claims change.
    file.replace(file.size() - 28 - 12, 12, record);
    return file;
}

// Builds the record with the kind in byte 2, the reserved field under test in byte 5 and the
// length in bytes 8 to 11, highest byte first. A length of 4660 (0x1234) ends the record with 00
// 00 12 34. The defaults give a record that is valid apart from its length.
QByteArray record(quint32 length, char reserved = 0, char kind = 2)
{
    const char bytes[12] = {0,
                            0,
                            kind,
                            0,
                            0,
                            reserved,
                            0,
                            0,
                            char(length >> 24),
                            char(length >> 16),
                            char(length >> 8),
                            char(length)};
    // The size is passed explicitly because the record begins with a zero byte, at which a plain C
    // string would end.
    return QByteArray(bytes, 12);
}

} // namespace

class TestCodeSignature : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void checksFile_data();
    void checksFile();
    void nothingVerifiesWithoutPinnedAuthority();
    void acceptsKernelSignFileOutput();

private:
    // Content and identities are made once in initTestCase and only read afterwards, so the tests
    // do not influence each other.
    QByteArray content;
    TestIdentity root, intermediate, publisher, intruderRoot, intruderPublisher, noCodeSigning,
        lowerCase, trailingBlank, expired, other;
};

void TestCodeSignature::initTestCase()
{
    content.resize(64 * 1024);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 7));
    // The order matters, as an issuer must exist before anything it signs. The regular chain runs
    // from root over intermediate to publisher.
    root = MakeIdentity({QStringLiteral("Test Update Root"), true});
    intermediate = MakeIdentity({QStringLiteral("Test Update Issuing"), true}, &root);
    publisher = MakeIdentity({Publisher}, &intermediate);
    other = MakeIdentity({Publisher}, &intermediate);
    intruderRoot = MakeIdentity({QStringLiteral("Intruder Root"), true});
    // Bears the same common name as the real publisher, so only its issuer gives it away.
    intruderPublisher = MakeIdentity({Publisher}, &intruderRoot);
    noCodeSigning = MakeIdentity({Publisher, false, false}, &intermediate);
    lowerCase = MakeIdentity({QStringLiteral("tavrel")}, &intermediate);
    trailingBlank = MakeIdentity({QStringLiteral("Tavrel ")}, &intermediate);
    // The validity runs from 172800 to 86400 seconds before now, so it ended a day ago.
    expired = MakeIdentity({Publisher, false, true, -2 * 86400, -86400}, &intermediate);
}

void TestCodeSignature::checksFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<SignatureCheck>("expected");

    const QByteArray der = sign(content, {&publisher}, {&intermediate});
    QVERIFY(!der.isEmpty());
    const QByteArray good = kwsign::AppendSignature(content, der);
    // Ships the issuer's certificate inside the signature, so that a rejection is due to the
    // signer and not to a missing link in the chain.
    const auto signedBy = [&](const TestIdentity &id, const TestIdentity &issuer) {
        return kwsign::AppendSignature(content, sign(content, {&id}, {&issuer}));
    };

    QTest::newRow("signed by the publisher") << good << SignatureCheck::Valid;
    QTest::newRow("unsigned") << content << SignatureCheck::NoSignature;
    QTest::newRow("empty file") << QByteArray() << SignatureCheck::NoSignature;
    QTest::newRow("flipped byte in the signed part")
        << flipped(good, 1000) << SignatureCheck::NotVerified;
    QTest::newRow("flipped last signed byte")
        << flipped(good, content.size() - 1) << SignatureCheck::NotVerified;
    // The byte lies 20 before the end of the DER. The expected verdict is a failed verification
    // and not a bad structure, so the damaged DER must still parse.
    QTest::newRow("flipped byte in the DER")
        << flipped(good, content.size() + der.size() - 20) << SignatureCheck::NotVerified;
    // One byte more than all there is in front of the record, so the signature would have to start
    // before the file does.
    QTest::newRow("length too large")
        << withRecord(good, record(quint32(content.size() + der.size() + 1)))
        << SignatureCheck::BadTrailer;
    QTest::newRow("length zero") << withRecord(good, record(0)) << SignatureCheck::BadTrailer;
    // The length fits the file but no longer covers the whole DER, so the record passes and the
    // parser has to refuse.
    QTest::newRow("length shorter than the DER")
        << withRecord(good, record(quint32(der.size() - 1))) << SignatureCheck::BadStructure;
    // The stray byte is handed over as part of the signature, so the length agrees with it and
    // only the DER parser can notice.
    QTest::newRow("DER followed by a stray byte")
        << kwsign::AppendSignature(content, der + 'x') << SignatureCheck::BadStructure;
    QTest::newRow("reserved field set")
        << withRecord(good, record(quint32(der.size()), 1)) << SignatureCheck::BadTrailer;
    QTest::newRow("wrong id type")
        << withRecord(good, record(quint32(der.size()), 0, 1)) << SignatureCheck::BadTrailer;
    QByteArray wrongMagic = good;
    wrongMagic[wrongMagic.size() - 2] = '!';
    // Without the exact magic the file counts as unsigned, not as one with a damaged trailer.
    QTest::newRow("wrong magic") << wrongMagic << SignatureCheck::NoSignature;
    // Either signer alone would be acceptable, with the right name and issuer. It is their number
    // that is refused.
    QTest::newRow("two signers") << kwsign::AppendSignature(
                                        content,
                                        sign(content, {&publisher, &other}, {&intermediate}))
                                 << SignatureCheck::BadStructure;
    QTest::newRow("unpinned authority")
        << signedBy(intruderPublisher, intruderRoot) << SignatureCheck::NotVerified;
    // Carrying the pinned root inside the signature gains nothing, as the signer's own chain still
    // ends at the other root.
    QTest::newRow("intruder that also ships the pinned root")
        << kwsign::AppendSignature(content,
                                   sign(content, {&intruderPublisher}, {&intruderRoot, &root}))
        << SignatureCheck::NotVerified;
    QTest::newRow("no code-signing usage")
        << signedBy(noCodeSigning, intermediate) << SignatureCheck::NotCodeSigning;
    QTest::newRow("common name differs by case")
        << signedBy(lowerCase, intermediate) << SignatureCheck::WrongPublisher;
    QTest::newRow("common name with a trailing blank")
        << signedBy(trailingBlank, intermediate) << SignatureCheck::WrongPublisher;
    QTest::newRow("expired certificate")
        << signedBy(expired, intermediate) << SignatureCheck::NotVerified;
    // The test pins only the root, so with the intermediate absent from the signature there is no
    // path from publisher to root.
    QTest::newRow("intermediate missing")
        << kwsign::AppendSignature(content, sign(content, {&publisher}))
        << SignatureCheck::NotVerified;
}

void TestCodeSignature::checksFile()
{
    QFETCH(QByteArray, file);
    QFETCH(SignatureCheck, expected);
    QCOMPARE(VerifyCodeSignature(file, root.certPem(), Publisher), expected);
}

void TestCodeSignature::nothingVerifiesWithoutPinnedAuthority()
{
    const QByteArray good =
        kwsign::AppendSignature(content, sign(content, {&publisher}, {&intermediate}));
    // Having nothing to trust is a verdict of its own, kept apart from a signature that fails
    // against a real authority.
    QCOMPARE(VerifyCodeSignature(good, QByteArray(), Publisher), SignatureCheck::NoTrust);
    // A bundle of leaf certificates pins no authority at all.
    QCOMPARE(VerifyCodeSignature(good, publisher.certPem(), Publisher), SignatureCheck::NoTrust);
}

void TestCodeSignature::acceptsKernelSignFileOutput()
{
    if (!QFile::exists(KernelSignFile))
        QSKIP("the kernel's sign-file is not installed (Debian package linux-kbuild-6.1)");
    QTemporaryDir dir;
    // Issued by the root itself, because an intermediate would appear neither in the signature nor
    // in the bundle.
    const TestIdentity direct = MakeIdentity({Publisher}, &root);
    QVERIFY(WriteFile(dir.filePath("key.pem"), direct.keyPem()));
    QVERIFY(WriteFile(dir.filePath("cert.pem"), direct.certPem()));
    QVERIFY(WriteFile(dir.filePath("payload"), content));
    QProcess p;
    // Given no separate destination, the tool appends its signature to the payload file itself,
    // which is why that same file is read back below.
    p.start(KernelSignFile,
            {"sha256", dir.filePath("key.pem"), dir.filePath("cert.pem"), dir.filePath("payload")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(dir.filePath("payload"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    QVERIFY(file.size() > content.size());

    const QByteArray bundle = root.certPem() + direct.certPem();
    QCOMPARE(VerifyCodeSignature(file, bundle, Publisher), SignatureCheck::Valid);
    QCOMPARE(VerifyCodeSignature(flipped(file, 10), bundle, Publisher),
             SignatureCheck::NotVerified);
    // Without the publisher's certificate in the bundle the signer is unknown.
    QCOMPARE(VerifyCodeSignature(file, root.certPem(), Publisher), SignatureCheck::NotVerified);
}

QTEST_GUILESS_MAIN(TestCodeSignature)
#include "tst_codesignature.moc"
