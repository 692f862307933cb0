/*
 * Turns a parsed version description into the nested binary tree of a version resource. The tree
 * is built from the leaves up, because a node stores its total length and so needs its children
 * finished: strings go into tables, tables into StringFileInfo, the translation pairs into
 * VarFileInfo, and both under the root. Each level is produced by node(), and a node that grows
 * too long makes the whole build return nothing.
 */
#include "versionblock.h"

#include <QtEndian>

namespace kw::mkversion {

namespace {

constexpr quint16 BinaryValue = 0;
constexpr quint16 TextValue = 1;

void appendWord(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendDword(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// UTF-16LE with the terminating zero.
void appendText(QByteArray &out, const QString &text)
{
    for (const QChar c : text)
        appendWord(out, c.unicode());
    appendWord(out, 0);
}

// Offsets count from the start of this node. That works for nested nodes because a parent places
// its children on multiples of four, so a child's own padding stays right in the finished block.
void padToDword(QByteArray &out)
{
    while (out.size() % 4)
        out.append('\0');
}

// One node: wLength, wValueLength, wType, key, padding, value, padding,
// children. The length covers everything up to the end of the last child.
std::optional<QByteArray> node(const QString &key, quint16 type, const QByteArray &value,
                               quint16 valueLength, const QList<QByteArray> &children)
{
    QByteArray out;
    // Placeholder for the length, filled in once the size is known.
    appendWord(out, 0);
    appendWord(out, valueLength);
    appendWord(out, type);
    appendText(out, key);
    padToDword(out);
    out.append(value);
    for (const QByteArray &child : children) {
        padToDword(out);
        out.append(child);
    }
    if (out.size() > 0xFFFF)
        return std::nullopt;
    qToLittleEndian(quint16(out.size()), out.data());
    return out;
}

// Thirteen 32-bit fields, 52 bytes; the order of these calls is the layout.
QByteArray fixedInfo(const FixedInfo &fixed)
{
    QByteArray out;
    appendDword(out, 0xFEEF04BD); // signature
    appendDword(out, 0x00010000); // structure version 1.0
    appendDword(out, fixed.fileVersionMS);
    appendDword(out, fixed.fileVersionLS);
    appendDword(out, fixed.productVersionMS);
    appendDword(out, fixed.productVersionLS);
    appendDword(out, fixed.fileFlagsMask);
    appendDword(out, fixed.fileFlags);
    appendDword(out, fixed.fileOS);
    appendDword(out, fixed.fileType);
    appendDword(out, fixed.fileSubtype);
    appendDword(out, 0); // file date, high
    appendDword(out, 0); // file date, low
    return out;
}

} // namespace

std::optional<QByteArray> BuildVersionBlock(const VersionDescription &description)
{
    QList<QByteArray> rootChildren;

    if (!description.tables.isEmpty()) {
        QList<QByteArray> tables;
        for (const StringTable &table : description.tables) {
            QList<QByteArray> strings;
            for (const auto &[key, text] : table.strings) {
                QByteArray value;
                appendText(value, text);
                // A text value's length counts 16-bit characters, the zero included.
                const auto string = node(key, TextValue, value, quint16(value.size() / 2), {});
                if (!string)
                    return std::nullopt;
                strings.append(*string);
            }
            const auto tableNode = node(table.key, TextValue, {}, 0, strings);
            if (!tableNode)
                return std::nullopt;
            tables.append(*tableNode);
        }
        const auto stringFileInfo =
            node(QStringLiteral("StringFileInfo"), TextValue, {}, 0, tables);
        if (!stringFileInfo)
            return std::nullopt;
        rootChildren.append(*stringFileInfo);
    }

    // A translation list that is present but empty still gets its node, with a value of zero
    // length.
    if (description.translations) {
        QByteArray pairs;
        for (const auto &[language, codePage] : *description.translations) {
            appendWord(pairs, language);
            appendWord(pairs, codePage);
        }
        if (pairs.size() > 0xFFFF)
            return std::nullopt;
        const auto var =
            node(QStringLiteral("Translation"), BinaryValue, pairs, quint16(pairs.size()), {});
        if (!var)
            return std::nullopt;
        const auto varFileInfo = node(QStringLiteral("VarFileInfo"), TextValue, {}, 0, {*var});
        if (!varFileInfo)
            return std::nullopt;
        rootChildren.append(*varFileInfo);
    }

    const QByteArray fixed = description.fixed ? fixedInfo(*description.fixed) : QByteArray();
    return node(QStringLiteral("VS_VERSION_INFO"), BinaryValue, fixed, quint16(fixed.size()),
                rootChildren);
}

} // namespace kw::mkversion
