/*
 * Carries the interval between the spin box and an INI file in the user's application data.
 * Loading and saving both take the path from GetIniFileName(), which works it out once and keeps
 * it in sIniFile.
 */
#include "notifier/frmmain.h"

#include "gui/application.h"
#include "notifier/expandenvvars.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSpinBox>

namespace kwillwatch {

namespace {
const QString Key = QStringLiteral("Kwill/Interval");
} // namespace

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
    // A missing or non-numeric entry leaves ok false and the spin box as it was; setValue() clamps
    // a number outside its range.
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
    // QSettings may put off writing, so sync() has to come before status() for a write error to
    // show here.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw kw::Error(QStringLiteral("Unable to write to %1").arg(path));
}

} // namespace kwillwatch
