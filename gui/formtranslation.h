#pragma once

#include <QString>

class QObject;

// Translates every stored text property of form and of what it owns (its
// children, its widgets' actions, a tray icon's menu and an action's menu)
// and every text of the items its widgets keep: a combo box's entries, tabs,
// a tool box's pages, the headers and items of the item widgets. Called once,
// when the form is made.
void TranslateComponent(QObject *form);

// What the code uic makes from a Designer form calls for each of its texts:
// the text as designed, left for TranslateComponent (the framework's own
// lookup would translate it a first time once the catalog is open).
inline QString AsDesigned(const char *text, const char * /*disambiguation*/ = nullptr)
{
    return QString::fromUtf8(text);
}
