#pragma once

#include <QString>

namespace relayne {

// A new GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hex; empty
// when none can be made.
QString NewGuidString();

} // namespace relayne
