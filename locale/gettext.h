#pragma once

#include <QString>

// Sets up translation for the run: reads the catalogs appended to the
// executable and chooses the language. Call it first in main(); it needs no
// application object, and hooks the framework's own texts into the same
// catalog once the application object exists.
void InitTranslation();

// Translation lookup of one English text; the text itself when untranslated.
// Throws kw::Error while a catalog is present but unusable.
QString _(const QString &text);
