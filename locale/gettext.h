#pragma once

#include <QString>

class QObject;

// Translation lookup of one English text; the text itself when untranslated.
QString _(const QString &text);

// Translates every stored text property of the form and everything it owns.
void TranslateComponent(QObject *form);
