#pragma once

#include <QString>

namespace kw::platform {

// True when an existing file can be opened for writing; the file is closed at
// once and left unchanged. A running executable answers "text file busy".
bool CanOpenForWriting(const QString &path);

} // namespace kw::platform
