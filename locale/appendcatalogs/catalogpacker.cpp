/*
 * Builds the complete new executable in memory and replaces the file in one step at the end. The
 * files' bytes go behind the image, then a chain of table entries, and last the table's offset is
 * patched into the 8 bytes behind the marker. Offsets count from the start of the file.
 * CatalogTable::read walks this chain, so the entry layout must match on both sides.
 */
#include "locale/appendcatalogs/catalogpacker.h"

#include "locale/catalogtable.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace kw::locale {

namespace {

constexpr qint64 Alignment = 256; // the table starts on this, entries are multiples of it
constexpr qint64 EntryFieldsSize = 24;
// With its 24 bytes of fields, the shortest entry fills exactly 256 bytes, which leaves 232 for
// the name.
constexpr qint64 MinNameSize = Alignment - EntryFieldsSize;

void appendInt64(QByteArray &out, qint64 value)
{
    uchar raw[8];
    qToLittleEndian<qint64>(value, raw);
    out.append(reinterpret_cast<const char *>(raw), 8);
}

// For values of zero or more: 1000 with step 256 gives 1255 / 256 = 4, so 1024, while 1024 stays
// 1024.
qint64 roundUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

} // namespace

QString AppendCatalogs(const QString &executable, const QList<PackedFile> &files)
{
    QFile in(executable);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(executable, in.errorString());
    QByteArray image = in.readAll();
    if (in.error() != QFile::NoError)
        return QStringLiteral("cannot read %1: %2").arg(executable, in.errorString());
    const QFileDevice::Permissions permissions = in.permissions();
    in.close();

    const QByteArray marker = MarkerText();
    const qsizetype at = image.indexOf(marker);
    if (at < 0)
        return QStringLiteral("%1 carries no catalog marker").arg(executable);
    if (image.indexOf(marker, at + 1) >= 0)
        return QStringLiteral("%1 carries the catalog marker more than once").arg(executable);
    const qsizetype slot = at + marker.size();
    if (slot + 8 > image.size())
        return QStringLiteral("%1 ends inside the catalog marker").arg(executable);
    if (qFromLittleEndian<qint64>(image.constData() + slot) != 0)
        return QStringLiteral("%1 already carries appended files").arg(executable);

    struct Placed
    {
        QByteArray name;
        qint64 offset, size;
    };
    QList<Placed> placed;
    for (const PackedFile &file : files) {
        const QByteArray name = file.name.toUtf8();
        // Names are padded with spaces in the table and trimmed when read, so blanks at either end
        // would be lost.
        if (name.trimmed() != name || name.isEmpty())
            return QStringLiteral("bad name \"%1\"").arg(file.name);
        QFile source(file.source);
        if (!source.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(file.source, source.errorString());
        const QByteArray data = source.readAll();
        if (source.error() != QFile::NoError)
            return QStringLiteral("cannot read %1: %2").arg(file.source, source.errorString());
        placed.append({name, image.size(), data.size()});
        image.append(data);
    }

    image.append(QByteArray(roundUp(image.size(), Alignment) - image.size(), '\0'));
    const qint64 table = image.size();
    for (const Placed &entry : placed) {
        // A 10-byte name gets 232 bytes; a 300-byte one needs roundUp(324) = 512, so 488.
        const qint64 nameSize = std::max(
            MinNameSize, roundUp(EntryFieldsSize + entry.name.size(), Alignment) - EntryFieldsSize);
        // Where the next entry starts, worked out before anything of this one is appended.
        appendInt64(image, image.size() + EntryFieldsSize + nameSize);
        appendInt64(image, entry.offset);
        appendInt64(image, entry.size);
        image.append(entry.name.leftJustified(nameSize, ' '));
    }
    // A zero in place of a next offset ends the chain.
    appendInt64(image, 0);
    // With no files the slot keeps 0, which the program takes as nothing appended.
    qToLittleEndian<qint64>(placed.isEmpty() ? 0 : table, image.data() + slot);

    // Written beside and renamed over: a failure leaves the old file whole.
    QSaveFile out(executable);
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() ||
        !out.setPermissions(permissions) || !out.commit())
        return QStringLiteral("cannot write %1: %2").arg(executable, out.errorString());
    return {};
}

} // namespace kw::locale
