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
    state = State::NoCatalog;
    for (const QString &name : CatalogNames(code)) {
        const QString path = baseFolder + u'/' + name;
        std::unique_ptr<MappedCatalog> catalog;
        try {
            if (const AppendedFile *file = table.find(name))
                catalog =
                    std::make_unique<MappedCatalog>(executable, file->offset, file->size, path);
            else if (QFileInfo(path).isFile())
                catalog = std::make_unique<MappedCatalog>(path, 0, -1, path);
            else
                continue;
        } catch (const Error &e) {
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
        state = State::Ready;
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

QString TextDomain::translateIfOpen(const QString &text) const
{
    const MoCatalog *catalog = ready.load(std::memory_order_acquire);
    if (!catalog || text.isEmpty())
        return {};
    const QByteArrayView found = catalog->lookup(text.toUtf8());
    return found.data() ? QString::fromUtf8(found) : QString();
}

void SetProblemReporter(TextDomain::Reporter reporter)
{
    programReporter() = std::move(reporter);
}

TextDomain *CurrentTextDomain()
{
    return installed().get();
}

void InstallTextDomain(std::unique_ptr<TextDomain> domain)
{
    installed() = std::move(domain);
}

} // namespace kw::locale
