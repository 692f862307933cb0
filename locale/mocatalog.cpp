/*
 * Checks a GNU MO catalog once and then answers lookups straight from its bytes. Parsing records
 * where the two string tables lie and verifies the range of each string and the order of the keys;
 * the binary search relies on both and checks neither again. The views a lookup returns point into
 * the caller's memory and last no longer than it does. A mapped catalog supplies that memory from
 * an open file and reports failure by throwing.
 */
#include "locale/mocatalog.h"

#include "common/error.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace kw::locale {

namespace {

constexpr quint32 Magic = 0x950412de;
constexpr qsizetype HeaderSize = 28;

// A key ends at its first NUL: a plural entry stores "msgid\0msgid_plural".
QByteArrayView untilNul(QByteArrayView s)
{
    const qsizetype nul = s.indexOf('\0');
    return nul < 0 ? s : s.first(nul);
}

// Orders by unsigned bytes, a prefix before the longer string: "file" comes before "files". The
// check in validate and the search must share this order.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    if (n > 0) {
        if (const int c = std::memcmp(a.data(), b.data(), size_t(n)))
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

quint32 MoCatalog::read32(qsizetype at) const
{
    const quint32 v = qFromLittleEndian<quint32>(bytes + at);
    return swapped ? qbswap(v) : v;
}

// A table row is 8 bytes: the string's length, then its offset from the start of the catalog. The
// index must be below entries.
QByteArrayView MoCatalog::string(qsizetype table, quint32 index) const
{
    const qsizetype at = table + qsizetype(index) * 8;
    return QByteArrayView(reinterpret_cast<const char *>(bytes) + read32(at + 4),
                          qsizetype(read32(at)));
}

bool MoCatalog::parse(const uchar *data, qsizetype length)
{
    // A catalog that fails any check answers no lookup at all.
    if (validate(data, length))
        return true;
    *this = MoCatalog();
    return false;
}

bool MoCatalog::validate(const uchar *data, qsizetype length)
{
    *this = MoCatalog();
    if (!data || length < HeaderSize)
        return false;
    bytes = data;
    size = length;
    // Read without read32, which depends on swapped, and that is settled only here.
    const quint32 magic = qFromLittleEndian<quint32>(data);
    if (magic == qbswap(Magic))
        swapped = true;
    else if (magic != Magic)
        return false;

    if (read32(4) != 0)
        return false;
    const quint64 n = read32(8);
    const quint64 keyTable = read32(12), translationTable = read32(16);
    const quint64 limit = quint64(length);
    // Summed in 64 bits: 0x20000000 entries times 8 would wrap to 0 in 32 bits and pass.
    if (keyTable + n * 8 > limit || translationTable + n * 8 > limit)
        return false;
    entries = quint32(n);
    keys = qsizetype(keyTable);
    translations = qsizetype(translationTable);

    for (quint32 i = 0; i < entries; ++i) {
        for (const qsizetype table : {keys, translations}) {
            const qsizetype at = table + qsizetype(i) * 8;
            if (quint64(read32(at + 4)) + read32(at) > limit)
                return false;
        }
        // Strictly ascending, so a duplicate key fails the catalog too. Row i - 1 had its range
        // checked in the previous round.
        if (i > 0 && compareBytes(untilNul(string(keys, i - 1)), untilNul(string(keys, i))) >= 0)
            return false;
    }
    return true;
}

QByteArrayView MoCatalog::lookup(QByteArrayView key) const
{
    return untilNul(lookupForms(key));
}

QByteArrayView MoCatalog::lookupForms(QByteArrayView key) const
{
    quint32 low = 0, high = entries;
    while (low < high) {
        const quint32 mid = low + (high - low) / 2;
        const int c = compareBytes(key, untilNul(string(keys, mid)));
        if (c == 0)
            return string(translations, mid);
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return {};
}

QByteArray MoCatalog::headerField(QByteArrayView name) const
{
    QByteArrayView rest = lookup(QByteArrayView("", 0));
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // The name must start the line and be followed at once by the colon: "Content" does not
        // match "Content-Type: ...".
        if (line.startsWith(name) && line.sliced(name.size()).startsWith(':'))
            return line.sliced(name.size() + 1).trimmed().toByteArray();
    }
    return {};
}

MappedCatalog::MappedCatalog(const QString &path, qint64 offset, qint64 length,
                             const QString &displayName)
    : file(std::make_unique<QFile>(path))
{
    if (!file->open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file ") + displayName);
    const qint64 fileSize = file->size();
    // Up to the end of the file; an offset beyond that leaves length negative, which is refused
    // below.
    if (length < 0)
        length = fileSize - offset;
    // Mapping past the end of the file would fault on first access.
    if (offset < 0 || length < 0 || offset > fileSize || length > fileSize - offset || length < 28)
        throw Error(QStringLiteral("This file is not a valid GNU gettext mo file: ") + displayName);
    // The mapping belongs to file and ends with it, so file must live as long as mo is used.
    const uchar *data = file->map(offset, length);
    if (!data)
        throw Error(QStringLiteral("Cannot map file ") + displayName +
                    QStringLiteral(" into memory. Reason: ") + file->errorString());
    if (!mo.parse(data, qsizetype(length)))
        throw Error(QStringLiteral("This file is not a valid GNU gettext mo file: ") + displayName);
}

MappedCatalog::~MappedCatalog() = default;

} // namespace kw::locale
