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

// content, the DER, the 12-byte record with the DER's length, and the magic.
QByteArray AppendSignature(const QByteArray &content, const QByteArray &der);

} // namespace kwsign
