#include "platform/codesignature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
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
    void operator()(BIO *p) const { BIO_free_all(p); }
    void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
    void operator()(STACK_OF(X509_INFO) * p) const { sk_X509_INFO_pop_free(p, X509_INFO_free); }
    void operator()(unsigned char *p) const { OPENSSL_free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;
using OwnedCerts = std::unique_ptr<STACK_OF(X509), Free>;

constexpr qsizetype MagicSize = sizeof(SignatureMagic) - 1;
constexpr qsizetype RecordSize = 12;
constexpr qsizetype TrailerSize = MagicSize + RecordSize;
// Bytes held back from the digest until the end shows where the signed part
// stops; a signature larger than this makes the check read the file again.
constexpr qsizetype KeptTail = 256 * 1024;
// No honest signature comes near this; a larger one is refused before a byte
// of it is read.
constexpr qint64 MaxSignatureSize = 1024 * 1024;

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

// What a code-signing leaf must be beyond its extended key usage.
bool fitForSigning(X509 *cert)
{
    const uint32_t flags = X509_get_extension_flags(cert);
    if (flags & EXFLAG_CA)
        return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return false;
    const EVP_PKEY *key = X509_get0_pubkey(cert);
    if (!key)
        return false;
    // Only the key types known to be strong enough; DSA and the rest are refused.
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
        return EVP_PKEY_get_bits(key) >= 2048;
    case EVP_PKEY_EC:
        return EVP_PKEY_get_bits(key) >= 256;
    case EVP_PKEY_ED25519:
        return true;
    default:
        return false;
    }
}

// An intermediate that limits its extended key usage must allow code signing.
bool intermediatesAllowCodeSigning(STACK_OF(X509) * chain)
{
    // chain[0] is the signer, the last one the pinned authority.
    for (int i = 1; i + 1 < sk_X509_num(chain); ++i) {
        X509 *cert = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) &&
            !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN))
            return false;
    }
    return true;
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

// The signer's chain to a pinned authority; empty when it does not verify.
OwnedCerts verifiedChain(X509 *signer, CMS_ContentInfo *cms, X509_STORE *store,
                         STACK_OF(X509) * bundle)
{
    OwnedCerts untrusted(CMS_get1_certs(cms));
    if (!untrusted)
        untrusted.reset(sk_X509_new_null());
    if (!untrusted)
        return {};
    for (int i = 0; i < sk_X509_num(bundle); ++i) {
        X509 *cert = sk_X509_value(bundle, i);
        if (!sk_X509_push(untrusted.get(), cert))
            return {};
        X509_up_ref(cert);
    }
    Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), store, signer, untrusted.get()))
        return {};
    // OpenSSL 3.0 knows no code-signing purpose; the usages are checked by
    // hand instead, the chain itself is verified here.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
    if (X509_verify_cert(ctx.get()) != 1)
        return {};
    return OwnedCerts(X509_STORE_CTX_get1_chain(ctx.get()));
}

struct Trailer
{
    SignatureCheck problem = SignatureCheck::Valid;
    qint64 signedLength = 0;
    qint64 derLength = 0;
};

// Reads the trailer from the file's last TrailerSize bytes.
Trailer readTrailer(QByteArrayView last, qint64 fileSize)
{
    Trailer t;
    if (fileSize < TrailerSize ||
        last.last(MagicSize) != QByteArrayView(SignatureMagic, MagicSize)) {
        t.problem = SignatureCheck::NoSignature;
        return t;
    }
    const auto *record = reinterpret_cast<const unsigned char *>(last.data());
    // algo, hash, id_type, signer_len, key_id_len, three reserved bytes.
    static const unsigned char expectedHead[8] = {0, 0, 2, 0, 0, 0, 0, 0};
    if (std::memcmp(record, expectedHead, sizeof expectedHead) != 0) {
        t.problem = SignatureCheck::BadTrailer;
        return t;
    }
    t.derLength = (qint64(record[8]) << 24) | (qint64(record[9]) << 16) |
                  (qint64(record[10]) << 8) | qint64(record[11]);
    const qint64 available = fileSize - TrailerSize;
    if (t.derLength == 0 || t.derLength > available || t.derLength > MaxSignatureSize)
        t.problem = SignatureCheck::BadTrailer;
    t.signedLength = available - t.derLength;
    return t;
}

