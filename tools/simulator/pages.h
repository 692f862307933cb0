#pragma once

#include <QByteArray>
#include <QString>

namespace kwsim {

class SimulatorState;

// The service's pages. Every tag is closed and only div, span, a and form elements are
// used, so the browser's serialized DOM gives back the markup as written: the marker
// "<title word></span></div>", the newest post "HH:MM</a></span> &nbsp;-&nbsp; <" and the
// count "N</span></span></a>" appear verbatim. The first post is the newest.
enum class StreamMarkup
{
    Usual,
    NoMarker,
    Changed
};
QByteArray streamPage(const SimulatorState &state, StreamMarkup markup = StreamMarkup::Usual);
QByteArray loginPage();
// Sends the browser on to /settings/ a moment after it has finished loading.
QByteArray loginDonePage();
QByteArray settingsPage();
QByteArray errorPage(int status, const QString &message);

// "https://" + host with ':' and '/' percent-encoded and nothing else, as the service
// writes it in the login-done address.
QByteArray encodedLinkedAddress(const QString &host);
QByteArray loginDonePath(const QString &linkedHost);

} // namespace kwsim
