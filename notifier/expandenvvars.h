#pragma once

#include <QString>

namespace kwillwatch {

// Replaces %name% references to defined environment variables and trims
// blanks at both ends. "%appdata%" is the user's configuration folder (kw::platform::ConfigHome).
QString ExpandEnvVars(const QString &text);

} // namespace kwillwatch
