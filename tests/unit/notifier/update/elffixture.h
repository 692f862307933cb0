#pragma once

#include <QByteArray>

#include <optional>

// A minimal ELF file whose only contents are a .shstrtab and a .kwversion
// section holding the given block. The optional fields overwrite what the
// builder would write, to make headers that lie.
struct ElfFixture
{
    int bits = 64;
    bool bigEndian = false;
    QByteArray block;
    bool extendedNumbering = false; // count and name index kept in section 0

    std::optional<quint8> elfClass;
    std::optional<quint64> sectionTableOffset;
    std::optional<quint16> sectionEntrySize;
    std::optional<quint16> sectionCount;
    std::optional<quint16> namesIndex;
    std::optional<quint32> namesType;
    std::optional<quint64> namesOffset;
    std::optional<quint32> versionNameOffset;
    std::optional<quint32> versionType;
    std::optional<quint64> versionOffset;
    std::optional<quint64> versionSize;
    qsizetype truncateTo = -1;

    QByteArray bytes() const;
};
