#include "codesignature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace kw::platform {

namespace {

struct Free
{
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
    void operator()(STACK_OF(X509_INFO) * p) const { sk_X509_INFO_pop_free(p, X509_INFO_free); }
    void operator()(unsigned char *p) const { OPENSSL_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;
using OwnedCerts = std::unique_ptr<STACK_OF(X509), Free>;
using OwnedSigners = std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509) * p) {
                                         sk_X509_free(p); // certificates stay owned by the CMS
                                     })>;

constexpr qsizetype MagicSize = sizeof(SignatureMagic) - 1;
constexpr qsizetype RecordSize = 12;

// Every certificate of the bundle; the authorities among them also go into
// the store, the rest only serve to find a signer that the signature omits.
bool loadTrust(const QByteArray &pem, X509_STORE *store, STACK_OF(X509) * all)
{
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return false;
    Owned<STACK_OF(X509_INFO)> infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return false;
    int authorities = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509 *cert = sk_X509_INFO_value(infos.get(), i)->x509;
        if (!cert)
            continue;
        if (!sk_X509_push(all, cert))
            return false;
        X509_up_ref(cert);
        if (X509_check_ca(cert) > 0) {
            if (!X509_STORE_add_cert(store, cert))
                return false;
            ++authorities;
        }
    }
    return authorities > 0;
}

bool hasCodeSigningUsage(X509 *cert)
{
    return (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) &&
           (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN);
}

bool commonNameIs(X509 *cert, const QByteArray &expected)
{
    const X509_NAME *subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    // One common name only: with several, which one "is" the name is unclear.
    if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0)
        return false;
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return false;
    Owned<unsigned char> owned(utf8);
    return QByteArrayView(reinterpret_cast<const char *>(utf8), length) == expected;
}

SignatureCheck verify(QByteArrayView file, const QByteArray &trustPem, const QString &publisher)
{
    if (trustPem.trimmed().isEmpty())
        return SignatureCheck::NoTrust;
    if (file.size() < MagicSize + RecordSize ||
        file.last(MagicSize) != QByteArrayView(SignatureMagic, MagicSize))
        return SignatureCheck::NoSignature;

    const auto *record =
        reinterpret_cast<const unsigned char *>(file.data() + file.size() - MagicSize - RecordSize);
    // algo, hash, id_type, signer_len, key_id_len, three reserved bytes.
    static const unsigned char expectedHead[8] = {0, 0, 2, 0, 0, 0, 0, 0};
    if (std::memcmp(record, expectedHead, sizeof expectedHead) != 0)
        return SignatureCheck::BadTrailer;
    const quint32 derLength = (quint32(record[8]) << 24) | (quint32(record[9]) << 16) |
                              (quint32(record[10]) << 8) | quint32(record[11]);
    const qsizetype available = file.size() - MagicSize - RecordSize;
    if (derLength == 0 || derLength > quint32(available) || derLength > quint32(INT_MAX))
        return SignatureCheck::BadTrailer;
    const qsizetype signedLength = available - derLength;

    const auto *der = reinterpret_cast<const unsigned char *>(file.data() + signedLength);
    const unsigned char *cursor = der;
    Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &cursor, long(derLength)));
    if (!cms || cursor != der + derLength)
        return SignatureCheck::BadStructure;
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1)
        return SignatureCheck::BadStructure;
    STACK_OF(CMS_SignerInfo) *signerInfos = CMS_get0_SignerInfos(cms.get());
    if (!signerInfos || sk_CMS_SignerInfo_num(signerInfos) != 1)
        return SignatureCheck::BadStructure;
    X509_ALGOR *digest = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signerInfos, 0), nullptr, nullptr, &digest,
                             nullptr);
    const ASN1_OBJECT *digestObject = nullptr;
    if (digest)
        X509_ALGOR_get0(&digestObject, nullptr, nullptr, digest);
    if (!digestObject || OBJ_obj2nid(digestObject) != NID_sha256)
        return SignatureCheck::BadStructure;

    Owned<X509_STORE> store(X509_STORE_new());
    OwnedCerts bundle(sk_X509_new_null());
    if (!store || !bundle || !loadTrust(trustPem, store.get(), bundle.get()))
        return SignatureCheck::NoTrust;
    // OpenSSL 3.0 knows no code-signing purpose, and CMS would otherwise apply
    // the S/MIME one, which a code-signing certificate fails. The usage is
    // checked by hand below instead; the chain itself is still verified.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);

    Owned<BIO> content(
        BIO_new_mem_buf(file.data(), static_cast<int>(std::min<qsizetype>(signedLength, INT_MAX))));
    if (!content || signedLength > INT_MAX)
        return SignatureCheck::NotVerified;
    if (CMS_verify(cms.get(), bundle.get(), store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        ERR_clear_error();
        return SignatureCheck::NotVerified;
    }
    OwnedSigners signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return SignatureCheck::BadStructure;
    X509 *signer = sk_X509_value(signers.get(), 0);
    if (!hasCodeSigningUsage(signer))
        return SignatureCheck::NotCodeSigning;
    if (!commonNameIs(signer, publisher.toUtf8()))
        return SignatureCheck::WrongPublisher;
    return SignatureCheck::Valid;
}

} // namespace

SignatureCheck VerifyCodeSignature(QByteArrayView file, const QByteArray &trustPem,
                                   const QString &publisher)
{
    const SignatureCheck result = verify(file, trustPem, publisher);
    ERR_clear_error();
    return result;
}

} // namespace kw::platform
