#pragma once

#include <QString>

// Sets up translation for the run: reads the catalogs appended to the
// executable and chooses the language. Call it first in main(); it needs no
// application object, and hooks the framework's own texts into the same
// catalog once the application object exists.
void InitTranslation();

// Marks a text that is translated later, where it is shown (a form's design
// texts, which the form's translation looks up): the text itself, and an
// entry for the catalog's template.
#define N_(text) QStringLiteral(text)

// Translation lookup of one English text; the text itself when untranslated.
// Throws kw::Error while a catalog is present but unusable.
QString _(const QString &text);

// The same for a text shown with a number n: the catalog's plural form for
// n; untranslated, singular for 1 and plural otherwise. Neither has the
// number in it: the caller puts it in (%1 or %n).
QString ngettext(const QString &singular, const QString &plural, qint64 n);
