/*
 * Counts checks that read nothing and latches two told flags, so that a notice is due once in an
 * episode.
 */
#include "notifier/profiles/watchintegrity.h"

#include <utility>

namespace kwillwatch {

bool WatchIntegrity::sawSomething()
{
    return restartBlindCount();
}

bool WatchIntegrity::sawNothing()
{
    // The third blind check in a row returns true; later ones return false until
    // restartBlindCount().
    if (++blindChecks < BlindChecksBeforeNotice || blindTold)
        return false;
    blindTold = true;
    return true;
}

bool WatchIntegrity::signedOut()
{
    return !std::exchange(signedOutTold, true);
}

void WatchIntegrity::reachedPage()
{
    signedOutTold = false;
}

bool WatchIntegrity::restartBlindCount()
{
    blindChecks = 0;
    return std::exchange(blindTold, false);
}

} // namespace kwillwatch
