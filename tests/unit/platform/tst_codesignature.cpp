/*
 * Signs test content with freshly made certificates and checks the verdict on the result, intact,
 * damaged or signed by an unfit party. initTestCase() builds the content and the identities once,
 * and the other slots only read them. A signed file is the content, the DER signature, a 12-byte
 * record with the signature's length, and a 28-byte magic; the helpers damage these parts by
 * counting from the end. The same kind of file is checked in one call, through a stream fed in
 * pieces, and as written by two programs, the kernel's sign-file and kwsign.
 */
#include "platform/codesignature.h"
#include "tests/support/testenv.h"
#include "tests/support/testpki.h"
#include "tools/signer/codesigner.h"

#include <QFile>
#include <QProcess>

#include <openssl/cms.h>
#include <openssl/objects.h>

#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

using kw::platform::SignatureCheck;
using kw::platform::VerifyCodeSignature;

Q_DECLARE_METATYPE(SignatureCheck)

namespace {

const QString Publisher = QStringLiteral("Tavrel");
// The path is that of one Debian package; where the program is not installed, the test that needs
// it is skipped.
const QString KernelSignFile = QStringLiteral("/usr/lib/linux-kbuild-6.1/scripts/sign-file");

// Gives the DER alone, which the caller still has to append to the content. The signers and the
// chain are passed on as raw pointers, so the identities must live until this returns; chain
// certificates are only shipped along and sign nothing.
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

// A detached signature whose encapsulated content claims another type.
QByteArray signWithContentType(const QByteArray &content, const TestIdentity &signer,
                               const TestIdentity &issuer, int contentType)
{
    // CMS_PARTIAL keeps the structure open, so that the type, signer and certificate can be added
    // before CMS_final; CMS_DETACHED leaves the content out, and CMS_BINARY keeps its line endings
    // from being translated.
    constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> data(
        BIO_new_mem_buf(content.constData(), int(content.size())), BIO_free);
    // The type and the signer must be in place before CMS_final digests the data and signs. The
    // chain stops at the first step that fails, and the result is then empty.
    if (!cms || !data || !CMS_set1_eContentType(cms.get(), OBJ_nid2obj(contentType)) ||
        !CMS_add1_signer(cms.get(), signer.cert.get(), signer.key.get(), EVP_sha256(), flags) ||
        !CMS_add1_cert(cms.get(), issuer.cert.get()) ||
        !CMS_final(cms.get(), data.get(), nullptr, flags))
        return {};
    unsigned char *der = nullptr;
    // With der null, OpenSSL allocates the buffer itself. A negative length means failure and is
    // taken as 0 below; QByteArray makes its own copy, so the buffer has to be freed here.
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    QByteArray result(reinterpret_cast<const char *>(der), std::max(length, 0));
    OPENSSL_free(der);
    return result;
}

// Works on a copy and changes a single bit, so the size and the place of the trailer stay as they
// were. The position must lie inside the data.
QByteArray flipped(QByteArray data, qsizetype at)
{
    data[at] = char(data[at] ^ 0x01);
    return data;
}

// Overwrites the 12-byte record in front of the magic.
QByteArray withRecord(QByteArray file, const QByteArray &record)
{
    // 28 is the length of the magic, 12 that of the record. In a file of 100 bytes the record
    // starts at 60 and ends at 72, where the magic begins.
    file.replace(file.size() - 28 - 12, 12, record);
    return file;
}

// The defaults give a record the verifier accepts, so a row can spoil one field at a time. The
// length is stored with its highest byte first: 1 MiB and one byte, 0x00100001, becomes 00 10 00
// 01.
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
    // The size has to be given: the record begins with a zero byte, at which a plain C string
    // would end.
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
    void streamedInPieces_data();
    void streamedInPieces();
    void oversizedSignatureIsNotRead();
    void nothingVerifiesWithoutPinnedAuthority();
    void acceptsKernelSignFileOutput();
    void signerToolRefusesSignedInput();

private:
    QByteArray content;
    TestIdentity root, intermediate, publisher, intruderRoot, intruderPublisher, noCodeSigning,
        lowerCase, trailingBlank, expired, other, authoritySigner, noDigitalSignature,
        mailIntermediate, underMailIntermediate, codeIntermediate, underCodeIntermediate, rsa1024,
        rsa2048, ec224, dsa1024, dsa2048;
};

