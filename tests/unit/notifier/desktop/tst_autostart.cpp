/*
 * Checks that the notifier's autostart entry starts exactly this program with the tray argument.
 * Expected Exec lines are compared as text, read back by readExec, which undoes the desktop entry
 * escaping step by step, and finally launched through gio, where the argument probe records what
 * it was started with. Tests that write an entry first make an IsolatedEnvironment, so that
 * InstallAutostart, IsAutostartInstalled and RemoveAutostart work on a config folder of their own.
 * Those three share no object here, just the file at AutostartEntryPath.
 */
#include "common/error.h"
#include "notifier/desktop/autostart.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace kwillwatch;

// Qt Test calls a slot whose name ends in _data before its namesake, to fill the rows that QFETCH
// reads. Rename both together, or the test loses its rows.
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
    void execLineReadsBackAsTheSameArguments_data();
    void execLineReadsBackAsTheSameArguments();
    void installedEntryStartsThisProgramInTheTray_data();
    void installedEntryStartsThisProgramInTheTray();
    void installAndRemove();
    void switchedOffEntryIsNotInstalled();
    void unwritableFolderIsReported();
    void pathNoEntryCanNameIsRefused_data();
    void pathNoEntryCanNameIsRefused();
};

namespace {

// Reads an Exec value back the way the desktop entry rules lay down: first
// the value's string escapes, then the splitting with its quoting, then the
// field codes (only "%%" may appear). Fails the test on anything the rules
// do not allow.
QStringList readExec(const QString &value)
{
    // First pass, over the string escapes: a\\$b in the file becomes a\$b here, and the quoting
    // pass below then makes it a$b. The order matters, since the quoting pass has to see the
    // backslashes already halved.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            text += value[i];
            continue;
        }
        // A backslash at the very end has no partner; the null character matches no case and ends
        // in the error marker.
        const QChar next = i + 1 < value.size() ? value[++i] : QChar();
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else
            return {QStringLiteral("<bad string escape>")};
    }
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList args;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u' ') {
            ++i;
            continue;
        }
        // From here one argument is read, and i is left on the blank after it or at the end. An
        // empty pair of quotes still gives an argument, an empty one.
        QString arg;
        if (text[i] == u'"') {
            // Quoted in whole; inside, a backslash takes " ` $ \ literally.
            for (++i;; ++i) {
                if (i == text.size())
                    return {QStringLiteral("<open quote>")};
                if (text[i] == u'"')
                    break;
                if (text[i] == u'`' || text[i] == u'$')
                    return {QStringLiteral("<bare ` or $ in quotes>")};
                if (text[i] == u'\\') {
                    if (i + 1 == text.size() || !QStringLiteral("\"`$\\").contains(text[i + 1]))
                        return {QStringLiteral("<bad quoted escape>")};
                    // Step on to the escaped character, which is added as it stands; an escaped
                    // quote is thus not taken for the closing one.
                    ++i;
                }
                arg += text[i];
            }
            // Past the closing quote. Only a blank or the end may follow, so "a"b is refused and
            // not joined into ab.
            ++i;
            if (i < text.size() && text[i] != u' ')
                return {QStringLiteral("<quote not in whole>")};
        } else {
            for (; i < text.size() && text[i] != u' '; ++i) {
                if (reserved.contains(text[i]))
                    return {QStringLiteral("<reserved character unquoted>")};
                arg += text[i];
            }
        }
        QString expanded;
        for (qsizetype k = 0; k < arg.size(); ++k) {
            // The second test moves k on to the next character. For %% that is a percent sign,
            // added once below; for %u it is u, so the marker is returned, as it is for a percent
            // sign at the end.
            if (arg[k] == u'%' && (k + 1 == arg.size() || arg[++k] != u'%'))
                return {QStringLiteral("<field code>")};
            expanded += arg[k];
        }
        args << expanded;
    }
    return args;
}

// A folder under root whose name is these bytes, holding a copy of the
// probe; the program's path as the notifier reads its own (bytes that are
// not UTF-8 come out as U+FFFD).
QString placeProbe(const QString &root, const QByteArray &folder)
{
    // The folder name is joined as raw bytes. Going through QString would turn a byte that is not
    // UTF-8 into U+FFFD and make another folder than the row asks for.
    const std::filesystem::path dir =
        std::filesystem::path(QFile::encodeName(root).toStdString()) / folder.toStdString();
    std::filesystem::create_directories(dir);
    const std::filesystem::path program = dir / "Kwillwatch";
    // Throws when the target is there already, so a root and folder can be used together only
    // once.
    std::filesystem::copy_file(ARGS_PROBE, program);
    return QFile::decodeName(QByteArray::fromStdString(program.string()));
}

} // namespace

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
    // The call takes the argument out of the list itself, so it has to come before the list is
    // compared.
    QCOMPARE(TakeTrayArgument(arguments), inTray);
    QCOMPARE(arguments, rest);
}

