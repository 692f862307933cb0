#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

namespace kw::platform {

// Result of checking a file's appended code signature; only Valid passes.
enum class SignatureCheck
{
    Valid,
    NoTrust,        // no pinned authority is configured
    NoSignature,    // the trailer's magic is missing
    BadTrailer,     // reserved fields set, wrong kind, or a length that does not fit
                    // the file or exceeds 1 MiB
    BadStructure,   // the DER does not parse to exactly its length, is not detached
                    // SignedData over id-data, or has other than one signer
    NotVerified,    // digest, signature or chain to a pinned authority failed
    NotCodeSigning, // the signer lacks the code-signing extended key usage
    UnfitSigner,    // the signer is an authority, its key usage lacks digitalSignature,
                    // its key is not RSA of 2048 bits or more, EC of 256 or more
                    // or Ed25519, or an intermediate's extended key usage
                    // excludes code signing
    WrongPublisher, // the signer's common name is not the publisher's
};

// Checks a file that carries its signature appended behind the signed bytes:
// the DER of a detached CMS SignedData (SHA-256), a 12-byte record (all zero
// but the kind 2 and the big-endian length) and "~Module signature appended~\n".
// trustPem holds the pinned authorities (and may hold signer certificates that
// a signature does not carry); publisher is the exact common name required.
SignatureCheck VerifyCodeSignature(QByteArrayView file, const QByteArray &trustPem,
                                   const QString &publisher);

// The same check over a file that is handed over piece by piece as it is
// written, so that the digest is ready when the last byte arrives. Only the
// last bytes are kept; the file is read again (through readAt) only when its
// signature is larger than that.
class SignatureStream
{
public:
    SignatureStream();
    ~SignatureStream();
    SignatureStream(const SignatureStream &) = delete;
    SignatureStream &operator=(const SignatureStream &) = delete;

    // The next bytes of the file, in order.
    void update(QByteArrayView bytes);
    qint64 size() const;

    // Reads size bytes at offset of the same file; false on failure.
    using ReadAt = std::function<bool(qint64 offset, char *data, qint64 size)>;
    SignatureCheck finish(const ReadAt &readAt, const QByteArray &trustPem,
                          const QString &publisher);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The trailer magic, for tools that write the layout.
inline constexpr char SignatureMagic[] = "~Module signature appended~\n";

} // namespace kw::platform
