#pragma once

#include <QByteArray>
#include <QList>

#include <openssl/types.h>

namespace kwsign {

struct Signer
{
    EVP_PKEY *key;
    X509 *certificate;
};

// The DER of a detached CMS SignedData over content, SHA-256, one signer info
// per signer, with the signer certificates and the extra ones included.
// Empty on failure.
QByteArray SignDetached(const QByteArray &content, const QList<Signer> &signers,
                        const QList<X509 *> &extraCertificates);
// The same over everything content yields, read as a stream.
QByteArray SignDetached(BIO *content, const QList<Signer> &signers,
                        const QList<X509 *> &extraCertificates);

// True when data ends as a signed file does: signing it again would let the
// result be cut back to the inner, also valid, signed file.
bool EndsWithSignature(QByteArrayView data);

// The 12-byte record and the magic that follow a DER of derLength bytes;
// empty when the length does not fit the record.
QByteArray SignatureTrailer(qint64 derLength);

// content, the DER, the 12-byte record with the DER's length, and the magic.
QByteArray AppendSignature(const QByteArray &content, const QByteArray &der);

} // namespace kwsign