// Qt Test runs this once before the other slots, the _data ones included. Issuers have to be made
// before the certificates they sign.
void TestCodeSignature::initTestCase()
{
    content.resize(64 * 1024);
    // i * 131 alone repeats every 256 bytes; mixing in i >> 7 makes neighbouring blocks differ.
    // The content is the same on each run.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 7));
    root = MakeIdentity({QStringLiteral("Test Update Root"), true});
    intermediate = MakeIdentity({QStringLiteral("Test Update Issuing"), true}, &root);
    publisher = MakeIdentity({Publisher}, &intermediate);
    // The same name and issuer as the publisher but an identity of its own, used as the second
    // signer.
    other = MakeIdentity({Publisher}, &intermediate);
    intruderRoot = MakeIdentity({QStringLiteral("Intruder Root"), true});
    // Carries the right name, so only the authority it descends from tells it from the publisher.
    intruderPublisher = MakeIdentity({Publisher}, &intruderRoot);
    noCodeSigning = MakeIdentity({Publisher, false, false}, &intermediate);
    lowerCase = MakeIdentity({QStringLiteral("tavrel")}, &intermediate);
    trailingBlank = MakeIdentity({QStringLiteral("Tavrel ")}, &intermediate);
    // The last two values are the validity in seconds from now: it began two days ago and ended
    // one day ago.
    expired = MakeIdentity({Publisher, false, true, -2 * 86400, -86400}, &intermediate);
    // It may sign data and code as far as its usages go, so what remains to refuse it for is that
    // it is an authority.
    CertSpec authority{Publisher, true};
    authority.keyUsage = "critical,digitalSignature,keyCertSign";
    authority.extendedKeyUsage = "codeSigning";
    authoritySigner = MakeIdentity(authority, &intermediate);
    // Only keyAgreement is allowed. Name, issuer and code-signing usage stay as for the publisher,
    // so the missing digitalSignature is the one difference.
    CertSpec encipherOnly{Publisher};
    encipherOnly.keyUsage = "critical,keyAgreement";
    noDigitalSignature = MakeIdentity(encipherOnly, &intermediate);
    // The limit sits on the issuer, the certificate below it is an ordinary one. The code-signing
    // twin further down shows that a limited issuer is acceptable if the limit includes code
    // signing.
    CertSpec mailOnly{QStringLiteral("Mail Issuing"), true};
    mailOnly.extendedKeyUsage = "emailProtection";
    mailIntermediate = MakeIdentity(mailOnly, &root);
    underMailIntermediate = MakeIdentity({Publisher}, &mailIntermediate);
    CertSpec codeOnly{QStringLiteral("Code Issuing"), true};
    codeOnly.extendedKeyUsage = "codeSigning";
    codeIntermediate = MakeIdentity(codeOnly, &root);
    underCodeIntermediate = MakeIdentity({Publisher}, &codeIntermediate);
    // The RSA sizes lie on both sides of the accepted minimum: 1024 bits are refused, 2048 pass.
    CertSpec weakRsa{Publisher}, rsa{Publisher}, weakEc{Publisher};
    weakRsa.key = "RSA:1024";
    rsa.key = "RSA:2048";
    weakEc.key = "P-224";
    rsa1024 = MakeIdentity(weakRsa, &intermediate);
    rsa2048 = MakeIdentity(rsa, &intermediate);
    ec224 = MakeIdentity(weakEc, &intermediate);
    CertSpec dsa{Publisher}, strongDsa{Publisher};
    dsa.key = "DSA:1024";
    strongDsa.key = "DSA:2048";
    dsa1024 = MakeIdentity(dsa, &intermediate);
    dsa2048 = MakeIdentity(strongDsa, &intermediate);
    QVERIFY(dsa1024.key && dsa2048.key);
}

