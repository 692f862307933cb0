#include "locale/catalogtable.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

// The packaging tool finds this in the executable file and writes the table
// offset into the 8 bytes behind the text. It must be the only copy of these
// bytes in the file, so the text is spelled out nowhere else. The build keeps
// it in every program by name, whether or not the program looks texts up.
extern "C" {
[[gnu::used]] constinit char kwCatalogMarker[36 + 8] =
    "6637DB2E-62E1-4A60-AC19-C23867046A89\0\0\0\0\0\0\0";
}

namespace kw::locale {

namespace {

constexpr qsizetype MarkerLength = 36;
constexpr qint64 EntryFieldsSize = 24;
// A name longer than this is not something the packaging tool writes.
constexpr qint64 MaxNameSize = 64 * 1024;

bool readInt64(QIODevice &file, qint64 &value)
{
    uchar raw[8];
    if (file.read(reinterpret_cast<char *>(raw), 8) != 8)
        return false;
    value = qFromLittleEndian<qint64>(raw);
    return true;
}

bool lessNoCase(const AppendedFile &a, const AppendedFile &b)
{
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
}

QString trimmedName(const QByteArray &raw)
{
    qsizetype begin = 0, end = raw.size();
    while (begin < end && uchar(raw[begin]) <= ' ')
        ++begin;
    while (end > begin && uchar(raw[end - 1]) <= ' ')
        --end;
    return QString::fromUtf8(raw.mid(begin, end - begin));
}

} // namespace

CatalogTable::CatalogTable(QList<AppendedFile> files) : list(std::move(files))
{
    std::stable_sort(list.begin(), list.end(), lessNoCase);
}

CatalogTable CatalogTable::read(QIODevice &file, qint64 first)
{
    QList<AppendedFile> files;
    const qint64 fileSize = file.size();
    qint64 at = first;
    while (at > 0 && at <= fileSize - 8 && file.seek(at)) {
        qint64 next = 0;
        if (!readInt64(file, next) || next == 0)
            break;
        AppendedFile entry;
        // Entries follow each other towards the end of the file; anything
        // else is a damaged or looping chain.
        if (next < at + EntryFieldsSize || next - at - EntryFieldsSize > MaxNameSize)
            break;
        if (!readInt64(file, entry.offset) || !readInt64(file, entry.size))
            break;
        if (entry.offset < 0 || entry.size < 0 || entry.offset > fileSize ||
            entry.size > fileSize - entry.offset)
            break;
        const qint64 nameSize = next - at - EntryFieldsSize;
        const QByteArray name = file.read(nameSize);
        if (name.size() != nameSize)
            break;
        entry.name = trimmedName(name);
        files.append(entry);
        at = next;
    }
    return CatalogTable(std::move(files));
}

const AppendedFile *CatalogTable::find(const QString &name) const
{
    const auto it = std::lower_bound(list.begin(), list.end(), AppendedFile{name}, lessNoCase);
    if (it == list.end() || it->name.compare(name, Qt::CaseInsensitive) != 0)
        return nullptr;
    return &*it;
}

QByteArray MarkerText()
{
    QByteArray text(MarkerLength, Qt::Uninitialized);
    const volatile char *p = kwCatalogMarker;
    for (qsizetype i = 0; i < MarkerLength; ++i)
        text[i] = p[i];
    return text;
}

qint64 AppendedTableOffset()
{
    // Read through volatile: the packaging tool changes these bytes in the
    // file after linking, so the compiler must not fold the zero it sees.
    const volatile char *p = kwCatalogMarker + MarkerLength;
    uchar raw[8];
    for (int i = 0; i < 8; ++i)
        raw[i] = uchar(p[i]);
    return qFromLittleEndian<qint64>(raw);
}

} // namespace kw::locale
