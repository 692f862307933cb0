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
    qint64 maxDownloadBytes = qint64(256) * 1024 * 1024; // a larger answer is refused
    int inUseGraceMs = 10000;  // a target in use is looked at again this long before asking
    qint64 minimumRate = 2048; // bytes a second on average that a download must reach...
    int rateGraceMs = 60000;   // ...once this long has passed
};

// The settings fixed into this build.
UpdaterSettings BuildSettings();

} // namespace relayne
