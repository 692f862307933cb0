#pragma once

#include <QString>

#include <chrono>

namespace relayne {

// Removes the downloads that earlier runs kept in folder for the user (files
// of the user named "k-" and a GUID, or "k-" alone) when they were last
// changed longer than maxAge ago. Returns how many went.
int RemoveOldKeptDownloads(const QString &folder, std::chrono::seconds maxAge);

} // namespace relayne
