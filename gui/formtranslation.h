#pragma once

class QObject;

// Translates every stored text property of form and of what it owns: its
// children, its widgets' actions, a tray icon's menu and an action's menu.
void TranslateComponent(QObject *form);
