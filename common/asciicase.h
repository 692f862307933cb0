#pragma once

#include <QStringView>

namespace kw {

// Equal when the texts differ at most in the letter case of A to Z; every
// other character, non-ASCII letters included, must match exactly.
bool EqualsAsciiCaseless(QStringView a, QStringView b);

} // namespace kw
