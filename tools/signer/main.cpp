// kwsign: appends a code signature to an executable.
// Usage: kwsign --key key.pem --cert cert.pem [--chain chain.pem] <file> [<output>]
#include "tools/signer/codesigner.h"

#include "platform/codesignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {

// Loads a PEM file into memory and gives OpenSSL a stream over it. The stream points into data
// without copying, so data must stay unchanged as long as bio is read. A file that cannot be
// opened leaves data empty, and reading a key or certificate from it then yields null.
struct Pem
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio{nullptr, BIO_free};
    explicit Pem(const QString &path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            data = f.readAll();
        bio.reset(BIO_new_mem_buf(data.constData(), int(data.size())));
    }
    QByteArray data;
};

int fail(const char *what)
{
    std::fprintf(stderr, "kwsign: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Appends a code signature to a file."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("key"), QStringLiteral("Private key (PEM)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("cert"), QStringLiteral("Signer certificate (PEM)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("chain"), QStringLiteral("Intermediate certificates (PEM)."),
                      QStringLiteral("file")});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to sign."));
    parser.addPositionalArgument(QStringLiteral("output"),
                                 QStringLiteral("Where to write (default: in place)."));
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    // showHelp exits the process, so the code below can rely on a key option, a certificate option
    // and one or two file names.
    if (files.isEmpty() || files.size() > 2 || !parser.isSet(QStringLiteral("key")) ||
        !parser.isSet(QStringLiteral("cert")))
        parser.showHelp(1);

    Pem keyPem(parser.value(QStringLiteral("key")));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyPem.bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    Pem certPem(parser.value(QStringLiteral("cert")));
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certPem.bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!key || !cert)
        return fail("cannot read the key or the certificate");

    // chain owns the certificates; extra holds the same pointers for SignDetached, so chain must
    // live until signing is done.
    std::vector<std::unique_ptr<X509, decltype(&X509_free)>> chain;
    QList<X509 *> extra;
    if (parser.isSet(QStringLiteral("chain"))) {
        Pem chainPem(parser.value(QStringLiteral("chain")));
        while (X509 *c = PEM_read_bio_X509(chainPem.bio.get(), nullptr, nullptr, nullptr)) {
            chain.emplace_back(c, X509_free);
            extra << c;
        }
    }

    // The file is streamed: any size the output's record can describe.
    QFile in(files[0]);
    if (!in.open(QIODevice::ReadOnly))
        return fail("cannot read the file");
    const qint64 size = in.size();
    constexpr qint64 magicSize = sizeof kw::platform::SignatureMagic - 1;
    // Only the tail is read. A file shorter than the magic cannot end with it and skips the test;
    // a failed seek is refused like a signed file.
    if (size >= magicSize &&
        (!in.seek(size - magicSize) || kwsign::EndsWithSignature(in.read(magicSize))))
        return fail("the file is already signed");
    std::unique_ptr<BIO, decltype(&BIO_free)> content(
        BIO_new_file(QFile::encodeName(files[0]).constData(), "rb"), BIO_free);
    if (!content)
        return fail("cannot read the file");
    // This pass reads the file through its own stream; the copy below reads it a second time
    // through in, so the file is not held in memory as a whole.
    const QByteArray der = kwsign::SignDetached(content.get(), {{key.get(), cert.get()}}, extra);
    if (der.isEmpty())
        return fail("signing failed");
    const QByteArray trailer = kwsign::SignatureTrailer(der.size());
    if (trailer.isEmpty())
        return fail("the signature is too large for its record");

    // With no output name the target is the input itself. That works because QSaveFile writes to a
    // temporary file until commit(), and an early return leaves the target untouched. The seek
    // undoes the move made by the magic test.
    QSaveFile out(files.value(1, files[0]));
    if (!out.open(QIODevice::WriteOnly) || !in.seek(0))
        return fail("cannot write the output");
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < size) {
        // A file of 2.5 MiB is copied as 1, 1 and 0.5 MiB. An end of file before size counts as an
        // error, and reading more than size, when the file has grown, shows up as copied != size
        // below.
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n <= 0 || out.write(chunk.constData(), n) != n)
            return fail("cannot copy the file");
        copied += n;
    }
    // The file must not have changed while it was signed.
    if (copied != size || in.size() != size)
        return fail("the file changed while it was signed");
    // The results of these two writes are not tested here: QSaveFile remembers a write error, and
    // commit() then fails.
    out.write(der);
    out.write(trailer);
    if (!out.commit())
        return fail("cannot write the output");
    return 0;
}
