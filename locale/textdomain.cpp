/*
 * Looks up texts in the message catalog of one language and falls back to the text passed in. The
 * first translate() or translatePlural() runs open(), which settles the state for good, and later
 * lookups follow that state without searching again. translateIfOpen() depends only on the pointer
 * that open() publishes last, so it finds nothing until then. The reporter and the installed
 * domain are kept once per program, behind functions.
 */
#include "locale/textdomain.h"

#include "common/error.h"
#include "locale/language.h"

#include <QFileInfo>
#include <QtDebug>

namespace kw::locale {

namespace {

TextDomain::Reporter &programReporter()
{
    static TextDomain::Reporter reporter;
    return reporter;
}

// Reads the program's reporter when a problem occurs, not when a domain is built, so one set after
// the constructor stored this function still counts.
void showProblem(const QString &caption, const QString &text)
{
    if (const TextDomain::Reporter &reporter = programReporter())
        reporter(caption, text);
    else
        qWarning().noquote() << caption + QStringLiteral(": ") + text;
}

std::unique_ptr<TextDomain> &installed()
{
    static std::unique_ptr<TextDomain> domain;
    return domain;
}

} // namespace

TextDomain::TextDomain(const QString &executablePath, CatalogTable appended,
                       const QString &languageCode)
    : executable(executablePath), baseFolder(QFileInfo(executablePath).absolutePath()),
      code(languageCode), table(std::move(appended)), report(showProblem)
{
}

TextDomain::~TextDomain() = default;

void TextDomain::open()
{
    // Set before the search: if no name matches, the loop ends with this state and later lookups
    // return their text without searching again.
    state = State::NoCatalog;
    for (const QString &name : CatalogNames(code)) {
        const QString path = baseFolder + u'/' + name;
        std::unique_ptr<MappedCatalog> catalog;
        try {
            // The appended table goes before a file of the same name, and the first name found in
            // either place ends the search, even when its catalog fails or is refused.
            if (const AppendedFile *file = table.find(name))
                catalog =
                    std::make_unique<MappedCatalog>(executable, file->offset, file->size, path);
            else if (QFileInfo(path).isFile())
                catalog = std::make_unique<MappedCatalog>(path, 0, -1, path);
            else
                continue;
        } catch (const Error &e) {
            // Kept so that later translate() and translatePlural() calls raise the same message
            // without opening the catalog again.
            state = State::Failed;
            failure = e.message();
            throw;
        }
        if (!catalog->catalog().headerField("Content-Type").toUpper().contains("CHARSET=UTF-8")) {
            // Off before the box: lookups made while it is up stay English.
            state = State::Off;
            if (report)
                report(QStringLiteral("Localization problem"),
                       QStringLiteral("The translation for the language code ") + code +
                           QStringLiteral(" (in ") + path +
                           QStringLiteral(") does not have charset=utf-8 in its Content-Type. "
                                          "Translations are turned off."));
            return;
        }
        mapped = std::move(catalog);
        // A missing or unusable rule leaves plurals at the English default.
        if (auto rule = PluralRule::parse(mapped->catalog().headerField("Plural-Forms")))
            plurals = std::move(*rule);
        state = State::Ready;
        // Stored last, with release order: a thread that loads the pointer with acquire also sees
        // the finished catalog behind it. mapped must stay in place from here on.
        ready.store(&mapped->catalog(), std::memory_order_release);
        return;
    }
}

QString TextDomain::translate(const QString &text)
{
    if (state == State::Unopened)
        open();
    if (state == State::Failed)
        throw Error(failure);
    if (state != State::Ready || text.isEmpty())
        return text;
    const QByteArray key = text.toUtf8();
    const QByteArrayView found = mapped->catalog().lookup(key);
    return found.data() ? QString::fromUtf8(found) : text;
}

QString TextDomain::translatePlural(const QString &singular, const QString &plural, quint64 n)
{
    if (state == State::Unopened)
        open();
    if (state == State::Failed)
        throw Error(failure);
    if (state == State::Ready && !singular.isEmpty()) {
        const QByteArrayView forms = mapped->catalog().lookupForms(singular.toUtf8());
        if (forms.data()) {
            // The forms one after another, each ended by a NUL but the last.
            QByteArrayView rest = forms;
            // Skips one form per round. With "Datei", NUL, "Dateien" and form 1, the NUL is at 5
            // and rest starts at 6, "Dateien"; form 2 would run out of text and fall back to
            // singular or plural.
            for (int form = plurals.form(n); form > 0 && !rest.isEmpty(); --form) {
                const qsizetype nul = rest.indexOf('\0');
                rest = nul < 0 ? QByteArrayView() : rest.sliced(nul + 1);
            }
            const qsizetype nul = rest.indexOf('\0');
            const QByteArrayView chosen = nul < 0 ? rest : rest.first(nul);
            if (!chosen.isEmpty())
                return QString::fromUtf8(chosen);
        }
    }
    return n == 1 ? singular : plural;
}

QString TextDomain::translateIfOpen(const QString &text, const char *context) const
{
    const MoCatalog *catalog = ready.load(std::memory_order_acquire);
    if (!catalog || text.isEmpty())
        return {};
    const QByteArray key = text.toUtf8();
    if (context && *context) {
        // msgctxt entries: "context\x04text".
        const QByteArrayView found = catalog->lookup(QByteArray(context) + '\x04' + key);
        if (found.data())
            return QString::fromUtf8(found);
    }
    const QByteArrayView found = catalog->lookup(key);
    return found.data() ? QString::fromUtf8(found) : QString();
}

void SetProblemReporter(TextDomain::Reporter reporter)
{
    programReporter() = std::move(reporter);
}

bool TextDomain::hasCatalog() const
{
    // Asks for the same names in the same two places as open(), but only for presence, so opening
    // may still fail.
    for (const QString &name : CatalogNames(code))
        if (table.find(name) || QFileInfo(baseFolder + u'/' + name).isFile())
            return true;
    return false;
}

TextDomain *CurrentTextDomain()
{
    return installed().get();
}

void InstallTextDomain(std::unique_ptr<TextDomain> domain)
{
    // Destroys the domain installed before, so pointers to it from CurrentTextDomain() must no
    // longer be used.
    installed() = std::move(domain);
}

} // namespace kw::locale
