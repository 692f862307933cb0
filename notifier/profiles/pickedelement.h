#pragma once

#include <QString>

namespace kwillwatch {

// One selector the picker offers, with what it finds on the page now.
struct PickedSelector
{
    QString selector; // a CSS selector
    int count = 0;    // elements it matches
    QString value;    // trimmed text of the first one (capped)

    bool operator==(const PickedSelector &) const = default;
};

// An element chosen with the mouse in the window's page.
struct PickedElement
{
    QString pageUrl;
    QString pageTitle;
    PickedSelector element;     // this element
    PickedSelector firstOfKind; // the first of its kind: its place among repeated siblings dropped
    // How many of its kind: as firstOfKind, but where the picked item is
    // unread the unread ones alone. Empty: the same as firstOfKind.
    PickedSelector counted;
    QString label;  // what the page calls it (a label, its column's header, its link); may be empty
    QString anchor; // a selector of its nearest ancestor that is always there; may be empty

    bool operator==(const PickedElement &) const = default;

    const PickedSelector &howMany() const
    {
        return counted.selector.isEmpty() ? firstOfKind : counted;
    }
};

} // namespace kwillwatch
