/*
 * Finds the .kwversion section of an ELF file and looks up values in the version tree it holds.
 * FileVersionInfoSize and FileVersionInfo each open the file and call findVersionSection, which
 * checks the identification bytes and picks the 32- or 64-bit form of findSection; the Span it
 * returns gives the size or the bytes to copy. VerQueryValue touches no file: it walks a block
 * already in memory, from the root node down one child per path part. Offsets and lengths are
 * tested against the file size or the enclosing node before use.
 */
#include "platform/versionresource.h"

#include <QFile>
#include <QtEndian>

#include <elf.h>

#include <cstring>
#include <optional>

namespace kw::platform {

namespace {

// ---- The .kwversion section of an ELF file ----

constexpr char SectionName[] = ".kwversion"; // compared with its terminating zero

struct Span
{
    quint64 offset = 0;
    quint64 size = 0;
};

bool fits(quint64 offset, quint64 size, quint64 fileSize)
{
    // Subtracts instead of adding, because offset + size could wrap round. With a file of 100
    // bytes, offset 90 and size 20, 20 exceeds the 10 bytes left and the range is refused.
    return offset <= fileSize && size <= fileSize - offset;
}

bool readAt(QFile &file, quint64 offset, void *out, quint64 size)
{
    if (!fits(offset, size, quint64(file.size())) || !file.seek(qint64(offset)))
        return false;
    return file.read(static_cast<char *>(out), qint64(size)) == qint64(size);
}

// The file's byte order is its own and need not match the machine's, so header fields go through
// here before use.
template <typename T> T fromFile(T raw, bool bigEndian)
{
    return bigEndian ? qFromBigEndian(raw) : qFromLittleEndian(raw);
}

template <typename Ehdr, typename Shdr> std::optional<Span> findSection(QFile &file, bool bigEndian)
{
    const quint64 fileSize = quint64(file.size());
    Ehdr header;
    if (!readAt(file, 0, &header, sizeof header))
        return std::nullopt;
    const quint64 tableOffset = fromFile(header.e_shoff, bigEndian);
    const quint64 entrySize = fromFile(header.e_shentsize, bigEndian);
    quint64 count = fromFile(header.e_shnum, bigEndian);
    quint64 namesIndex = fromFile(header.e_shstrndx, bigEndian);
    // Entries may be larger than the struct read from them but not smaller; this also keeps the
    // division below from dividing by zero.
    if (tableOffset == 0 || entrySize < sizeof(Shdr))
        return std::nullopt;

    auto section = [&](quint64 index, Shdr &out) {
        return readAt(file, tableOffset + index * entrySize, &out, sizeof out);
    };

    // Past 0xff00 sections the real count and name index live in section 0.
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Shdr first;
        if (!section(0, first))
            return std::nullopt;
        if (count == 0)
            count = fromFile(first.sh_size, bigEndian);
        if (namesIndex == SHN_XINDEX)
            namesIndex = fromFile(first.sh_link, bigEndian);
    }
    // The whole table must lie within the file. This bounds the loop below and keeps index *
    // entrySize from overflowing.
    if (count > (fileSize - std::min(tableOffset, fileSize)) / entrySize || namesIndex >= count)
        return std::nullopt;

    Shdr names;
    if (!section(namesIndex, names) || fromFile(names.sh_type, bigEndian) != SHT_STRTAB)
        return std::nullopt;
    const quint64 namesOffset = fromFile(names.sh_offset, bigEndian);
    const quint64 namesSize = fromFile(names.sh_size, bigEndian);
    if (!fits(namesOffset, namesSize, fileSize))
        return std::nullopt;

