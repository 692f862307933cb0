#include "frmmain.h"

#include "application.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>

namespace kwillwatch {

namespace {
const QString Key = QStringLiteral("Kwill/Interval");

QString appData()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.isEmpty())
        return config;
    return QDir::homePath() + QStringLiteral("/.config");
}
} // namespace

QString ExpandEnvVars(const QString &text)
{
    // %name% references to defined variables are replaced; others stay.
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        QString value;
        bool known = false;
        if (name.compare(QStringLiteral("appdata"), Qt::CaseInsensitive) == 0) {
            value = appData();
            known = true;
        } else if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            value = qEnvironmentVariable(name.toLocal8Bit().constData());
            known = true;
        }
        result += text.mid(last, m.capturedStart() - last);
        result += known ? value : m.captured(0);
        last = m.capturedEnd();
    }
    result += text.mid(last);
    // Trim blanks and control characters at both ends.
    qsizetype begin = 0, end = result.size();
    while (begin < end && result.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && result.at(end - 1).unicode() <= 32)
        --end;
    return result.mid(begin, end - begin);
}

QString TfrmMain::GetIniFileName()
{
    if (!sIniFile.isEmpty())
        return sIniFile;
    QString folder = ExpandEnvVars(QStringLiteral("%appdata%"));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder += QStringLiteral("Tavrel/") + fviInfos.fProductName;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder.replace(u'\\', u'/');
    // A folder that cannot be made shows later, when the file cannot be written.
    QDir().mkpath(folder);
    sIniFile =
        folder + QFileInfo(config.executablePath).completeBaseName() + QStringLiteral(".ini");
    return sIniFile;
}

void TfrmMain::LoadSettings()
{
    const QSettings ini(GetIniFileName(), QSettings::IniFormat);
    bool ok = false;
    const int value = ini.value(Key).toString().trimmed().toInt(&ok);
    if (ok)
        spedInterval->setValue(value);
}

void TfrmMain::SaveSettings()
{
    const QString path = GetIniFileName();
    QSettings ini(path, QSettings::IniFormat);
    bool ok = false;
    int value = spedInterval->cleanText().toInt(&ok);
    if (!ok)
        value = spedInterval->minimum();
    ini.setValue(Key, value);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw kw::Error(QStringLiteral("Unable to write to %1").arg(path));
}

} // namespace kwillwatch
