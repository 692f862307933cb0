#pragma once

#include <QStringView>

#include <array>
#include <optional>

namespace kw {

// A version as the programs' version blocks write it: one to four whole
// numbers from 0 to 65535, ASCII digits only, separated by single dots, with
// nothing before or after ("1.2.0.26"). Missing trailing numbers count as 0.
using VersionNumber = std::array<quint16, 4>;
std::optional<VersionNumber> ParseVersion(QStringView text);

// Negative, zero or positive as a is older than, the same as or newer than b;
// nothing when either is no version.
std::optional<int> CompareVersions(QStringView a, QStringView b);

// True when offered is a version newer than own; false when either is no version.
bool IsNewerVersion(QStringView offered, QStringView own);

} // namespace kw
