/*
 * Builds small ELF files in memory from the fields of an ElfFixture. bytes() picks the 32-bit or
 * 64-bit header types, and build lays out file header, section names, block and section table in
 * this order, noting each offset as it goes. Optional fields replace the derived values in the
 * headers only; the real layout stays as it is, so the two can contradict each other.
 */
#include "elffixture.h"

#include <QtEndian>

#include <elf.h>

#include <cstring>

namespace {

const char Names[] = "\0.shstrtab\0.kwversion"; // with its final zero
// Offsets into Names: the zero at 0 is the empty name, .shstrtab fills 1 to 9 with its zero at 10,
// and .kwversion starts at 11.
constexpr quint32 NamesName = 1, VersionName = 11;

// T has to be the exact width of the target field, since the bytes are swapped within that width.
template <typename T> T ordered(T value, bool bigEndian)
{
    return bigEndian ? qToBigEndian(value) : qToLittleEndian(value);
}

template <typename Ehdr, typename Shdr> QByteArray build(const ElfFixture &f)
{
    using Addr = decltype(Shdr{}.sh_offset);
    using Word = decltype(Shdr{}.sh_size);
    const bool be = f.bigEndian;
    auto pad8 = [](QByteArray &out) {
        while (out.size() % 8)
            out.append('\0');
    };

    // Keeps room for the header, which is copied in once the table's offset is known.
    QByteArray out(sizeof(Ehdr), '\0');
    const qsizetype namesAt = out.size();
    out.append(Names, sizeof Names);
    pad8(out);
    const qsizetype blockAt = out.size();
    out.append(f.block);
    pad8(out);
    const qsizetype tableAt = out.size();

    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = f.elfClass.value_or(f.bits == 64 ? ELFCLASS64 : ELFCLASS32);
    header.e_ident[EI_DATA] = be ? ELFDATA2MSB : ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ordered<quint16>(ET_EXEC, be);
    header.e_machine = ordered<quint16>(f.bits == 64 ? EM_X86_64 : EM_386, be);
    header.e_version = ordered<quint32>(EV_CURRENT, be);
    header.e_shoff = ordered<Addr>(Addr(f.sectionTableOffset.value_or(quint64(tableAt))), be);
    header.e_ehsize = ordered<quint16>(sizeof(Ehdr), be);
    header.e_shentsize = ordered<quint16>(f.sectionEntrySize.value_or(sizeof(Shdr)), be);
    // With extended numbering ELF puts 0 and SHN_XINDEX here, and the real values 3 and 1 go into
    // section 0 below.
    header.e_shnum = ordered<quint16>(f.sectionCount.value_or(f.extendedNumbering ? 0 : 3), be);
    header.e_shstrndx =
        ordered<quint16>(f.namesIndex.value_or(f.extendedNumbering ? SHN_XINDEX : 1), be);
    std::memcpy(out.data(), &header, sizeof header);

    Shdr sections[3]{};
    if (f.extendedNumbering) {
        sections[0].sh_size = ordered<Word>(3, be);
        sections[0].sh_link = ordered<quint32>(1, be);
    }
    sections[1].sh_name = ordered<quint32>(NamesName, be);
    sections[1].sh_type = ordered<quint32>(f.namesType.value_or(SHT_STRTAB), be);
    sections[1].sh_offset = ordered<Addr>(Addr(f.namesOffset.value_or(quint64(namesAt))), be);
    sections[1].sh_size = ordered<Word>(sizeof Names, be);
    sections[2].sh_name = ordered<quint32>(f.versionNameOffset.value_or(VersionName), be);
    sections[2].sh_type = ordered<quint32>(f.versionType.value_or(SHT_PROGBITS), be);
    sections[2].sh_flags = ordered<Word>(SHF_ALLOC, be);
    // In a 32-bit file the cast keeps only the low 32 bits of an override.
    sections[2].sh_offset = ordered<Addr>(Addr(f.versionOffset.value_or(quint64(blockAt))), be);
    sections[2].sh_size = ordered<Word>(Word(f.versionSize.value_or(quint64(f.block.size()))), be);
    out.append(reinterpret_cast<const char *>(sections), sizeof sections);

    // Cut last, so the headers still describe the full file. A negative value keeps everything, 0
    // leaves an empty file.
    if (f.truncateTo >= 0)
        out.truncate(f.truncateTo);
    return out;
}

} // namespace

QByteArray ElfFixture::bytes() const
{
    return bits == 64 ? build<Elf64_Ehdr, Elf64_Shdr>(*this) : build<Elf32_Ehdr, Elf32_Shdr>(*this);
}
