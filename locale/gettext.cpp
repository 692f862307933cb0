#include "locale/gettext.h"

#include "locale/catalogtable.h"
#include "locale/language.h"
#include "locale/textdomain.h"
#include "platform/module.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

namespace {

using namespace kw::locale;

// Routes the framework's built-in texts (dialog titles, button captions)
// through the program's catalog. It never opens the catalog itself: the
// framework may ask from other threads and must never see a failure.
class FrameworkTranslator : public QTranslator
{
public:
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        const TextDomain *domain = CurrentTextDomain();
        return domain && sourceText ? domain->translateIfOpen(QString::fromUtf8(sourceText))
                                    : QString();
    }
    bool isEmpty() const override { return false; }
};

void installFrameworkTranslator()
{
    static FrameworkTranslator translator;
    QCoreApplication::installTranslator(&translator);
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
