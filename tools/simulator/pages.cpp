#include "pages.h"

#include "state.h"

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

QByteArray page(const QString &title, const QByteArray &head, const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           title.toHtmlEscaped().toUtf8() + "</title>" + head + style + "</head>\n<body>" + body +
           "</body></html>\n";
}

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
    for (int i = 0; i < posts.size(); ++i) {
        const Post &post = posts.at(i);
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

QByteArray errorPage(int status, const QString &message)
{
    return page(QStringLiteral("Error %1").arg(status), {},
                plainBar(QStringLiteral("Error %1").arg(status)) +
                    "<div class=\"main\"><div class=\"card\"><div class=\"text\">" +
                    message.toHtmlEscaped().toUtf8() + "</div></div></div>\n");
}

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

QByteArray loginDonePath(const QString &linkedHost)
{
    return "/accounts/CheckCookie?chtml=LoginDoneHtml&dnConn=" + encodedLinkedAddress(linkedHost) +
           "&pstMsg=1";
}

} // namespace kwsim
