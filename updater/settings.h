#pragma once

#include <QByteArray>
#include <QString>

namespace relayne {

// Fixed values of the build that the form works with; tests build their own.
struct UpdaterSettings
{
    QString updatePublisher;    // common name the signer must carry
    QByteArray trustPem;        // the pinned authorities; empty: nothing verifies
    int stallTimeoutMs = 60000; // a download that receives nothing this long fails
};

// The settings fixed into this build.
UpdaterSettings BuildSettings();

} // namespace relayne