void TestCodeSignature::checksFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<SignatureCheck>("expected");

    const QByteArray der = sign(content, {&publisher}, {&intermediate});
    // With an empty signature the rows below would no longer test what their names say.
    QVERIFY(!der.isEmpty());
    const QByteArray good = kwsign::AppendSignature(content, der);
    // Ships the issuer's certificate along, because the verifier is given the root only and needs
    // the link between the two.
    const auto signedBy = [&](const TestIdentity &id, const TestIdentity &issuer) {
        return kwsign::AppendSignature(content, sign(content, {&id}, {&issuer}));
    };

    QTest::newRow("signed by the publisher") << good << SignatureCheck::Valid;
    QTest::newRow("unsigned") << content << SignatureCheck::NoSignature;
    QTest::newRow("empty file") << QByteArray() << SignatureCheck::NoSignature;
    QTest::newRow("flipped byte in the signed part")
        << flipped(good, 1000) << SignatureCheck::NotVerified;
    // The last byte before the signature: a signed part taken one byte too short would miss this
    // change.
    QTest::newRow("flipped last signed byte")
        << flipped(good, content.size() - 1) << SignatureCheck::NotVerified;
    // Twenty bytes before the end of the DER the change leaves the structure readable, so the
    // expected answer is NotVerified and not BadStructure.
    QTest::newRow("flipped byte in the DER")
        << flipped(good, content.size() + der.size() - 20) << SignatureCheck::NotVerified;
    // One byte more than everything in front of the record, so the signature would have to begin
    // before the file does.
    QTest::newRow("length too large")
        << withRecord(good, record(quint32(content.size() + der.size() + 1)))
        << SignatureCheck::BadTrailer;
    QTest::newRow("length zero") << withRecord(good, record(0)) << SignatureCheck::BadTrailer;
    // The trailer is plausible in itself. But the signature is found by counting back from the
    // record, so it now starts one byte late and the DER lacks its first byte.
    QTest::newRow("length shorter than the DER")
        << withRecord(good, record(quint32(der.size() - 1))) << SignatureCheck::BadStructure;
    QTest::newRow("DER followed by a stray byte")
        << kwsign::AppendSignature(content, der + 'x') << SignatureCheck::BadStructure;
    QTest::newRow("reserved field set")
        << withRecord(good, record(quint32(der.size()), 1)) << SignatureCheck::BadTrailer;
    QTest::newRow("wrong id type")
        << withRecord(good, record(quint32(der.size()), 0, 1)) << SignatureCheck::BadTrailer;
    // Without its magic the file counts as unsigned, not as damaged.
    QByteArray wrongMagic = good;
    wrongMagic[wrongMagic.size() - 2] = '!';
    QTest::newRow("wrong magic") << wrongMagic << SignatureCheck::NoSignature;
    // Each of the two would be accepted alone; it is their number that is refused.
    QTest::newRow("two signers") << kwsign::AppendSignature(
                                        content,
                                        sign(content, {&publisher, &other}, {&intermediate}))
                                 << SignatureCheck::BadStructure;
    QTest::newRow("unpinned authority")
        << signedBy(intruderPublisher, intruderRoot) << SignatureCheck::NotVerified;
    // Shipping the pinned root changes nothing, as the signer's own chain still ends at the
    // intruder's root.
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
    QTest::newRow("signer is an authority")
        << signedBy(authoritySigner, intermediate) << SignatureCheck::UnfitSigner;
    QTest::newRow("key usage without digitalSignature")
        << signedBy(noDigitalSignature, intermediate) << SignatureCheck::UnfitSigner;
    QTest::newRow("intermediate limited to e-mail")
        << signedBy(underMailIntermediate, mailIntermediate) << SignatureCheck::UnfitSigner;
    QTest::newRow("intermediate limited to code signing")
        << signedBy(underCodeIntermediate, codeIntermediate) << SignatureCheck::Valid;
    QTest::newRow("RSA key of 1024 bits")
        << signedBy(rsa1024, intermediate) << SignatureCheck::UnfitSigner;
    QTest::newRow("RSA key of 2048 bits")
        << signedBy(rsa2048, intermediate) << SignatureCheck::Valid;
    QTest::newRow("EC key of 224 bits")
        << signedBy(ec224, intermediate) << SignatureCheck::UnfitSigner;
    // Key types outside the allowed ones are refused whatever their size.
    QTest::newRow("DSA key of 1024 bits")
        << signedBy(dsa1024, intermediate) << SignatureCheck::UnfitSigner;
    QTest::newRow("DSA key of 2048 bits")
        << signedBy(dsa2048, intermediate) << SignatureCheck::UnfitSigner;
    // Signer and issuer are those of the valid file, so the declared content type is the only
    // thing left to object to.
    QTest::newRow("content other than id-data")
        << kwsign::AppendSignature(
               content, signWithContentType(content, publisher, intermediate, NID_pkcs7_signed))
        << SignatureCheck::BadStructure;
    QTest::newRow("intermediate missing")
        << kwsign::AppendSignature(content, sign(content, {&publisher}))
        << SignatureCheck::NotVerified;
}

