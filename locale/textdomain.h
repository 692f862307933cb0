#pragma once

#include "locale/catalogtable.h"
#include "locale/mocatalog.h"
#include "locale/pluralforms.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kw::locale {

// The domain "default": the catalogs of one language code, looked for in the
// table appended to the executable and in the "locale" folder beside it. The
// catalog is opened at the first lookup and kept for the run.
class TextDomain
{
public:
    TextDomain(const QString &executable, CatalogTable appended, const QString &languageCode);
    ~TextDomain();
    TextDomain(const TextDomain &) = delete;
    TextDomain &operator=(const TextDomain &) = delete;

    // The translation of text, or text itself. Throws kw::Error while a
    // catalog is present but unusable.
    QString translate(const QString &text);

    // The translation of a text shown with a number: the catalog's plural
    // form for n (its "Plural-Forms" rule); without a translation, singular
    // for 1 and plural otherwise. Throws as translate() does.
    QString translatePlural(const QString &singular, const QString &plural, quint64 n);

    // A lookup for framework texts: never opens the catalog and never
    // throws; a null string when there is no translation. With a context,
    // an entry of that context is preferred.
    QString translateIfOpen(const QString &text, const char *context = nullptr) const;

    // Whether a catalog for the language is there, without opening it.
    bool hasCatalog() const;

    QString languageCode() const { return code; }

    // Shows the problem of a catalog without the UTF-8 charset; without one
    // of its own the domain uses the program's (SetProblemReporter).
    using Reporter = std::function<void(const QString &caption, const QString &text)>;
    void setReporter(Reporter reporter) { report = std::move(reporter); }

private:
    void open();

    enum class State
    {
        Unopened,
        NoCatalog,
        Off,
        Failed,
        Ready
    };

    QString executable, baseFolder, code;
    CatalogTable table;
    State state = State::Unopened;
    QString failure;
    std::unique_ptr<MappedCatalog> mapped;
    PluralRule plurals;
    std::atomic<const MoCatalog *> ready{nullptr};
    Reporter report;
};

// How the program shows a catalog problem to the user; the window layer sets
// it (a message box). Until then a problem goes to the log.
void SetProblemReporter(TextDomain::Reporter reporter);

// The domain of the running program, once InitTranslation has run.
TextDomain *CurrentTextDomain();
void InstallTextDomain(std::unique_ptr<TextDomain> domain);

} // namespace kw::locale
