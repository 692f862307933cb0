/*
 * Makes keys and X.509 certificates in memory with OpenSSL and turns them into PEM text.
 * MakeIdentity creates the key first, fills in the certificate around it, adds the extensions and
 * signs at the end, with the issuer's key or with its own. The PEM methods write into a memory
 * BIO, whose bytes drain copies out.
 */
#include "tests/support/testpki.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The BIO owns the bytes it hands out and frees them with itself, so they are copied into the
// result while it is still alive.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// The value is in OpenSSL's configuration syntax. The context names both certificates because
// "hash" and "keyid" are worked out from them. X509_add_ext stores a copy, so the extension made
// here is freed.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The caller owns the returned key. The number after the four-character prefix is the size in
// bits: "RSA:2048" gives 2048.
EVP_PKEY *newKey(const QByteArray &spec)
{
    if (spec.startsWith("RSA:"))
        return EVP_RSA_gen(spec.mid(4).toUInt());
    if (spec.startsWith("DSA:")) {
        // DSA needs its domain parameters first.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> paramCtx(
            EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY *params = nullptr;
        if (!paramCtx || EVP_PKEY_paramgen_init(paramCtx.get()) <= 0 ||
            EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), spec.mid(4).toInt()) <= 0 ||
            EVP_PKEY_paramgen(paramCtx.get(), &params) <= 0)
            return nullptr;
        // The parameters serve to generate the key and are released on return; the key is an
        // object of its own.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(params, EVP_PKEY_free);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keyCtx(
            EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY *key = nullptr;
        if (!keyCtx || EVP_PKEY_keygen_init(keyCtx.get()) <= 0 ||
            EVP_PKEY_keygen(keyCtx.get(), &key) <= 0)
            return nullptr;
        return key;
    }
    // A spec without either prefix is passed on whole as a curve name, such as P-256.
    return EVP_EC_gen(spec.constData());
}

} // namespace

QByteArray TestIdentity::certPem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert.get());
    return drain(bio.get());
}

QByteArray TestIdentity::keyPem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio.get());
}

TestIdentity MakeIdentity(const CertSpec &spec, const TestIdentity *issuer)
{
    TestIdentity id;
    id.key.reset(newKey(spec.key), EVP_PKEY_free);
    id.cert.reset(X509_new(), X509_free);
    X509 *cert = id.cert.get();
    // The version field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits eight bytes in DER, where a set bit would need a
    // leading zero byte: 0x9a becomes 0x1a.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), spec.validFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), spec.validToSeconds);
    X509_set_pubkey(cert, id.key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray cn = spec.commonName.toUtf8();
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()),
                               int(cn.size()), -1, 0);
    // Without an issuer the certificate stands as its own, so its subject name has to be complete
    // before it is copied below.
    X509 *issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    // The hash is taken over the public key, so the key must be set by now. A self-signed
    // certificate's authority identifier is read from the subject identifier, hence this order.
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    addExtension(cert, issuerCert, NID_basic_constraints,
                 spec.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    const QByteArray keyUsage = !spec.keyUsage.isEmpty() ? spec.keyUsage
                                : spec.authority ? QByteArray("critical,keyCertSign,cRLSign")
                                                 : QByteArray("critical,digitalSignature");
    addExtension(cert, issuerCert, NID_key_usage, keyUsage.constData());
    // An authority without an explicit value ends up with an empty string, and the extension is
    // then left out.
    const QByteArray extendedKeyUsage = !spec.extendedKeyUsage.isEmpty() ? spec.extendedKeyUsage
                                        : spec.authority                 ? QByteArray()
                                        : spec.codeSigning               ? QByteArray("codeSigning")
                                                           : QByteArray("emailProtection");
    if (!extendedKeyUsage.isEmpty())
        addExtension(cert, issuerCert, NID_ext_key_usage, extendedKeyUsage.constData());
    // The signature covers all the fields and extensions set above, so nothing may change after
    // it.
    X509_sign(cert, issuer ? issuer->key.get() : id.key.get(), EVP_sha256());
    return id;
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // Flushing is part of the result because write may merely fill the buffer, and a full disk
    // would show up later.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() &&
           f.flush();
}
