#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QList>
#include <QString>

#include <functional>

namespace kwillwatch {

class ProfileStore;

// Saves the profiles through the store. A file changed by someone else since
// it was read, or refused, is left alone: the user is told so and asked
// whether to keep the change as a copy beside it. False when the file was
// not written.
bool SaveOrKeepCopy(ProfileStore *store, const QList<WatchProfile> &profiles,
                    const std::function<bool(const QString &)> &confirm,
                    const std::function<void(const QString &)> &inform);

} // namespace kwillwatch
