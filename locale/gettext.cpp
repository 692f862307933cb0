#include "locale/gettext.h"

#include "locale/catalogtable.h"
#include "locale/language.h"
#include "locale/textdomain.h"
#include "platform/module.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

using namespace kw::locale;

// Routes the framework's built-in texts (dialog titles, button captions)
// through the program's catalog. It never opens the catalog itself: the
// framework may ask from other threads and must never see a failure.
class FrameworkTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        const TextDomain *domain = CurrentTextDomain();
        return domain && sourceText
                   ? domain->translateIfOpen(QString::fromUtf8(sourceText), context)
                   : QString();
    }
    bool isEmpty() const override { return false; }
};

void installFrameworkTranslator()
{
    static FrameworkTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Qt's own texts (Yes and No, the file dialog...) in the language of the
    // program's catalog, from the files Qt installs; asked before the
    // program's catalog, which holds what Qt's files lack (the browser's
    // menu).
    const TextDomain *domain = CurrentTextDomain();
    if (!domain || !domain->hasCatalog())
        return;
    const QLocale language(domain->languageCode());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    static QTranslator qtTexts[2];
    const char *const modules[] = {"qtbase", "qtwebengine"};
    for (int i = 0; i < 2; ++i)
        if (qtTexts[i].isEmpty() &&
            qtTexts[i].load(language, QString::fromLatin1(modules[i]), QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(&qtTexts[i]);
}

} // namespace

void InitTranslation()
{
    const QString executable = kw::platform::ModuleFileName();
    CatalogTable table;
    // Nothing appended: the executable file is not opened at all.
    if (const qint64 first = AppendedTableOffset()) {
        QFile file(executable);
        if (file.open(QIODevice::ReadOnly))
            table = CatalogTable::read(file, first);
    }
    InstallTextDomain(
        std::make_unique<TextDomain>(executable, std::move(table), SystemLanguageCode()));
    qAddPreRoutine(installFrameworkTranslator);
}

QString _(const QString &text)
{
    TextDomain *domain = CurrentTextDomain();
    return domain ? domain->translate(text) : text;
}

QString ngettext(const QString &singular, const QString &plural, qint64 n)
{
    TextDomain *domain = CurrentTextDomain();
    const quint64 count = n < 0 ? quint64(-n) : quint64(n);
    if (domain)
        return domain->translatePlural(singular, plural, count);
    return count == 1 ? singular : plural;
}
