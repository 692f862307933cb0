#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QFile;

namespace kw::locale {

// A GNU MO catalog held in memory that someone else owns (a mapping). Every
// offset and length is checked against the size once, when parsed; lookups
// then only read inside the checked ranges.
class MoCatalog
{
public:
    // False when the bytes are not a revision 0 MO catalog in either byte
    // order, when any string lies outside them or the keys are not sorted.
    bool parse(const uchar *data, qsizetype size);

    // The translation of key (compared byte for byte), or a null view.
    QByteArrayView lookup(QByteArrayView key) const;
    // The same with every form of a plural entry, separated by NULs (an
    // entry without plural has one form); key is its singular.
    QByteArrayView lookupForms(QByteArrayView key) const;

    // The header entry's field, e.g. "Content-Type"; empty when absent.
    QByteArray headerField(QByteArrayView name) const;

    quint32 count() const { return entries; }

private:
    bool validate(const uchar *data, qsizetype size);
    quint32 read32(qsizetype at) const;
    QByteArrayView string(qsizetype table, quint32 index) const;

    const uchar *bytes = nullptr;
    qsizetype size = 0;
    bool swapped = false;
    quint32 entries = 0;
    qsizetype keys = 0, translations = 0;
};

// A catalog file, or a catalog stored inside a larger file, mapped read-only.
class MappedCatalog
{
public:
    // Maps size bytes at offset of path (the whole file when size < 0).
    // Throws kw::Error with a message naming displayName on failure.
    MappedCatalog(const QString &path, qint64 offset, qint64 size, const QString &displayName);
    ~MappedCatalog();
    MappedCatalog(const MappedCatalog &) = delete;
    MappedCatalog &operator=(const MappedCatalog &) = delete;

    const MoCatalog &catalog() const { return mo; }

private:
    std::unique_ptr<QFile> file;
    MoCatalog mo;
};

} // namespace kw::locale
