#pragma once

#include <QString>
#include <QUrl>

namespace kwillwatch {

// The local page shown at first start when the built-in service cannot be
// reached: what Kwillwatch does, and a button to watch a page of one's own.
// It needs no network and runs no script.
QString StartPageHtml();

// Where the start page's button leads. The browser refuses that navigation
// and asks for a new watch instead; nothing is ever loaded from it.
QUrl StartPageButtonUrl();

// The start page's own address (its base).
QUrl StartPageUrl();

} // namespace kwillwatch
