#include "locale/catalogtable.h"
#include "locale/mocatalog.h"

#include <QBuffer>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

// The input is an executable's tail; its first 8 bytes give the table offset
// that the marker would hold. Every file the table lists is then read as a
// catalog, as the program reads the one of its language.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const qint64 first = qFromLittleEndian<qint64>(data);
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const kw::locale::CatalogTable table = kw::locale::CatalogTable::read(file, first);
    for (const kw::locale::AppendedFile &entry : table.files()) {
        if (!table.find(entry.name) || entry.offset + entry.size > qint64(size))
            __builtin_trap();
        kw::locale::MoCatalog catalog;
        if (catalog.parse(data + entry.offset, qsizetype(entry.size)))
            catalog.lookup(QByteArrayView("Update"));
    }
    return 0;
}
