/*
 * Fills in the publisher, trust bundle and size limit; other settings keep their header defaults.
 */
#include "updater/buildsettings.h"

#include "common/buildconfig.h"

namespace relayne {

QByteArray BuiltInTrustBundle();

UpdaterSettings BuildSettings()
{
    UpdaterSettings settings;
    settings.updatePublisher = QStringLiteral(KW_UPDATE_PUBLISHER);
    settings.trustPem = BuiltInTrustBundle();
    // Widened before multiplying, so 2048 MB does not overflow an int.
    settings.maxDownloadBytes = qint64(KW_UPDATE_MAX_MB) * 1024 * 1024;
    return settings;
}

} // namespace relayne
