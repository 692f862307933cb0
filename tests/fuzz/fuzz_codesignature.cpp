#include "platform/codesignature.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The authority that signed the seeds, so that mutations of a signature that
// verifies reach every check behind the parsing.
QByteArray trust;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QFile file(QStringLiteral(KW_FUZZ_TRUST));
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s\n", KW_FUZZ_TRUST);
        abort();
    }
    trust = file.readAll();
    return 0;
}

// The input is a whole signed file: content, signature, record and magic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kw::platform::VerifyCodeSignature(QByteArrayView(data, qsizetype(size)), trust,
                                      QStringLiteral("Tavrel"));
    return 0;
}
