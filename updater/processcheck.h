#pragma once

#include <QString>

namespace relayne {

// True when a running process's executable equals name: its whole path when
// fullPath is set, else its file name; only A-Z letter case is ignored.
bool IsProcessRunning(const QString &name, bool fullPath);

} // namespace relayne
