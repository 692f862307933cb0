/*
 * Checks where the notifier puts its settings file, browser cache and autostart entry for
 * different values of $XDG_CONFIG_HOME. init and cleanup run around every test and every table
 * row: init saves HOME and XDG_CONFIG_HOME and points HOME at a temporary folder, cleanup writes
 * the saved values back. Each test sets XDG_CONFIG_HOME itself before it asks for a path.
 */
#include "notifier/desktop/autostart.h"
#include "notifier/settingsfile.h"
#include "platform/userfolders.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

// Every file of the notifier lands in the same configuration tree, whatever
// $XDG_CONFIG_HOME holds.
class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void allFilesInOneConfigHome_data();
    void allFilesInOneConfigHome();
    void settingsFileNamedAfterTheExecutable();

private:
    QTemporaryDir home;
    QByteArray oldHome, oldConfig;
};

void TestSettingsFile::init()
{
    oldHome = qgetenv("HOME");
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
}

void TestSettingsFile::cleanup()
{
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

void TestSettingsFile::allFilesInOneConfigHome_data()
{
    QTest::addColumn<QString>("xdgConfigHome"); // "~" stands for the test's home
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QString() << "~/.config";
    QTest::newRow("relative: invalid, ignored") << "relative/path"
                                                << "~/.config";
    QTest::newRow("dot-relative: ignored") << "./cfg"
                                           << "~/.config";
    QTest::newRow("absolute") << "~/elsewhere"
                              << "~/elsewhere";
    // The slash has to go, since the paths below are the folder plus "/Tavrel/..." and would
    // otherwise hold two slashes in a row.
    QTest::newRow("absolute with a trailing slash") << "~/elsewhere/"
                                                    << "~/elsewhere";
}

void TestSettingsFile::allFilesInOneConfigHome()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, expected);
    // The null string of the "unset" row has no ~ to replace, so it is still null at the check
    // below.
    xdgConfigHome.replace(u'~', home.path());
    expected.replace(u'~', home.path());
    // Null means that the variable is absent, which is not the same as present and empty.
    if (xdgConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgConfigHome));

    QCOMPARE(kw::platform::ConfigHome(), expected);
    const QString settings = SettingsFilePath(QStringLiteral("Tavrel Kwill"), "/opt/kw/Kwillwatch");
    // The executable gives only its base name: /opt/kw/Kwillwatch leads to Kwillwatch.ini, and its
    // folder plays no part.
    QCOMPARE(settings, expected + QStringLiteral("/Tavrel/Tavrel Kwill/Kwillwatch.ini"));
    QCOMPARE(BrowserCachePath(settings), expected + QStringLiteral("/Tavrel/Tavrel Kwill/cache"));
    QVERIFY2(AutostartEntryPath().startsWith(expected + QStringLiteral("/autostart/")),
             qPrintable(AutostartEntryPath()));
    // Nothing is made relative to the working folder.
    QVERIFY(!QDir(QStringLiteral("relative")).exists());
}

void TestSettingsFile::settingsFileNamedAfterTheExecutable()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    // Asking for the folder also creates it, as the check of isDir shows.
    const QString folder = SettingsFolder(QStringLiteral("P"));
    QCOMPARE(folder, home.path() + QStringLiteral("/Tavrel/P/"));
    QVERIFY2(QFileInfo(folder).isDir(), "the folder is made");
    // Only the last suffix is replaced: kw.v2.bin gives kw.v2.ini, not kw.ini.
    QCOMPARE(SettingsFilePath(QStringLiteral("P"), QStringLiteral("/x/kw.v2.bin")),
             folder + QStringLiteral("kw.v2.ini"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
