#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

#include <memory>

// Throw-away certificates for the signature tests, made at run time.
struct TestIdentity
{
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;

    QByteArray certPem() const;
    QByteArray keyPem() const;
};

struct CertSpec
{
    QString commonName;
    bool authority = false;
    bool codeSigning = true;
    long validFromSeconds = -3600; // relative to now
    long validToSeconds = 30L * 24 * 3600;
    QByteArray key = "P-256";         // an EC curve, "RSA:<bits>" or "DSA:<bits>"
    QByteArray keyUsage = {};         // overrides the kind's usual one
    QByteArray extendedKeyUsage = {}; // overrides the kind's usual one (authorities have none)
};

// A new key of the spec's kind and a certificate for it, signed by issuer (self-signed when
// issuer is null).
TestIdentity MakeIdentity(const CertSpec &spec, const TestIdentity *issuer = nullptr);

// Writes data to path; false on failure.
bool WriteFile(const QString &path, const QByteArray &data);
