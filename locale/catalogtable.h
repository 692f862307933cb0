#pragma once

#include <QList>
#include <QString>

class QIODevice;

namespace kw::locale {

// A file appended behind the executable image, as listed in its table.
struct AppendedFile
{
    QString name; // relative to the executable's folder
    qint64 offset = 0;
    qint64 size = 0;
};

// The files appended to an executable, found by name without regard to case.
class CatalogTable
{
public:
    CatalogTable() = default;
    explicit CatalogTable(QList<AppendedFile> files);

    // Reads the chain of entries that starts at first. Reading stops silently
    // at the first inconsistency; the entries read before it are kept.
    static CatalogTable read(QIODevice &file, qint64 first);

    const AppendedFile *find(const QString &name) const;
    const QList<AppendedFile> &files() const { return list; }

private:
    QList<AppendedFile> list; // sorted without regard to case
};

// The 36 characters of the marker that the executable carries in its data.
QByteArray MarkerText();

// The table offset behind the marker, as this running image holds it
// (0 when nothing is appended).
qint64 AppendedTableOffset();

} // namespace kw::locale
