/*
 * Gathers the build's publisher name and trust bundle into one value; stallTimeoutMs keeps its
 * default.
 */
#include "settings.h"

#include "buildconfig.h"

namespace relayne {

QByteArray BuiltInTrustBundle();

UpdaterSettings BuildSettings()
{
    UpdaterSettings settings;
    settings.updatePublisher = QStringLiteral(KW_UPDATE_PUBLISHER);
    settings.trustPem = BuiltInTrustBundle();
    return settings;
}

} // namespace relayne
