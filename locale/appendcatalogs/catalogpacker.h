#pragma once

#include <QList>
#include <QString>

namespace kw::locale {

struct PackedFile
{
    QString name;   // as the program will look it up, relative to its folder
    QString source; // file whose bytes are appended
};

// Appends the files behind the executable, writes the table after them and
// the table's offset behind the executable's marker. The executable must
// carry the marker exactly once and nothing appended yet; otherwise, and on
// any read failure, the file is left as it was. Returns an empty string on
// success, else the reason.
QString AppendCatalogs(const QString &executable, const QList<PackedFile> &files);

} // namespace kw::locale
