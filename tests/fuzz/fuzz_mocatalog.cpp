#include "locale/mocatalog.h"

#include <cstddef>
#include <cstdint>

// The input is a catalog; a few keys are taken from its own bytes so that
// lookups reach real entries as well as misses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kw::locale::MoCatalog catalog;
    if (!catalog.parse(data, qsizetype(size)))
        return 0;
    catalog.headerField("Content-Type");
    const char *bytes = reinterpret_cast<const char *>(data);
    for (size_t at = 28; at < size; at += 1 + size / 8)
        catalog.lookup(QByteArrayView(bytes + at, qsizetype(std::min<size_t>(16, size - at))));
    catalog.lookup(QByteArrayView("Update"));
    return 0;
}
