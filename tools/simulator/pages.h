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

// Pages for watch profiles, in the markup people meet on ordinary sites (tables, paragraphs,
// scripts). The inbox: title "(N) Inbox" ("Inbox" when nothing is unread), N rows
// <tr class="unread" id="msg-..."> (an id of each message's own) among read ones (the parser
// adds the tbody), the badge <span id="unread">N</span>, left out when nothing is unread (rows
// and badge drawn by a script 1.5 s after the load while the inbox is late), and two click
// counters, #clicks for the badge's own
// listener and #pageclicks for a capture-phase listener on the window; both report each click
// to POST /inbox/click?on=badge|page. The order: <p id="status"> with the status padded by
// white space. Changed markup keeps the titles and the values but #unread, tr.unread and
// #status match nothing.
QByteArray inboxPage(const SimulatorState &state, bool changedMarkup = false);
QByteArray orderPage(const SimulatorState &state, bool changedMarkup = false);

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
