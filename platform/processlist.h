#pragma once

#include <QStringList>

namespace kw::platform {

// Appends the executable path of every running process whose image can be
// read, in the order the system lists them. Unreadable processes are left out.
void ListProcesses(QStringList *list);

} // namespace kw::platform
