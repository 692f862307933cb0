#pragma once

#include <QString>

namespace kwillwatch {

// Replaces %name% references to defined environment variables and trims
// blanks at both ends. "%appdata%" is $XDG_CONFIG_HOME, else ~/.config.
QString ExpandEnvVars(const QString &text);

} // namespace kwillwatch
