/*
 * Builds a detached CMS signature with OpenSSL and lays out what follows the signed content in a
 * file. The in-memory SignDetached wraps its content in a stream and hands it to the stream
 * version; a failure comes back as an empty array. AppendSignature joins content, DER and trailer
 * in memory, while a caller that streams a large file can take the DER and SignatureTrailer and
 * write the pieces itself.
 */
#include "codesigner.h"

#include "platform/codesignature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace kwsign {

QByteArray SignDetached(const QByteArray &content, const QList<Signer> &signers,
                        const QList<X509 *> &extraCertificates)
{
    // A memory stream counts in int: never sign a truncated view.
    if (content.size() > INT_MAX)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> data(
        BIO_new_mem_buf(content.constData(), int(content.size())), BIO_free);
    return data ? SignDetached(data.get(), signers, extraCertificates) : QByteArray();
}

QByteArray SignDetached(BIO *content, const QList<Signer> &signers,
                        const QList<X509 *> &extraCertificates)
{
    // CMS_PARTIAL keeps the structure open so that signers and certificates can be added before
    // CMS_final reads the content and signs. CMS_BINARY stops line ending conversion, which would
    // change the digest.
    constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
    if (!cms)
        return {};
    for (const Signer &s : signers)
        if (!CMS_add1_signer(cms.get(), s.certificate, s.key, EVP_sha256(), flags))
            return {};
    for (X509 *cert : extraCertificates)
        if (!CMS_add1_cert(cms.get(), cert))
            return {};
    if (!CMS_final(cms.get(), content, nullptr, flags))
        return {};
    unsigned char *der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        return {};
    QByteArray result(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return result;
}

QByteArray SignatureTrailer(qint64 derLength)
{
    // The verifier takes lengths up to INT_MAX only.
    if (derLength <= 0 || derLength > INT_MAX)
        return {};
    // The length goes into the last four bytes, high byte first: 4660 (0x1234) is stored as 0, 0,
    // 0x12, 0x34.
    const quint32 n = quint32(derLength);
    const char record[12] = {
        0, 0, 2, 0, 0, 0, 0, 0, char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    // The explicit size is needed because the record starts with a zero byte, at which a C string
    // would end.
    return QByteArray(record, sizeof record) + kw::platform::SignatureMagic;
}

bool EndsWithSignature(QByteArrayView data)
{
    return data.endsWith(QByteArrayView(kw::platform::SignatureMagic));
}

QByteArray AppendSignature(const QByteArray &content, const QByteArray &der)
{
    QByteArray out;
    out.reserve(content.size() + der.size() + 40);
    out += content;
    out += der;
    out += SignatureTrailer(der.size());
    return out;
}

} // namespace kwsign