    for (quint64 i = 0; i < count; ++i) {
        Shdr entry;
        if (!section(i, entry))
            return std::nullopt;
        const quint64 nameOffset = fromFile(entry.sh_name, bigEndian);
        char name[sizeof SectionName];
        // The name takes 11 bytes with its zero, so an entry with fewer bytes left in the name
        // table cannot match. Comparing the zero too rules out longer names that merely begin the
        // same way.
        if (nameOffset >= namesSize || namesSize - nameOffset < sizeof name ||
            !readAt(file, namesOffset + nameOffset, name, sizeof name) ||
            std::memcmp(name, SectionName, sizeof name) != 0)
            continue;
        const Span span{fromFile(entry.sh_offset, bigEndian), fromFile(entry.sh_size, bigEndian)};
        // A NOBITS section occupies no bytes in the file, so there is nothing to read.
        if (fromFile(entry.sh_type, bigEndian) == SHT_NOBITS ||
            !fits(span.offset, span.size, fileSize))
            return std::nullopt;
        return span;
    }
    return std::nullopt;
}

std::optional<Span> findVersionSection(QFile &file)
{
    unsigned char ident[EI_NIDENT];
    if (!readAt(file, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
        return std::nullopt;
    const bool bigEndian = ident[EI_DATA] == ELFDATA2MSB;
    switch (ident[EI_CLASS]) {
    case ELFCLASS32:
        return findSection<Elf32_Ehdr, Elf32_Shdr>(file, bigEndian);
    case ELFCLASS64:
        return findSection<Elf64_Ehdr, Elf64_Shdr>(file, bigEndian);
    default:
        return std::nullopt;
    }
}

// ---- Nodes of a VS_VERSIONINFO block ----
//
// Each node: wLength, wValueLength, wType (1 = text, whose value length counts
// 16-bit characters), a zero-terminated UTF-16LE key, padding to 32 bits, the
// value, then its children, each on a 32-bit boundary. Offsets are relative to
// the start of the block.

struct Node
{
    qsizetype end = 0;
    QString key;
    qsizetype valueOffset = 0;
    qsizetype valueSize = 0;
    qsizetype childrenOffset = 0;
};

qsizetype alignUp(qsizetype offset)
{
    return (offset + 3) & ~qsizetype(3);
}

quint16 wordAt(QByteArrayView block, qsizetype offset)
{
    return qFromLittleEndian<quint16>(block.data() + offset);
}

// The node at offset, which must lie wholly before limit.
std::optional<Node> parseNode(QByteArrayView block, qsizetype offset, qsizetype limit)
{
    if (offset > limit || limit - offset < 6)
        return std::nullopt;
    const quint16 length = wordAt(block, offset);
    const quint16 valueLength = wordAt(block, offset + 2);
    const quint16 type = wordAt(block, offset + 4);
    // The minimum of 6 covers the three header words and makes findChild advance on every round.
    if (length < 6 || length > limit - offset)
        return std::nullopt;

    Node node;
    node.end = offset + length;
    qsizetype pos = offset + 6;
    for (;; pos += 2) {
        if (node.end - pos < 2)
            return std::nullopt; // key without its terminating zero
        const quint16 c = wordAt(block, pos);
        if (c == 0)
            break;
        node.key.append(QChar(c));
    }
    pos += 2;

    node.valueSize = type == 1 ? qsizetype(valueLength) * 2 : qsizetype(valueLength);
    // A node without a value may end right after its key, where rounding up would pass its end.
    // For the root, 6 header bytes and 32 of key end at 38, so the value starts at 40; with 52
    // bytes of value the children start at 92.
    node.valueOffset = std::min(alignUp(pos), node.end);
    if (node.valueSize > node.end - node.valueOffset)
        return std::nullopt;
    node.childrenOffset = alignUp(node.valueOffset + node.valueSize);
    return node;
}

std::optional<Node> findChild(QByteArrayView block, const Node &parent, QStringView key)
{
    // A malformed child ends the search, since its length is needed to find the next one.
    for (qsizetype offset = parent.childrenOffset; offset < parent.end;) {
        const auto child = parseNode(block, offset, parent.end);
        if (!child)
            return std::nullopt;
        if (QStringView(child->key).compare(key, Qt::CaseInsensitive) == 0)
            return child;
        offset = alignUp(child->end);
    }
    return std::nullopt;
}

} // namespace

quint32 FileVersionInfoSize(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const auto span = findVersionSection(file);
    if (!span || span->size > 0xFFFFFFFFu)
        return 0;
    return quint32(span->size);
}

bool FileVersionInfo(const QString &fileName, quint32 size, void *buffer)
{
    if (!buffer || size == 0)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto span = findVersionSection(file);
    if (!span || span->size == 0)
        return false;
    // A smaller buffer gets the first part of the block; in a larger one the bytes past the block
    // stay untouched.
    return readAt(file, span->offset, buffer, std::min<quint64>(size, span->size));
}

bool VerQueryValue(QByteArrayView block, QStringView subBlock, QByteArrayView &value)
{
    auto node = parseNode(block, 0, block.size());
    if (!node || node->key != QLatin1String("VS_VERSION_INFO"))
        return false;
    // A lone "\" yields no parts, so the root itself is the answer.
    for (const QStringView name : subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        node = findChild(block, *node, name);
        if (!node)
            return false;
    }
    // parseNode has already checked that this range lies inside the block, as sliced requires.
    value = block.sliced(node->valueOffset, node->valueSize);
    return true;
}

} // namespace kw::platform
