#pragma once

class QObject;

// Translates every stored text property of form and of what it owns (its
// children, its widgets' actions, a tray icon's menu and an action's menu)
// and every text of the items its widgets keep: a combo box's entries, tabs,
// a tool box's pages, the headers and items of the item widgets. Called once,
// when the form is made.
void TranslateComponent(QObject *form);
