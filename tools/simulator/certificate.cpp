/*
 * Builds a TLS server identity in memory: a new key pair, an X.509 certificate signed with that
 * same key, and both again as Qt objects. OpenSSL makes them and PEM text in memory buffers
 * carries them over to Qt. A failed step becomes an exception through check, and the unique_ptr
 * wrappers then free whatever was already made. The order of steps matters: subject before issuer,
 * public key before extensions, signature last.
 */
#include "certificate.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace kwsim {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

void addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    // Clears the database field of the otherwise uninitialised context; the next call fills in the
    // rest. The certificate is both issuer and subject there because it signs itself.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext still frees its own object. Position -1 appends.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

QByteArray toPem(BIO *bio)
{
    char *data = nullptr;
    // data points into the BIO's own buffer. The QByteArray copies it, so the result outlives the
    // BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

} // namespace

ServerIdentity makeServerIdentity()
{
    PKeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");

    X509Ptr cert(X509_new());
    check(cert != nullptr, "X509_new");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");

    BnPtr serial(BN_new());
    // The issuer name is the same in each run, and some clients refuse two certificates that share
    // issuer and serial number, hence 64 random bits.
    check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");

    // An hour back, so a clock that differs a little between processes still accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) != nullptr, "notAfter");

    X509_NAME *name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char *>("Kwillwatch test"), -1,
                                     -1, 0) == 1,
          "subject");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                                     0) == 1,
          "subject");
    // Copies the name as it is now, so both entries must already be in it.
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "X509_set_pubkey");

    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    // "hash" is computed from the certificate's public key, which must be set by now.
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");

    // The signature covers all fields above, so nothing may change after it. Success returns the
    // signature's length, hence > 0 and not == 1.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(certBio && keyBio, "BIO_new");
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "PEM_write_bio_X509");
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr) == 1,
          "PEM_write_bio_PrivateKey");

    ServerIdentity identity{QSslCertificate(toPem(certBio.get()), QSsl::Pem),
                            QSslKey(toPem(keyBio.get()), QSsl::Ec, QSsl::Pem)};
    // Qt's constructors don't throw on bad PEM but give null objects.
    check(!identity.certificate.isNull() && !identity.key.isNull(), "loading into Qt");
    return identity;
}

} // namespace kwsim
