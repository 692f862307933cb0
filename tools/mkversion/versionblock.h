#pragma once

#include "versiondescription.h"

#include <QByteArray>

#include <optional>

namespace kw::mkversion {

// Serializes the description as a VS_VERSIONINFO block: UTF-16LE keys and
// values, every child on a 32-bit boundary. Nothing when a node outgrows
// its 16-bit length.
std::optional<QByteArray> BuildVersionBlock(const VersionDescription &description);

} // namespace kw::mkversion
