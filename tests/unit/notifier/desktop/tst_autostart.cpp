#include "common/error.h"
#include "notifier/desktop/autostart.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void trayArgumentIsTakenOut_data();
    void trayArgumentIsTakenOut();
    void entryLivesInTheConfigHome_data();
    void entryLivesInTheConfigHome();
    void execLineQuotesWhatALauncherWouldSplit_data();
    void execLineQuotesWhatALauncherWouldSplit();
    void installedEntryStartsThisProgramInTheTray_data();
    void installedEntryStartsThisProgramInTheTray();
    void installAndRemove();
    void switchedOffEntryIsNotInstalled();
    void unwritableFolderIsReported();
};

void TestAutostart::trayArgumentIsTakenOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("rest");
    QTest::addColumn<bool>("inTray");
    QTest::newRow("none") << QStringList{} << QStringList{} << false;
    QTest::newRow("tray") << QStringList{"--tray"} << QStringList{} << true;
    QTest::newRow("tray then updated")
        << QStringList{"--tray", "/updated"} << QStringList{"/updated"} << true;
    QTest::newRow("updated then tray")
        << QStringList{"/updated", "--tray"} << QStringList{"/updated"} << true;
    QTest::newRow("updated alone") << QStringList{"/updated"} << QStringList{"/updated"} << false;
    QTest::newRow("other letter case is another argument")
        << QStringList{"--Tray"} << QStringList{"--Tray"} << false;
}

void TestAutostart::trayArgumentIsTakenOut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rest);
    QFETCH(bool, inTray);
    QCOMPARE(TakeTrayArgument(arguments), inTray);
    QCOMPARE(arguments, rest);
}

void TestAutostart::entryLivesInTheConfigHome_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("/cfg/home") << "/cfg/home/autostart/com.tavrel.Kwillwatch.desktop";
    QTest::newRow("unset") << QByteArray()
                           << home + "/.config/autostart/com.tavrel.Kwillwatch.desktop";
    QTest::newRow("relative is ignored")
        << QByteArray("cfg") << home + "/.config/autostart/com.tavrel.Kwillwatch.desktop";
}

void TestAutostart::entryLivesInTheConfigHome()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QString, expected);
    IsolatedEnvironment env;
    if (configHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
    QCOMPARE(AutostartEntryPath(), expected);
}

void TestAutostart::execLineQuotesWhatALauncherWouldSplit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/Kwillwatch"
                           << "/usr/bin/Kwillwatch --tray";
    QTest::newRow("blank") << "/opt/My Apps/Kwillwatch"
                           << "\"/opt/My Apps/Kwillwatch\" --tray";
    // Quoted, each of " ` $ \ gets a backslash; then the value's own escape
    // doubles every backslash.
    QTest::newRow("quote and dollar") << "/x/a\"b$c/K"
                                      << "\"/x/a\\\\\"b\\\\$c/K\" --tray";
    QTest::newRow("backslash and grave") << "/x/a\\b`c/K"
                                         << "\"/x/a\\\\\\\\b\\\\`c/K\" --tray";
    QTest::newRow("percent is no field code") << "/x/100%u/K"
                                              << "/x/100%%u/K --tray";
    QTest::newRow("reserved character") << "/x/a;b/K"
                                        << "\"/x/a;b/K\" --tray";
    QTest::newRow("line break") << "/x/a\nb/K"
                                << "\"/x/a\\nb/K\" --tray";
}

void TestAutostart::execLineQuotesWhatALauncherWouldSplit()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(DesktopExecLine(program, {TrayArgument}), exec);
}

void TestAutostart::installedEntryStartsThisProgramInTheTray_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "bin";
    QTest::newRow("blanks and quotes") << "my \"odd\" 'apps'";
    QTest::newRow("shell characters") << "a$HOME`id`;b&c|d*e?#(f)<g>~h";
    // No percent here: GLib looks for the program before it reads "%%" as
    // "%", so it cannot start such a path (the Exec table covers it).
    QTest::newRow("backslash") << "x\\y";
}

// A real launcher reads the entry and starts the program it names, with the
// tray argument, whatever the program's path holds.
void TestAutostart::installedEntryStartsThisProgramInTheTray()
{
    QFETCH(QString, folder);
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!gio.isEmpty(), "gio (libglib2.0-bin) is needed; scripts/setup.sh installs it");
    IsolatedEnvironment env;
    const QString dir = env.root() + u'/' + folder;
    QVERIFY(QDir().mkpath(dir));
    const QString program = dir + QStringLiteral("/Kwillwatch");
    QVERIFY(QFile::copy(QStringLiteral(ARGS_PROBE), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    InstallAutostart(program);
    QVERIFY(IsAutostartInstalled());

    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {AutostartEntryPath()});
    QVERIFY(validate.waitForFinished(30000));
    QVERIFY2(validate.exitCode() == 0 && validate.readAll().trimmed().isEmpty(),
             "desktop-file-validate refused the entry");

    const QString out = env.root() + QStringLiteral("/probe.out");
    QProcess launch;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KW_PROBE_OUT"), out);
    launch.setProcessEnvironment(e);
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(gio, {QStringLiteral("launch"), AutostartEntryPath()});
    QVERIFY(launch.waitForFinished(30000));
    QCOMPARE(launch.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList started = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(started, (QStringList{program, QStringLiteral("--tray")}));
}

void TestAutostart::installAndRemove()
{
    IsolatedEnvironment env;
    QVERIFY(!IsAutostartInstalled());
    RemoveAutostart(); // none there: nothing to do

    InstallAutostart(QStringLiteral("/usr/bin/Kwillwatch"));
    QVERIFY(IsAutostartInstalled());
    QVERIFY(AutostartEntryPath().startsWith(env.configHome() + QStringLiteral("/autostart/")));
    QFile f(AutostartEntryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray entry = f.readAll();
    f.close();
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    QVERIFY(entry.contains("\nExec=/usr/bin/Kwillwatch --tray\n"));
    QVERIFY(entry.contains("\nIcon=com.tavrel.Kwillwatch\n"));

    // Installing again replaces the entry, for the program as it is now.
    InstallAutostart(QStringLiteral("/opt/Kwillwatch"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("\nExec=/opt/Kwillwatch --tray\n"));
    f.close();
    QCOMPARE(QDir(env.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files).size(),
             1);

    RemoveAutostart();
    QVERIFY(!IsAutostartInstalled());
    QVERIFY(!QFile::exists(AutostartEntryPath()));
}

void TestAutostart::switchedOffEntryIsNotInstalled()
{
    IsolatedEnvironment env;
    InstallAutostart(QStringLiteral("/usr/bin/Kwillwatch"));
    QFile f(AutostartEntryPath());
    QVERIFY(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    QVERIFY(!IsAutostartInstalled());
}

void TestAutostart::unwritableFolderIsReported()
{
    IsolatedEnvironment env;
    // The autostart folder's place is taken by a file.
    QFile blocker(env.configHome() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        InstallAutostart(QStringLiteral("/usr/bin/Kwillwatch"));
        QFAIL("no failure raised");
    } catch (const kw::Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + AutostartEntryPath());
    }
    QVERIFY(!IsAutostartInstalled());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
