#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kw::platform {

// Result of checking a file's appended code signature; only Valid passes.
enum class SignatureCheck
{
    Valid,
    NoTrust,        // no pinned authority is configured
    NoSignature,    // the trailer's magic is missing
    BadTrailer,     // reserved fields set, wrong kind, or a length that does not fit
    BadStructure,   // the DER does not parse to exactly its length, is not detached
                    // SignedData, or has other than one signer
    NotVerified,    // digest, signature or chain to a pinned authority failed
    NotCodeSigning, // the signer lacks the code-signing extended key usage
    WrongPublisher, // the signer's common name is not the publisher's
};

// Checks a file that carries its signature appended behind the signed bytes:
// the DER of a detached CMS SignedData (SHA-256), a 12-byte record (all zero
// but the kind 2 and the big-endian length) and "~Module signature appended~\n".
// trustPem holds the pinned authorities (and may hold signer certificates that
// a signature does not carry); publisher is the exact common name required.
SignatureCheck VerifyCodeSignature(QByteArrayView file, const QByteArray &trustPem,
                                   const QString &publisher);

// The trailer magic, for tools that write the layout.
inline constexpr char SignatureMagic[] = "~Module signature appended~\n";

} // namespace kw::platform