// The bundle holds the root alone; any intermediate has to come with the signature.
void TestCodeSignature::checksFile()
{
    QFETCH(QByteArray, file);
    QFETCH(SignatureCheck, expected);
    QCOMPARE(VerifyCodeSignature(file, root.certPem(), Publisher), expected);
}

void TestCodeSignature::streamedInPieces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<bool>("readsAgain");

    const QByteArray good =
        kwsign::AppendSignature(content, sign(content, {&publisher}, {&intermediate}));
    // Past 2 MiB the stream holds bytes back from the digest and must split
    // them where the signature begins.
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    const QByteArray largeGood =
        kwsign::AppendSignature(large, sign(large, {&publisher}, {&intermediate}));
    // A signature larger than the kept tail: the signed part is read again.
    QList<TestIdentity> many;
    QList<const TestIdentity *> chain{&intermediate};
    // These certificates take no part in the signer's chain, they only add size. The signature
    // must outgrow the kept tail of 512 KiB yet stay within the accepted 1 MiB, which leaves each
    // of the 1400 roughly 375 to 749 bytes.
    for (int i = 0; i < 1400; ++i)
        many.append(MakeIdentity({QStringLiteral("Filler %1").arg(i)}, &root));
    // The pointers are taken only once the list is complete, since appending may move its
    // elements; as_const rules out a detach, which would move them too.
    for (const TestIdentity &id : std::as_const(many))
        chain.append(&id);
    const QByteArray bigSignature =
        kwsign::AppendSignature(large, sign(large, {&publisher}, chain));
    // If the fillers came out too small, the last row would not force a second read, so this fails
    // early instead.
    QVERIFY(bigSignature.size() - large.size() > 512 * 1024);

    QTest::newRow("small file, one piece") << good << qsizetype(good.size()) << false;
    QTest::newRow("small file, byte by byte") << good << qsizetype(1) << false;
    QTest::newRow("large file, 64 KiB pieces") << largeGood << qsizetype(65536) << false;
    QTest::newRow("large file, odd pieces") << largeGood << qsizetype(100003) << false;
    QTest::newRow("large file, one piece") << largeGood << qsizetype(largeGood.size()) << false;
    QTest::newRow("signature larger than the kept tail")
        << bigSignature << qsizetype(65536) << true;
}

