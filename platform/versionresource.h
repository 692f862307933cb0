#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kw::platform {

// The version block an executable carries (a VS_VERSIONINFO block; on Linux
// the contents of its .kwversion section).

// Size in bytes of the file's version block; 0 when the file has none or
// cannot be read.
quint32 FileVersionInfoSize(const QString &fileName);

// Copies the file's version block into buffer, at most size bytes; false when
// the file has none or cannot be read.
bool FileVersionInfo(const QString &fileName, quint32 size, void *buffer);

// Looks up a value in a version block: "\" gives the fixed file information,
// "\VarFileInfo\Translation" the (language, code page) pairs and
// "\StringFileInfo\LLLLCCCC\Key" a zero-terminated UTF-16LE text. Names are
// compared without regard to case. value views into block. False when the
// path is missing or the block is truncated or malformed on the way to it.
bool VerQueryValue(QByteArrayView block, QStringView subBlock, QByteArrayView &value);

} // namespace kw::platform
