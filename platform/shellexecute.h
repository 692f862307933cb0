#pragma once

#include <QString>

namespace kw::platform {

// Starts a program detached, in the given working directory, with the
// parameter string split into arguments by the programs' command-line rule.
// No shell is involved, so nothing in the parameters is interpreted.
bool ShellExecute(const QString &program, const QString &parameters,
                  const QString &workingDirectory);

} // namespace kw::platform
