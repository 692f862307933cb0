#pragma once

#include <QtGlobal>

namespace kw::platform {

// The processor time (user and system) a process has used so far, in
// milliseconds; -1 when it cannot be read.
qint64 ProcessCpuMs(qint64 pid);

// Ends a process of this user at once; it cannot refuse or clean up. False
// when it could not be signalled.
bool KillProcess(qint64 pid);

} // namespace kw::platform
