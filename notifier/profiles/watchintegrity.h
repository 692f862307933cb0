#pragma once

namespace kwillwatch {

// The promise a watcher keeps about itself: it tells the user once when it
// has gone blind (checks in a row that read nothing) and once when the
// session has ended, and again only after each episode is over.
class WatchIntegrity
{
public:
    static constexpr int BlindChecksBeforeNotice = 3;

    // A check read something. True when that ends a blind episode the user
    // was told of (what it read starts afresh).
    bool sawSomething();
    // A check read nothing. True when the user is to be told now.
    bool sawNothing();
    // A check ended signed out. True when the user is to be told now.
    bool signedOut();
    // A check reached the watched page: a signed-out episode is over.
    void reachedPage();
    // Blind checks are counted afresh (the rules were edited). True when that
    // ends a blind episode the user was told of.
    bool restartBlindCount();

    bool blind() const { return blindTold; }
    bool signedOutEpisode() const { return signedOutTold; }

private:
    int blindChecks = 0;
    bool blindTold = false;
    bool signedOutTold = false;
};

} // namespace kwillwatch
