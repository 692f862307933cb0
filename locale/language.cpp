/*
 * Turns the language setting of the environment into the catalog paths to try. The code is settled
 * first, and the paths are derived from it. With LANG set to "de_DE.UTF-8" the code is "de_DE",
 * which leads to the folder de_DE and then to de.
 */
#include "locale/language.h"

namespace kw::locale {

namespace {

bool isTwoLetters(const QString &s)
{
    return s.size() == 2 && s[0].isLetter() && s[1].isLetter();
}

} // namespace

QString LanguageCode(const QString &lang, const QLocale &locale)
{
    QString code = lang;
    if (code.isEmpty()) {
        QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
        const QString country = QLocale::territoryToCode(locale.territory());
        if (language == QLatin1String("no"))
            language = QStringLiteral("nb");
        // A language without a two-letter code leaves code empty, for which CatalogNames gives no
        // names.
        if (isTwoLetters(language))
            code = isTwoLetters(country) ? language + u'_' + country : language;
    }
    const qsizetype dot = code.indexOf(u'.');
    if (dot >= 0)
        code.truncate(dot);
    return code;
}

QString SystemLanguageCode()
{
    return LanguageCode(qEnvironmentVariable("LANG"), QLocale::system());
}

QStringList CatalogNames(const QString &code)
{
    // The code becomes a folder name; a separator in it would point the
    // lookup at files outside "locale".
    if (code.isEmpty() || code.contains(u'/') || code.contains(u'\0'))
        return {};
    QStringList names;
    // For "de" both candidates give the same path, which is listed once.
    for (const QString &c : {code, code.left(2)}) {
        const QString name =
            QStringLiteral("locale/") + c + QStringLiteral("/LC_MESSAGES/default.mo");
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace kw::locale
