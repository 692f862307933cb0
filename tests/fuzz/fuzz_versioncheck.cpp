#include "notifier/update/versioncheck.h"

#include "locale/gettext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The offer's text goes through the translation; the catalogs are not what is
// fuzzed here.
QString _(const QString &text)
{
    return text;
}

// The input is the Content-Type header's value, a line feed, then the body as
// the check reads it (cut at its limit).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype eol = input.indexOf('\n');
    const QByteArray contentType = eol < 0 ? QByteArray() : input.left(eol);
    const QByteArray body = input.mid(eol + 1).left(kwillwatch::VersionCheck::BodyLimit);

    const QString answer = kwillwatch::DecodeVersionBody(body, contentType);
    // Without a charset named anywhere, the body is read byte for byte.
    if (!input.toLower().contains("charset") && answer != QString::fromLatin1(body)) {
        fprintf(stderr, "a body without a charset was not read as ISO-8859-1\n");
        abort();
    }
    kwillwatch::UpdateOfferText(answer, QStringLiteral("Kwillwatch"));
    return 0;
}
