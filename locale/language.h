#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace kw::locale {

// The language code of the run: lang (the LANG variable) when not empty,
// otherwise the two-letter language and country of locale ("no" as "nb");
// an encoding suffix from the first "." on is dropped.
QString LanguageCode(const QString &lang, const QLocale &locale);

// LanguageCode of the LANG variable and the user's locale.
QString SystemLanguageCode();

// Catalog names relative to the executable's folder, in the order tried:
// the full code, then its first two characters. None for a code that could
// leave the "locale" folder.
QStringList CatalogNames(const QString &code);

} // namespace kw::locale