void TestCodeSignature::streamedInPieces()
{
    QFETCH(QByteArray, file);
    QFETCH(qsizetype, piece);
    QFETCH(bool, readsAgain);
    for (const bool tampered : {false, true}) {
        // A third of the way in lies within the signed part in each row, as the signature is
        // always the smaller part of the file.
        const QByteArray bytes = tampered ? flipped(file, file.size() / 3) : file;
        kw::platform::SignatureStream stream;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            stream.update(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        QCOMPARE(stream.size(), bytes.size());
        int reads = 0;
        // Stands in for reading the file again. It serves the same bytes the stream was fed,
        // tampered or not, and counts the calls.
        const auto result = stream.finish(
            [&](qint64 offset, char *data, qint64 size) {
                ++reads;
                std::memcpy(data, bytes.constData() + offset, size_t(size));
                return true;
            },
            root.certPem(), Publisher);
        QCOMPARE(result, tampered ? SignatureCheck::NotVerified : SignatureCheck::Valid);
        // Holds in both directions: a second read where the kept bytes suffice is a failure as
        // well.
        QCOMPARE(reads > 0, readsAgain);
    }
}

void TestCodeSignature::oversizedSignatureIsNotRead()
{
    // A trailer that announces a signature of 1 MiB and one byte, which the
    // file is large enough to hold: refused on the trailer alone.
    constexpr quint32 Announced = 1024 * 1024 + 1;
    // In front of the record stand the filler and the "x", 4097 bytes more than the record then
    // announces. The length therefore fits the file, and only the limit on its size can refuse it.
    const QByteArray file = kwsign::AppendSignature(QByteArray(Announced + 4096, 's'), "x");
    const QByteArray bytes = withRecord(file, record(Announced));
    kw::platform::SignatureStream stream;
    for (qsizetype at = 0; at < bytes.size(); at += 65536)
        stream.update(
            QByteArrayView(bytes).sliced(at, std::min<qsizetype>(65536, bytes.size() - at)));
    int reads = 0;
    // Fills in nothing, which is fine only because it must not be called.
    const auto result = stream.finish(
        [&](qint64, char *, qint64) {
            ++reads;
            return true;
        },
        root.certPem(), Publisher);
    QCOMPARE(result, SignatureCheck::BadTrailer);
    QCOMPARE(reads, 0);
}

void TestCodeSignature::nothingVerifiesWithoutPinnedAuthority()
{
    // This file is valid under the root, so the bundle is the only thing that varies below.
    const QByteArray good =
        kwsign::AppendSignature(content, sign(content, {&publisher}, {&intermediate}));
    QCOMPARE(VerifyCodeSignature(good, QByteArray(), Publisher), SignatureCheck::NoTrust);
    // A bundle of leaf certificates pins no authority at all.
    QCOMPARE(VerifyCodeSignature(good, publisher.certPem(), Publisher), SignatureCheck::NoTrust);
}

void TestCodeSignature::acceptsKernelSignFileOutput()
{
    if (!QFile::exists(KernelSignFile))
        QSKIP("the kernel's sign-file is not installed (Debian package linux-kbuild-6.1)");
    QTemporaryDir dir;
    // Issued by the root directly, because sign-file is handed a single certificate and has no
    // place for an intermediate.
    const TestIdentity direct = MakeIdentity({Publisher}, &root);
    QVERIFY(WriteFile(dir.filePath("key.pem"), direct.keyPem()));
    QVERIFY(WriteFile(dir.filePath("cert.pem"), direct.certPem()));
    QVERIFY(WriteFile(dir.filePath("payload"), content));
    QProcess p;
    // Without a separate destination sign-file writes the signed file over the payload, which is
    // why the payload is read back below.
    p.start(KernelSignFile,
            {"sha256", dir.filePath("key.pem"), dir.filePath("cert.pem"), dir.filePath("payload")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(dir.filePath("payload"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    QVERIFY(file.size() > content.size());

    // sign-file leaves the signer's certificate out of the signature, so the bundle must supply
    // it; the root is still what makes it trusted.
    const QByteArray bundle = root.certPem() + direct.certPem();
    QCOMPARE(VerifyCodeSignature(file, bundle, Publisher), SignatureCheck::Valid);
    QCOMPARE(VerifyCodeSignature(flipped(file, 10), bundle, Publisher),
             SignatureCheck::NotVerified);
    // Without the publisher's certificate in the bundle the signer is unknown.
    QCOMPARE(VerifyCodeSignature(file, root.certPem(), Publisher), SignatureCheck::NotVerified);
}

void TestCodeSignature::signerToolRefusesSignedInput()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("key.pem"), publisher.keyPem()));
    QVERIFY(WriteFile(dir.filePath("cert.pem"), publisher.certPem()));
    QVERIFY(WriteFile(dir.filePath("chain.pem"), intermediate.certPem()));
    QVERIFY(WriteFile(dir.filePath("payload"), content));
    // Gives -1 for a timeout or a crash, so the 1 expected below can only be the tool's own exit
    // code.
    const auto kwsign = [&](const QString &in, const QString &out) {
        QProcess p;
        p.start(builtProgram(QStringLiteral("kwsign")),
                {"--key", dir.filePath("key.pem"), "--cert", dir.filePath("cert.pem"), "--chain",
                 dir.filePath("chain.pem"), dir.filePath(in), dir.filePath(out)});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode()
                                                                                  : -1;
    };
    QCOMPARE(kwsign("payload", "signed"), 0);
    QFile f(dir.filePath("signed"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray once = f.readAll();
    QCOMPARE(VerifyCodeSignature(once, root.certPem(), Publisher), SignatureCheck::Valid);
    // The signature is added behind the content, which itself stays as it was.
    QVERIFY(once.startsWith(content));
    // Signed again, the file could be cut back to the inner signed file.
    QCOMPARE(kwsign("signed", "twice"), 1);
    // A refusal must leave no output file behind, not even an incomplete one.
    QVERIFY(!QFile::exists(dir.filePath("twice")));
}

QTEST_GUILESS_MAIN(TestCodeSignature)
#include "tst_codesignature.moc"
