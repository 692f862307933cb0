/*
 * Writes the profile list through the store and turns each outcome into what the user sees:
 * nothing on success, a message on failure, a question on conflict.
 */
#include "notifier/profilesui/profilesave.h"

#include "locale/gettext.h"
#include "notifier/profiles/profilestore.h"

namespace kwillwatch {

bool SaveOrKeepCopy(ProfileStore *store, const QList<WatchProfile> &profiles,
                    const std::function<bool(const QString &)> &confirm,
                    const std::function<void(const QString &)> &inform)
{
    QString error;
    switch (store->write(profiles, &error)) {
    case ProfileStore::SaveResult::Saved:
        return true;
    case ProfileStore::SaveResult::Failed:
        inform(error);
        return false;
    case ProfileStore::SaveResult::Conflict:
        break;
    }
    if (!confirm(error + QStringLiteral("\n\n") +
                 _(QStringLiteral("Keep your change as a copy beside it?"))))
        return false;
    // An empty path counts as failure and shows the error instead; a kept copy still returns
    // false, since the profiles file itself is unchanged.
    const QString copy = store->keepCopy(profiles, &error);
    inform(copy.isEmpty() ? error : _(QStringLiteral("Your change is kept in %1.")).arg(copy));
    return false;
}

} // namespace kwillwatch