// The checks on the signature itself; digest holds the signed bytes' SHA-256
// in a digest BIO.
SignatureCheck verifySignature(QByteArrayView derBytes, BIO *digest, const QByteArray &trustPem,
                               const QString &publisher)
{
    const auto *der = reinterpret_cast<const unsigned char *>(derBytes.data());
    const unsigned char *cursor = der;
    Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &cursor, long(derBytes.size())));
    if (!cms || cursor != der + derBytes.size())
        return SignatureCheck::BadStructure;
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1 ||
        OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data)
        return SignatureCheck::BadStructure;
    STACK_OF(CMS_SignerInfo) *signerInfos = CMS_get0_SignerInfos(cms.get());
    if (!signerInfos || sk_CMS_SignerInfo_num(signerInfos) != 1)
        return SignatureCheck::BadStructure;
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signerInfos, 0);
    X509_ALGOR *digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlgorithm, nullptr);
    const ASN1_OBJECT *digestObject = nullptr;
    if (digestAlgorithm)
        X509_ALGOR_get0(&digestObject, nullptr, nullptr, digestAlgorithm);
    if (!digestObject || OBJ_obj2nid(digestObject) != NID_sha256)
        return SignatureCheck::BadStructure;

    Owned<X509_STORE> store(X509_STORE_new());
    OwnedCerts bundle(sk_X509_new_null());
    if (!store || !bundle || !loadTrust(trustPem, store.get(), bundle.get()))
        return SignatureCheck::NoTrust;

    // What CMS_verify does, with the digest taken while the file arrived.
    if (CMS_set1_signers_certs(cms.get(), bundle.get(), 0) < 1)
        return SignatureCheck::NotVerified;
    X509 *signer = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
    if (!signer)
        return SignatureCheck::NotVerified;
    const OwnedCerts chain = verifiedChain(signer, cms.get(), store.get(), bundle.get());
    if (!chain)
        return SignatureCheck::NotVerified;
    if (CMS_signed_get_attr_count(si) >= 0 && CMS_SignerInfo_verify(si) != 1)
        return SignatureCheck::NotVerified;
    if (CMS_SignerInfo_verify_content(si, digest) != 1)
        return SignatureCheck::NotVerified;

    if (!hasCodeSigningUsage(signer))
        return SignatureCheck::NotCodeSigning;
    if (!fitForSigning(signer) || !intermediatesAllowCodeSigning(chain.get()))
        return SignatureCheck::UnfitSigner;
    if (!commonNameIs(signer, publisher.toUtf8()))
        return SignatureCheck::WrongPublisher;
    return SignatureCheck::Valid;
}

Owned<BIO> newDigest()
{
    Owned<BIO> md(BIO_new(BIO_f_md()));
    BIO *sink = BIO_new(BIO_s_null());
    if (!md || !sink || !BIO_set_md(md.get(), EVP_sha256())) {
        BIO_free(sink);
        return {};
    }
    BIO_push(md.get(), sink);
    return md;
}

bool digestUpdate(BIO *md, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const int n = int(std::min<qsizetype>(bytes.size(), 1 << 30));
        if (BIO_write(md, bytes.data(), n) != n)
            return false;
        bytes = bytes.sliced(n);
    }
    return true;
}

} // namespace

struct SignatureStream::Private
{
    Owned<BIO> digest = newDigest();
    bool digestOk = digest != nullptr;
    QByteArray tail; // the last bytes, not yet in the digest
    qint64 total = 0;
};

SignatureStream::SignatureStream() : d(std::make_unique<Private>())
{
    d->tail.reserve(2 * KeptTail);
}

SignatureStream::~SignatureStream() = default;

qint64 SignatureStream::size() const
{
    return d->total;
}

void SignatureStream::update(QByteArrayView bytes)
{
    d->total += bytes.size();
    if (d->tail.size() + bytes.size() <= 2 * KeptTail) {
        d->tail.append(bytes);
        return;
    }
    // Everything but the last KeptTail bytes goes into the digest now.
    const qsizetype excess = d->tail.size() + bytes.size() - KeptTail;
    const qsizetype fromTail = std::min(excess, d->tail.size());
    const qsizetype fromBytes = excess - fromTail;
    d->digestOk = d->digestOk &&
                  digestUpdate(d->digest.get(), QByteArrayView(d->tail).first(fromTail)) &&
                  digestUpdate(d->digest.get(), bytes.first(fromBytes));
    d->tail.remove(0, fromTail);
    d->tail.append(bytes.sliced(fromBytes));
}

SignatureCheck SignatureStream::finish(const ReadAt &readAt, const QByteArray &trustPem,
                                       const QString &publisher)
{
    if (trustPem.trimmed().isEmpty())
        return SignatureCheck::NoTrust;
    if (d->total < TrailerSize)
        return SignatureCheck::NoSignature;
    const Trailer trailer = readTrailer(QByteArrayView(d->tail).last(TrailerSize), d->total);
    if (trailer.problem != SignatureCheck::Valid)
        return trailer.problem;

    const qint64 inDigest = d->total - d->tail.size();
    QByteArray der;
    if (trailer.signedLength >= inDigest) {
        const qsizetype split = qsizetype(trailer.signedLength - inDigest);
        d->digestOk =
            d->digestOk && digestUpdate(d->digest.get(), QByteArrayView(d->tail).first(split));
        der = d->tail.mid(split, qsizetype(trailer.derLength));
    } else {
        // A signature larger than the kept tail: digest the signed part afresh.
        d->digest = newDigest();
        d->digestOk = d->digest != nullptr;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 at = 0; d->digestOk && at < trailer.signedLength;) {
            const qint64 n = std::min<qint64>(chunk.size(), trailer.signedLength - at);
            d->digestOk = readAt(at, chunk.data(), n) &&
                          digestUpdate(d->digest.get(), QByteArrayView(chunk).first(n));
            at += n;
        }
        der.resize(qsizetype(trailer.derLength));
        if (!readAt(trailer.signedLength, der.data(), trailer.derLength))
            return SignatureCheck::NotVerified;
    }
    d->tail.clear();
    if (!d->digestOk)
        return SignatureCheck::NotVerified;
    const SignatureCheck result = verifySignature(der, d->digest.get(), trustPem, publisher);
    ERR_clear_error();
    return result;
}

SignatureCheck VerifyCodeSignature(QByteArrayView file, const QByteArray &trustPem,
                                   const QString &publisher)
{
    SignatureStream stream;
    stream.update(file);
    return stream.finish(
        [file](qint64 offset, char *data, qint64 size) {
            if (offset < 0 || size < 0 || offset + size > file.size())
                return false;
            std::memcpy(data, file.data() + offset, size_t(size));
            return true;
        },
        trustPem, publisher);
}

} // namespace kw::platform
