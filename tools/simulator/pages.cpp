/*
 * Renders the simulator's HTML pages as byte arrays from the current SimulatorState, without
 * changing it. Each page function builds a body, with a title bar in front, and hands it to page,
 * which adds the document shell and the shared style. Text from the state is escaped where it
 * enters the markup. The exact bytes matter, because readers match patterns in them: the changed
 * variants keep the visible values but break those patterns.
 */
#include "pages.h"

#include "state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <iterator>

namespace kwsim {

namespace {

const char *const style = R"(<style>
body { margin: 0; font: 14px/1.45 "DejaVu Sans", Arial, sans-serif; background: #eef0f3; color: #202124; }
.bar { display: flex; align-items: center; gap: 16px; padding: 10px 24px; background: #db4437; color: #fff; }
.brand { font-weight: bold; font-size: 18px; }
.title { flex: 1; font-size: 17px; }
.bar a { color: #fff; text-decoration: none; }
.bell span span { display: inline-block; min-width: 20px; padding: 1px 7px; border-radius: 12px; background: #fff; color: #db4437; font-weight: bold; text-align: center; }
.main { max-width: 620px; margin: 20px auto; }
.card { background: #fff; border-radius: 6px; box-shadow: 0 1px 3px rgba(0,0,0,.18); margin-bottom: 14px; padding: 14px 18px; }
.head { color: #5f6368; font-size: 12px; margin-bottom: 6px; }
.author { color: #202124; font-weight: bold; font-size: 14px; margin-right: 6px; }
.head a { color: #5f6368; }
.field { margin: 10px 0; }
input { font: inherit; padding: 6px 8px; width: 260px; }
button { font: inherit; padding: 7px 18px; border: 0; border-radius: 4px; background: #4285f4; color: #fff; cursor: pointer; }
</style>)";

// Escapes only the title. head and body go in as they are, so callers must escape the text inside
// them. head stands before the shared style, so at equal specificity the shared rules win.
QByteArray page(const QString &title, const QByteArray &head, const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           title.toHtmlEscaped().toUtf8() + "</title>" + head + style + "</head>\n<body>" + body +
           "</body></html>\n";
}

// The two nested spans around the count are matched in two other places: by the ".bell span span"
// style rule and by the replacements in streamPage. Change all three together.
QByteArray bar(const QString &title, const QString &count)
{
    return "<div class=\"bar\"><div class=\"brand\"><span>Kwill</span></div>"
           "<div class=\"title\"><span>" +
           title.toHtmlEscaped().toUtf8() +
           "</span></div>"
           "<div class=\"bell\"><a href=\"/notifications\" title=\"Notifications\"><span><span>" +
           count.toHtmlEscaped().toUtf8() + "</span></span></a></div></div>\n";
}

// Title bar of the pages outside the stream; its title is never a stream marker.
QByteArray plainBar(const QString &title)
{
    return "<div class=\"bar\"><div class=\"brand\"><span>Kwill</span></div>"
           "<div class=\"title\"><span>" +
           title.toHtmlEscaped().toUtf8() + "</span></div></div>\n";
}

// Only the profile pages use these, so the stream page's bytes stay as they were.
const char *const profileStyle = R"(<style>
.badge { display: inline-block; min-width: 20px; padding: 1px 7px; border-radius: 12px; background: #fff; color: #db4437; font-weight: bold; text-align: center; cursor: pointer; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid #e0e0e0; }
.unread td, .unseen td { font-weight: bold; }
.read td { color: #5f6368; }
#status, .order-state { font-size: 20px; color: #188038; }
</style>)";

// These texts go into table cells without escaping, so an entry must not contain &, < or >.
struct Mail
{
    const char *from;
    const char *subject;
};

constexpr Mail unreadMail[] = {
    {"Ada Lovelace", "Notes on the engine, second draft"},
    {"Grace Hopper", "Relay 70 is fixed"},
    {"Alan Turing", "Chess by post: your move"},
    {"Edsger Dijkstra", "On the harm of one statement"},
    {"Barbara Liskov", "Substitution, once more"},
};

// The page's own click handlers, and in the late mode the unread rows and the badge, drawn
// 1.5 s after the load event. The script never spells out their markup, so until then the
// page source lacks it too.
const char *const inboxScript = R"(<script>
(function () {
  function bump(id) {
    var counter = document.getElementById(id);
    counter.textContent = String(Number(counter.textContent) + 1);
  }
  function report(on) {
    fetch("/inbox/click?on=" + on, {method: "POST"});
  }
  window.addEventListener("click", function () { bump("pageclicks"); report("page"); }, true);
  function wire(badge) {
    badge.addEventListener("click", function () { bump("clicks"); report("badge"); });
  }
  var badge = {id: "%ID%", count: "%COUNT%", late: %LATE%};
  var rows = %ROWS%;
  if (!badge.late) {
    var shown = document.getElementById(badge.id);
    if (shown)
      wire(shown);
    return;
  }
  // The late inbox draws its unread rows and its badge after the load.
  window.addEventListener("load", function () {
    setTimeout(function () {
      var before = document.querySelector("tr.read");
      rows.forEach(function (cells) {
        var row = document.createElement("tr");
        row.className = "%ROWCLASS%";
        row.id = cells[3];
        cells.slice(0, 3).forEach(function (text) {
          var cell = document.createElement("td");
          cell.textContent = text;
          row.appendChild(cell);
        });
        before.parentNode.insertBefore(row, before);
      });
      if (badge.count === "0")
        return;
      var drawn = document.createElement("span");
      drawn.id = badge.id;
      drawn.className = "badge";
      drawn.title = "Unread";
      drawn.textContent = badge.count;
      wire(drawn);
      document.getElementById("bell").appendChild(drawn);
    }, 1500);
  });
})();
</script>
)";

} // namespace

QByteArray streamPage(const SimulatorState &state, StreamMarkup markup)
{
    // Without the marker the page stays the same otherwise, so only the marker check differs.
    const bool withMarker = markup != StreamMarkup::NoMarker;
    QByteArray body = bar(withMarker ? state.marker() : QStringLiteral("Home"), state.count());
    if (markup == StreamMarkup::Changed) {
        // A redesign: the same title, times and count in markup no pattern knows.
        body.replace("<span><span>", "<b class=\"count\">")
            .replace("</span></span></a>", "</b></a>");
    }
    body += "<div class=\"main\">\n";
    const auto &posts = state.streamPosts();
    // Links count from the oldest post: of three posts the first gets /posts/3 and the last
    // /posts/1. So a post keeps its number when a newer one is put in front.
    for (int i = 0; i < posts.size(); ++i) {
        const Post &post = posts.at(i);
        // The text after the time is part of the pattern for the newest post. The changed markup
        // swaps the dash between non-breaking spaces for a middle dot, so the time still shows but
        // no longer matches.
        body += "<div class=\"card post\"><div class=\"head\"><span class=\"author\">" +
                post.author.toHtmlEscaped().toUtf8() + "</span> <span><a href=\"/posts/" +
                QByteArray::number(posts.size() - i) + "\">" + post.time.toHtmlEscaped().toUtf8() +
                (markup == StreamMarkup::Changed ? "</a></span> &middot; <span>"
                                                 : "</a></span> &nbsp;-&nbsp; <span>") +
                "Public</span></div><div class=\"text\">" + post.text.toHtmlEscaped().toUtf8() +
                "</div></div>\n";
    }
    body += "</div>\n";
    return page(QStringLiteral("Kwill"), {}, body);
}

// One loop makes the unread rows for both modes, so their texts and ids agree. Normally they are
// written as HTML; in the late mode they are collected as JSON and the script builds the same rows
// after the load.
QByteArray inboxPage(const SimulatorState &state, bool changedMarkup)
{
    const QByteArray count = QByteArray::number(state.unread());
    // The script gets these same two names through its placeholders, so changed markup holds for
    // late rows and a late badge as well.
    const QByteArray badgeId = changedMarkup ? "unread-count" : "unread";
    const QByteArray unreadClass = changedMarkup ? "unseen" : "unread";
    const int unread = state.unread();
    const bool late = state.inboxLate();

    // Nothing unread: no badge at all, as real sites do.
    QByteArray body =
        "<div class=\"bar\"><div class=\"brand\"><span>Kwill</span></div>"
        "<div class=\"title\"><span>Inbox</span></div><div class=\"bell\" id=\"bell\">";
    if (!late && unread > 0)
        body +=
            "<span id=\"" + badgeId + "\" class=\"badge\" title=\"Unread\">" + count + "</span>";
    body += "</div></div>\n<div class=\"main\"><div class=\"card\">\n<table class=\"mail\">\n"
            "<tr><th>From</th><th>Subject</th><th>Received</th></tr>\n";
    QJsonArray rows;
    for (int i = 0; i < unread; ++i) {
        // The texts repeat after five messages: row 5 has the sender and subject of row 0 again,
        // but its own time and id.
        const Mail &mail = unreadMail[i % std::size(unreadMail)];
        // The first row is from 09:41 (minute 581) and each further row is a minute older. Row 581
        // lands on 00:00. Row 582 gives -1, which stays negative under C++'s %; adding 1440 and
        // taking the remainder again makes it 1439, or 23:59.
        const int minutes = ((9 * 60 + 41 - i) % (24 * 60) + 24 * 60) % (24 * 60);
        const QByteArray received =
            QTime(minutes / 60, minutes % 60).toString(QStringLiteral("HH:mm")).toLatin1();
        // Each message has an id of its own, as in a real mail list: the newest
        // message is number unread, the oldest number 1.
        const QByteArray id = "msg-" + QByteArray::number(0x5a17 + 7919 * (unread - i), 16);
        // Ids follow the count from the oldest message: number 1 is 0x5a17 + 7919 = 0x7906, so
        // "msg-7906". When unread goes from 2 to 3, numbers 1 and 2 keep their ids and only the
        // new top row brings a new one.
        if (late) {
            // The order is fixed by the script: it shows the first three entries as cells and
            // takes cells[3] as the row's id.
            rows.append(QJsonArray{QString::fromUtf8(mail.from), QString::fromUtf8(mail.subject),
                                   QString::fromLatin1(received), QString::fromLatin1(id)});
            continue;
        }
        body += "<tr class=\"" + unreadClass + "\" id=\"" + id + "\"><td>" + mail.from +
                "</td><td>" + mail.subject + "</td><td>" + received + "</td></tr>\n";
    }
    // These two rows are there in every mode. The late script inserts its rows before the first
    // tr.read, so at least one must stay, with its class unchanged. The counters below start from
    // the clicks recorded so far, and the script adds to them in the open page.
    body += "<tr class=\"read\"><td>Kwill</td><td>Welcome to your inbox</td><td>Mon</td></tr>\n"
            "<tr class=\"read\"><td>Margaret Hamilton</td><td>Re: priority displays</td>"
            "<td>Sun</td></tr>\n"
            "</table></div>\n"
            "<div class=\"card\"><span>Badge clicks: <span id=\"clicks\">" +
            QByteArray::number(state.clicks(ClickTarget::Badge)) +
            "</span></span> &middot; <span>Clicks on this page: <span id=\"pageclicks\">" +
            QByteArray::number(state.clicks(ClickTarget::Page)) + "</span></span></div>\n</div>\n";
    // The rows' texts go into the script as JSON: no markup of them is in the source.
    QByteArray rowsJson = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    rowsJson.replace("<", "\\u003c");
    // The id, count and row class stand inside quotes in the script, so it compares the count with
    // the string "0". The rows and the late flag stand bare and must be valid JavaScript: an
    // array, which is [] unless the inbox is late, and true or false.
    body += QByteArray(inboxScript)
                .replace("%ID%", badgeId)
                .replace("%COUNT%", count)
                .replace("%ROWCLASS%", unreadClass)
                .replace("%ROWS%", rowsJson)
                .replace("%LATE%", late ? "true" : "false");
    // The title has the count from the start, even in the late mode: with three unread it says
    // "(3) Inbox" while rows and badge are still missing.
    const QString title =
        unread > 0 ? QStringLiteral("(%1) Inbox").arg(unread) : QStringLiteral("Inbox");
    return page(title, profileStyle, body);
}

// Changed markup swaps only the element around the status. Both forms share one style rule, and
// the title and heading stay the same.
QByteArray orderPage(const SimulatorState &state, bool changedMarkup)
{
    const QByteArray status = state.order().toHtmlEscaped().toUtf8();
    // The white space around the status is what a reading has to trim.
    const QByteArray statusLine =
        changedMarkup ? "<div class=\"order-state\">\n      " + status + "\n    </div>"
                      : "<p id=\"status\">\n      " + status + "\n    </p>";
    return page(
        QStringLiteral("Order 1042 - Kwill"), profileStyle,
        plainBar(QStringLiteral("Order 1042")) +
            "<div class=\"main\"><div class=\"card\">"
            "<div class=\"field\"><span>1 soldering iron tip, ordered on Monday</span></div>\n"
            "    " +
            statusLine + "\n</div></div>\n");
}

// The fields are already filled in, so pressing the button is enough to sign in. The form posts to
// /login/submit, which answers with a redirect to the login-done address.
QByteArray loginPage()
{
    return page(QStringLiteral("Sign in - Kwill"), {},
                plainBar(QStringLiteral("Sign in")) +
                    "<div class=\"main\"><div class=\"card\">"
                    "<form method=\"post\" action=\"/login/submit\">"
                    "<div class=\"field\"><input name=\"user\" value=\"demo@example.com\"></div>"
                    "<div class=\"field\"><input name=\"password\" type=\"password\" "
                    "value=\"demo\"></div>"
                    "<div class=\"field\"><button id=\"signin\" type=\"submit\">Sign in</button>"
                    "</div></form></div></div>\n");
}

QByteArray loginDonePage()
{
    return page(QStringLiteral("Signed in - Kwill"),
                "<meta http-equiv=\"refresh\" content=\"1; url=/settings/\">",
                plainBar(QStringLiteral("Signed in")) +
                    "<div class=\"main\"><div class=\"card\"><span>Signed in. One moment...</span>"
                    "</div></div>\n");
}

QByteArray settingsPage()
{
    return page(QStringLiteral("Settings - Kwill"), {},
                plainBar(QStringLiteral("Settings")) +
                    "<div class=\"main\"><div class=\"card\">"
                    "<div class=\"field\"><span>Notifications by e-mail: off</span></div>"
                    "<div class=\"field\"><span>Profile visible to: your circles</span></div>"
                    "<div class=\"field\"><a href=\"/stream\">Back to the stream</a></div>"
                    "</div></div>\n");
}

// status is only shown as text here. The caller sends the HTTP status itself and must pass the
// same number to both.
QByteArray errorPage(int status, const QString &message)
{
    return page(QStringLiteral("Error %1").arg(status), {},
                plainBar(QStringLiteral("Error %1").arg(status)) +
                    "<div class=\"main\"><div class=\"card\"><div class=\"text\">" +
                    message.toHtmlEscaped().toUtf8() + "</div></div></div>\n");
}

// "localhost:8443" becomes "https%3A%2F%2Flocalhost%3A8443". All other characters pass through, so
// a host with & or # would cut the query it is placed in, and characters outside Latin-1 are lost.
QByteArray encodedLinkedAddress(const QString &host)
{
    QByteArray out = "https%3A%2F%2F";
    for (const char c : host.toLatin1()) {
        if (c == ':')
            out += "%3A";
        else if (c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out;
}

// A path without scheme or host, so as a redirect target it keeps the browser on this server.
// linkedHost appears only as a query value and is not visited through this address.
QByteArray loginDonePath(const QString &linkedHost)
{
    return "/accounts/CheckCookie?chtml=LoginDoneHtml&dnConn=" + encodedLinkedAddress(linkedHost) +
           "&pstMsg=1";
}

} // namespace kwsim
