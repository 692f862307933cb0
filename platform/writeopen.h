#pragma once

#include <QString>

namespace kw::platform {

// True when an existing file can be opened for writing; the file is closed at
// once and left unchanged. A running executable answers "text file busy".
bool CanOpenForWriting(const QString &path);

// What opening an existing file for writing tells about it.
enum class WriteOpen
{
    Opened, // it could be written to
    Busy,   // a running program's file ("text file busy")
    Refused // anything else: a read-only mount, an immutable file, no permission...
};

// Opens path for writing and closes it at once, leaving it unchanged; errno
// tells why when the answer is not Opened.
WriteOpen TryOpenForWriting(const QString &path);

} // namespace kw::platform
