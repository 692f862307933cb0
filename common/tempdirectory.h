#pragma once

#include <QString>

namespace kw {

// The user's private temporary folder, with a trailing '/'.
// $XDG_RUNTIME_DIR when set and usable, else kwill-<uid>/ in the shared
// temporary folder ($TMPDIR, or /tmp), else kwill-tmp/ in the user's cache
// folder ($XDG_CACHE_HOME, or ~/.cache); the last two are created 0700.
// A folder not owned by the user, or writable by others, is refused; when all
// are, the result is empty and callers must not write anything.
QString GetTempDirectory();

// True when path is a directory owned by the current user and not writable by
// group or others.
bool IsPrivateDirectory(const QString &path);

} // namespace kw
