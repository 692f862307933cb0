#pragma once

#include <QString>

namespace kw {

// Deletes a file; a symbolic link is removed as a link, never its target.
// On failure errno stays that of the failed call.
bool DeleteFileOrLink(const QString &path);

} // namespace kw
