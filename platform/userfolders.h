#pragma once

#include <QString>

namespace kw::platform {

// The user's configuration folder, without a trailing '/': $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config. A relative value is invalid
// under the base-directory rules and is ignored, so that every file of the
// program lands in the same tree.
QString ConfigHome();

} // namespace kw::platform
