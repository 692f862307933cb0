#pragma once

#include <QString>

namespace kw::platform {

// Absolute path of the running executable.
QString ModuleFileName();

// The process's command line as one string: the executable path, then each
// argument, each quoted when it is empty or holds a blank or tab.
QString CommandLine();

} // namespace kw::platform