void TestAutostart::entryLivesInTheConfigHome_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QString>("expected");
    // The home folder is read before the test makes its IsolatedEnvironment, so these rows hold
    // only as long as that leaves the home folder alone.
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
    // The path's one backslash becomes two by quoting and four by the value's own escape; the
    // grave accent gets one backslash, which becomes two.
    QTest::newRow("backslash and grave") << "/x/a\\b`c/K"
                                         << "\"/x/a\\\\\\\\b\\\\`c/K\" --tray";
    // With a percent sign in the path, env becomes the program of the line and the path its first
    // argument, with the sign doubled.
    QTest::newRow("percent is no field code") << "/x/100%u/K"
                                              << "env /x/100%%u/K --tray";
    QTest::newRow("reserved character") << "/x/a;b/K"
                                        << "\"/x/a;b/K\" --tray";
}

void TestAutostart::execLineQuotesWhatALauncherWouldSplit()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(DesktopExecLine(program, {TrayArgument}), exec);
}

void TestAutostart::execLineReadsBackAsTheSameArguments_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("percent") << "/x/100%u/K";
    QTest::newRow("percents and blank") << "/x/%%a %/K";
    QTest::newRow("blank") << "/opt/My Apps/K";
    QTest::newRow("double quote") << "/x/a\"b/K";
    QTest::newRow("single quote") << "/x/it's/K";
    QTest::newRow("backslash") << "/x/a\\b/K";
    QTest::newRow("backslash at the end") << "/x/a\\";
    QTest::newRow("dollar") << "/x/$HOME/K";
    QTest::newRow("grave") << "/x/`id`/K";
    QTest::newRow("all together") << "/x/5% \"$a\\`b'\\\"/K";
}

// Whatever the path holds, a reader that keeps to the rules gets the program
// and the tray argument back, maybe behind "env".
void TestAutostart::execLineReadsBackAsTheSameArguments()
{
    QFETCH(QString, program);
    // A value that breaks the rules comes back as a single marker, so the comparison below fails
    // and shows the reason.
    QStringList argv = readExec(DesktopExecLine(program, {TrayArgument}));
    if (argv.value(0) == QLatin1String("env"))
        argv.removeFirst();
    QCOMPARE(argv, (QStringList{program, TrayArgument}));
}

void TestAutostart::installedEntryStartsThisProgramInTheTray_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "bin";
    QTest::newRow("blanks and quotes") << "my \"odd\" 'apps'";
    QTest::newRow("shell characters") << "a$HOME`id`;b&c|d*e?#(f)<g>~h";
    QTest::newRow("backslash") << "x\\y";
    QTest::newRow("percent") << "100%u";
    // A true U+FFFD in the name is UTF-8 like any other character.
    QTest::newRow("replacement character") << "a\uFFFDb";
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
    // With both channels merged, even a warning that leaves the exit code at 0 fails the check
    // below.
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
    // gio may be gone before the program has written anything, so the file is awaited. The probe
    // renames it into place when complete, so once it exists it can be read whole.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // One argument per line, which works because no folder name above holds a line break.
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
    // f keeps the path and not the file, so opening it again reads the new entry even if the old
    // file was replaced by a rename.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("\nExec=/opt/Kwillwatch --tray\n"));
    f.close();
    // An entry left under a second name would show up here; names that begin with a dot are not
    // counted.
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
    // Append adds the key to the group that ends the file. The entry has to end with a line break,
    // so that Hidden starts a line of its own. The file stays in place, so its presence alone must
    // not count as installed.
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
    // A file in the way keeps the folder from being made even for root, whom permission bits would
    // not stop.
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

void TestAutostart::pathNoEntryCanNameIsRefused_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("line break") << QByteArray("a\nb");
    QTest::newRow("carriage return") << QByteArray("a\rb");
    QTest::newRow("tab") << QByteArray("a\tb");
    QTest::newRow("escape") << QByteArray("a\x1b[0m");
    QTest::newRow("delete") << QByteArray("a\x7f");
    QTest::newRow("byte that is not UTF-8") << QByteArray("caf\xe9");
}

// The program's real path, which no entry can name: nothing is written, and
// the user is told why.
void TestAutostart::pathNoEntryCanNameIsRefused()
{
    QFETCH(QByteArray, folder);
    IsolatedEnvironment env;
    const QString program = placeProbe(env.root(), folder);
    try {
        InstallAutostart(program);
        QFAIL("the path was not refused");
    } catch (const kw::Error &e) {
        // Two things about the wording are fixed: the path as the notifier reads it, and the word
        // login.
        QVERIFY2(e.message().contains(program) && e.message().contains(QLatin1String("login")),
                 qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(AutostartEntryPath()));
    QVERIFY(!IsAutostartInstalled());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
