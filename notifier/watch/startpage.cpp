/*
 * Builds a self-contained HTML page as one string, with its style inline and its wording
 * translated at each call, so nothing is cached here between calls. The page's single link takes
 * its address from the same function that callers can compare a navigation with, so the two cannot
 * drift apart.
 */
#include "notifier/watch/startpage.h"

#include "locale/gettext.h"

namespace kwillwatch {

// Shares its host with StartPageUrl() and differs only in the path, so telling a button press from
// the page itself takes the whole address, not the host alone.
QUrl StartPageButtonUrl()
{
    // A reserved name (.invalid never resolves), should the refusal ever fail.
    return QUrl(QStringLiteral("https://start.kwillwatch.invalid/watch-a-page"));
}

QUrl StartPageUrl()
{
    return QUrl(QStringLiteral("https://start.kwillwatch.invalid/"));
}

// The link is absolute, so it leads to the same place whatever base address the page is given.
QString StartPageHtml()
{
    // Translation comes before escaping: the lookup needs the plain English text as its key, and
    // the translated words need the escaping. A translation containing "A & B" enters the page as
    // "A &amp; B", and a "<" in one shows as a character instead of opening a tag.
    const auto text = [](const char *english) {
        return _(QString::fromUtf8(english)).toHtmlEscaped();
    };
    // The way on comes right after the heading: in the window's designed
    // size, and in the longer French, it is in view without scrolling.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
           text("Welcome to Kwillwatch") +
           QStringLiteral(
               "</title><style>\n"
               "body { font-family: sans-serif; font-size: 14px; background: #f5f5f5;"
               " color: #202124; margin: 0; }\n"
               "main { max-width: 36em; margin: .75em auto; padding: .75em 1.25em; background: "
               "#fff;"
               " border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.2); }\n"
               "h1 { font-size: 1.3em; font-weight: normal; margin: 0 0 .4em; }\n"
               "p { line-height: 1.4; margin: .5em 0; }\n"
               "a.button { display: inline-block; padding: .5em 1.2em;"
               " background: #1a73e8; color: #fff; border-radius: 4px; text-decoration: none; }\n"
               "a.button:focus { outline: 3px solid #fbbc04; }\n"
               "</style></head>\n<body><main>\n<h1>") +
           text("Welcome to Kwillwatch") + QStringLiteral("</h1>\n<p>") +
           text("Its built-in service cannot be reached. Open a page you use, sign in to it in "
                "this window if it asks you to, and choose the number or the line to watch.") +
           QStringLiteral("</p>\n<p><a class=\"button\" id=\"watch-a-page\" href=\"") +
           StartPageButtonUrl().toString(QUrl::FullyEncoded).toHtmlEscaped() +
           QStringLiteral("\">") + text("Watch a page...") + QStringLiteral("</a></p>\n<p>") +
           text("Kwillwatch watches web pages for you and tells you on the desktop when "
                "what you care about changes: a count of unread messages, the state of an "
                "order, the first line of a list.") +
           QStringLiteral("</p>\n</main></body></html>\n");
}

} // namespace kwillwatch
