#include "notifier/profiles/profilefile.h"

#include "common/error.h"

#include <cstddef>
#include <cstdint>

// The program's translation lookup, which the profiles' messages go through;
// the catalogs are not what is fuzzed here.
QString _(const QString &text)
{
    return text;
}

// The input is a watch-profile file as the user may have edited it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)kwillwatch::ParseProfiles(json);
    } catch (const kw::Error &) {
        // A file refused with a message for the user; anything else is a fault.
    }
    return 0;
}
