/*
 * Checks that what the notifier writes for the updater is what the updater reads. The data goes
 * from a command line through RestartArguments to UpdaterParameters, then through a split and a
 * join as at a real program start, and last into ParseUpdaterCommandLine. Most of it runs on
 * strings within this process; one test starts a real probe program to include the platform's own
 * view of its command line. The last two tests cover the checks on either side that refuse data
 * which would not survive the trip.
 */
#include "common/commandline.h"
#include "common/updaterhandoff.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The blank in this path makes quoting matter wherever the path is written into a line.
const QString Module = QStringLiteral("/opt/Kwill Watch/Kwillwatch");
const QString UpdaterPath = QStringLiteral("/tmp/Relayne/Relayne");
} // namespace

// The notifier's writer and the updater's reader of the updater's parameters.
class TestUpdaterHandOff : public QObject
{
    Q_OBJECT
private slots:
    void argumentsFollowTheProgramPath_data();
    void argumentsFollowTheProgramPath();
    void updaterReadsBackWhatTheNotifierWrites_data();
    void updaterReadsBackWhatTheNotifierWrites();
    void platformCommandLineOfARealProcess_data();
    void platformCommandLineOfARealProcess();
    void parse_data();
    void parse();
    void offeredVersionTravels_data();
    void offeredVersionTravels();
    void handOverRefusesWhatTheLineCannotCarry_data();
    void handOverRefusesWhatTheLineCannotCarry();
    void updaterTellsArgumentsItsLineCannotHold_data();
    void updaterTellsArgumentsItsLineCannotHold();
};

namespace {

// The notifier's parameters as the updater reads them back: split into
// arguments by the platform's start, joined into the updater's line, parsed.
kw::UpdaterArguments throughTheStart(const QString &params)
{
    // SplitCommandLine returns the program as its first entry, so an x is put in that place and
    // removed again; what remains are the arguments.
    QStringList arguments = kw::SplitCommandLine(QStringLiteral("x ") + params);
    arguments.removeFirst();
    // The join quotes whole arguments, so /target="/opt/a b" from the notifier reaches the parser
    // as "/target=/opt/a b".
    return kw::ParseUpdaterCommandLine(kw::JoinCommandLine(UpdaterPath, arguments));
}

} // namespace

void TestUpdaterHandOff::argumentsFollowTheProgramPath_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("restart");
    // The program path as it appears at the start of a command line when it holds a blank.
    const QString q = u'"' + Module + u'"';
    const QString plain = QStringLiteral("/usr/bin/kw");
    // With nothing behind the program path, the restart arguments become /updated, so they are not
    // empty here.
    QTest::newRow("quoted path alone") << q << Module << "/updated";
    QTest::newRow("quoted path, two blanks, /updated") << q + "  /updated" << Module << "/updated";
    // Behind a quoted path the leading tab, control character and blank all go, and the text
    // starts at -x.
    QTest::newRow("quoted path, tab and control characters dropped")
        << q + "\t\x01 -x" << Module << "-x";
    // Behind an unquoted path the blank stays, so the result is " -min" and not "-min".
    QTest::newRow("unquoted path keeps the blank") << plain + " -min" << plain << " -min";
    QTest::newRow("unquoted path alone") << plain << plain << "/updated";
    QTest::newRow("quoted argument with a blank") << q + " \"a b\"" << Module << "\"a b\"";
    // The path is matched with regard to letter case. Without a match nothing is cut off, and the
    // whole line comes back, quotes included.
    QTest::newRow("path in other letter case: the whole line")
        << "\"/opt/kwill watch/kwillwatch\" /x" << Module << "\"/opt/kwill watch/kwillwatch\" /x";
    // The path is given twice: the quoted one at the front is removed, and the second remains as
    // an ordinary argument.
    QTest::newRow("only the first occurrence goes") << q + " " + Module << Module << Module;
}

void TestUpdaterHandOff::argumentsFollowTheProgramPath()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, module);
    QFETCH(QString, restart);
    QCOMPARE(kw::RestartArguments(commandLine, module), restart);
}

void TestUpdaterHandOff::updaterReadsBackWhatTheNotifierWrites_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("restart");
    const QString host = QStringLiteral("127.0.0.1:8080");
    QTest::newRow("/updated") << host << Module << "/updated";
    QTest::newRow("blank and argument") << host << Module << " -min";
    QTest::newRow("quoted argument with a blank") << host << Module << "/a \"b c\"";
    QTest::newRow("whole command line, quotes included") << host << Module << "\"/opt/KW/kw\" /x";
    // These sit inside the value of /commandline, so the reader must not take them for switches of
    // its own, which would replace the real address and target.
    QTest::newRow("switch look-alikes in the arguments")
        << host << Module << "/url=x /target=y -restart";
    QTest::newRow("tab in the arguments") << host << Module << "a\tb";
    QTest::newRow("plain path, plain host") << "update.example"
                                            << "/usr/bin/kwn"
                                            << "/updated";
    QTest::newRow("non-ASCII path") << host << "/home/zoë/Kwill Wätch/kwn"
                                    << "/updated";
    // Writer and reader carry a line feed unharmed, since it is quoted like a blank. CanHandOver
    // is stricter and refuses it.
    QTest::newRow("line feed in the path and the arguments") << host << "/home/a\nb/kwn"
                                                             << " \"x\ny\"";
}

// Writer, then the platform's start (the parameter string split into
// arguments, the updater's command line joined from them), then reader.
void TestUpdaterHandOff::updaterReadsBackWhatTheNotifierWrites()
{
    QFETCH(QString, host);
    QFETCH(QString, module);
    QFETCH(QString, restart);
    const QString url =
        QStringLiteral("http://") + host + QStringLiteral("/dizodezer/download?kwn.exe");
    const QString params = kw::UpdaterParameters(url, module, restart);
    // Takes everything behind the opening quote of the last switch. The text must end with the
    // closing quote, and another one before it would end the value early. For /a "b c" the value
    // is therefore written as /a >b c>.
    const QString value = params.section(QStringLiteral("/commandline=\""), 1);
    QVERIFY(value.endsWith(u'"'));
    QVERIFY2(!value.chopped(1).contains(u'"'), "quotes in the arguments are encoded");

    QStringList arguments = kw::SplitCommandLine(QStringLiteral("x ") + params);
    arguments.removeFirst();
    // The split has removed the notifier's quotes; the join sets new ones around whole arguments
    // where they are needed.
    const QString commandLine = kw::JoinCommandLine(UpdaterPath, arguments);
    const kw::UpdaterArguments read = kw::ParseUpdaterCommandLine(commandLine);
    QCOMPARE(read.sUrl, url);
    QCOMPARE(read.sTarget, module);
    QVERIFY(read.bRestart);
    // Equality here means that each > has been turned back into a quote and that leading blanks
    // were kept.
    QCOMPARE(read.sCommandLine, restart);
    // Read straight from the parameter string, as the updater would on Windows.
    const kw::UpdaterArguments direct = kw::ParseUpdaterCommandLine(UpdaterPath + u' ' + params);
    // In this line the quotes still enclose just the value behind the equals sign, so the parser
    // has to cope with both ways of quoting.
    QCOMPARE(direct.sCommandLine, restart);
    QCOMPARE(direct.sTarget, module);
}

void TestUpdaterHandOff::platformCommandLineOfARealProcess_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("commandline");
    QTest::newRow("no arguments") << QStringList() << "/updated";
    QTest::newRow("/updated") << QStringList{"/updated"} << "/updated";
    // The platform layer puts quotes around the argument, and UpdaterParameters then writes each
    // of them as >.
    QTest::newRow("argument holding a blank") << QStringList{"a b"} << ">a b>";
    QTest::newRow("argument holding a line feed") << QStringList{"a\nb"} << ">a\nb>";
}

void TestUpdaterHandOff::platformCommandLineOfARealProcess()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, commandline);
    // A folder with a blank: the platform layer quotes the program path.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Kwill Watch");
    QVERIFY(QDir().mkpath(folder));
    const QString probe = folder + QStringLiteral("/Kwillwatch");
    // The probe reports its own path, so it is copied to a folder with a blank in its name.
    // QFile::copy takes the permissions along, which keeps the copy executable.
    QVERIFY(QFile::copy(QStringLiteral(RESTART_PROBE), probe));
    QProcess p;
    p.start(probe, arguments);
    // This is false as well when the program could not be started, so the output is not compared
    // in that case.
    QVERIFY(p.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The probe writes no line end, so the whole output can be compared. Its address is fixed in
    // its source and must match the one here.
    QCOMPARE(out, QStringLiteral("/url=\"http://h/dizodezer/download?kwn.exe\" /target=\"") +
                      probe + QStringLiteral("\" /restart /commandline=\"") + commandline + u'"');
}

void TestUpdaterHandOff::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("restart");

    const QString p = QStringLiteral("/tmp/Relayne/Relayne ");
    // Unnamed values come back empty and the flag false, as the columns show in order: address,
    // target, relaunch arguments, restart.
    QTest::newRow("no parameters") << p << ""
                                   << ""
                                   << "" << false;
    QTest::newRow("the notifier's own line")
        << p + "/url=\"http://upd.example:8080/dizodezer/download?kwn.exe\" "
               "/target=\"/opt/my apps/kwn\" /restart /commandline=\"/updated\""
        << "http://upd.example:8080/dizodezer/download?kwn.exe"
        << "/opt/my apps/kwn"
        << "/updated" << true;
    QTest::newRow("first address wins") << p + "/url=A /url=B"
                                        << "A"
                                        << ""
                                        << "" << false;
    QTest::newRow("upper case switch") << p + "/URL=x"
                                       << "x"
                                       << ""
                                       << "" << false;
    QTest::newRow("dash switch") << p + "-url=x"
                                 << "x"
                                 << ""
                                 << "" << false;
    // The equals sign belongs to the switch: without it neither "/url x" nor "/url:x" sets an
    // address.
    QTest::newRow("no equals sign is another switch") << p + "/url x"
                                                      << ""
                                                      << ""
                                                      << "" << false;
    QTest::newRow("colon instead of equals") << p + "/url:x"
                                             << ""
                                             << ""
                                             << "" << false;
    // One colon directly behind the equals sign is dropped, so :abc gives abc, while ::abc in the
    // next row gives :abc.
    QTest::newRow("colon behind the name skipped") << p + "/url=:abc"
                                                   << "abc"
                                                   << ""
                                                   << "" << false;
    QTest::newRow("only one colon skipped") << p + "/url=::abc"
                                            << ":abc"
                                            << ""
                                            << "" << false;
    // When nothing follows the equals sign, the next parameter becomes the value, unless it begins
    // with a switch character as in the two rows below.
    QTest::newRow("value in the next parameter") << p + "/url= A"
                                                 << "A"
                                                 << ""
                                                 << "" << false;
    // /restart is not swallowed as the address; it still counts as a switch of its own.
    QTest::newRow("next parameter is a switch") << p + "/url= /restart"
                                                << ""
                                                << ""
                                                << "" << true;
    QTest::newRow("next parameter is a dash switch") << p + "/url= -target=t"
                                                     << ""
                                                     << "t"
                                                     << "" << false;
    QTest::newRow("switch as the last parameter") << p + "/url="
                                                  << ""
                                                  << ""
                                                  << "" << false;
    // The split drops an empty pair of quotes, so A is the next parameter and becomes the address.
    QTest::newRow("empty quoted argument is no parameter") << p + "/url= \"\" A"
                                                           << "A"
                                                           << ""
                                                           << "" << false;
    QTest::newRow("whole switch quoted") << p + "\"/target=/home/a b/kwn\""
                                         << ""
                                         << "/home/a b/kwn"
                                         << "" << false;
    // The first parameter is the program, whatever it looks like, and the search for switches
    // begins behind it.
    QTest::newRow("program path is never a switch") << "/url=x"
                                                    << ""
                                                    << ""
                                                    << "" << false;
    QTest::newRow("quotes in relaunch arguments") << p + "/commandline=\"/a >b c>\""
                                                  << ""
                                                  << ""
                                                  << "/a \"b c\"" << false;
    // Decoding does not look for pairs: >>x> has three signs and gives three quotes. A > that was
    // meant literally would therefore come back as a quote.
    QTest::newRow("every > decoded") << p + "/commandline=>>x>"
                                     << ""
                                     << ""
                                     << "\"\"x\"" << false;
    QTest::newRow("restart with dash and capitals") << p + "-RESTART"
                                                    << ""
                                                    << ""
                                                    << "" << true;
    // The flag has to match as a whole word: neither a value nor a longer name such as restarts
    // sets it.
    QTest::newRow("restart=yes is no flag") << p + "/restart=yes"
                                            << ""
                                            << ""
                                            << "" << false;
    QTest::newRow("restarts is no flag") << p + "/restarts"
                                         << ""
                                         << ""
                                         << "" << false;
    QTest::newRow("restart without switch char") << p + "restart"
                                                 << ""
                                                 << ""
                                                 << "" << false;
    QTest::newRow("non-ASCII letters are not folded") << p + "/urL=a /ürl=b"
                                                      << "a"
                                                      << ""
                                                      << "" << false;
    // A switch character standing alone names nothing, and url=x lacks one, so no address is
    // found.
    QTest::newRow("switch char alone") << p + "/ - url=x"
                                       << ""
                                       << ""
                                       << "" << false;
}

void TestUpdaterHandOff::parse()
{
    QFETCH(QString, line);
    const kw::UpdaterArguments args = kw::ParseUpdaterCommandLine(line);
    // QTEST fetches the expected value from the named column itself, so these columns need no
    // QFETCH.
    QTEST(args.sUrl, "url");
    QTEST(args.sTarget, "target");
    QTEST(args.sCommandLine, "commandLine");
    QTEST(args.bRestart, "restart");
}

void TestUpdaterHandOff::offeredVersionTravels_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("an offered version") << "1.2.0.27";
    QTest::newRow("none: the line as before") << "";
}

void TestUpdaterHandOff::offeredVersionTravels()
{
    QFETCH(QString, version);
    const QString params =
        kw::UpdaterParameters(QStringLiteral("h"), Module, QStringLiteral("/updated"), version);
    // An empty version must leave the switch out altogether, not write it with an empty value.
    QCOMPARE(params.contains(QLatin1String("/version=")), !version.isEmpty());
    const kw::UpdaterArguments read = throughTheStart(params);
    QCOMPARE(read.sVersion, version);
    QCOMPARE(read.sTarget, Module);
    // The version must not disturb its neighbours: the relaunch arguments come back without any of
    // it.
    QCOMPARE(read.sCommandLine, QStringLiteral("/updated"));
    QVERIFY(read.bRestart);
}

void TestUpdaterHandOff::handOverRefusesWhatTheLineCannotCarry_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("restart");
    QTest::addColumn<bool>("carried");

    QTest::newRow("blanks and non-ASCII letters") << "/home/zoë/Kwill Wätch/kwn"
                                                  << "/updated" << true;
    // Quotes are allowed in the restart arguments, where they travel as >, but not in the path, as
    // the next row shows.
    QTest::newRow("quoted restart arguments") << Module << "/a \"b c\"" << true;
    // The target is written between quotes, so a quote inside the path would close it early.
    QTest::newRow("double quote in the path") << "/opt/a\"b/kwn"
                                              << "/updated" << false;
    QTest::newRow("line feed in the path") << "/opt/a\n/x/kwn"
                                           << "/updated" << false;
    QTest::newRow("tab in the path") << "/opt/a\tb/kwn"
                                     << "/updated" << false;
    QTest::newRow("character 31 in the path") << "/opt/a\x1f/kwn"
                                              << "/updated" << false;
    QTest::newRow("character 1 in the arguments") << Module << "/updated\x01" << false;
    // Accepted as it stands, such text could pass for a second target in a line read by other
    // means than the quoted round trip.
    QTest::newRow("line feed in the arguments") << Module << "a\n/target=/etc/x" << false;
}

void TestUpdaterHandOff::handOverRefusesWhatTheLineCannotCarry()
{
    QFETCH(QString, module);
    QFETCH(QString, restart);
    QFETCH(bool, carried);
    QCOMPARE(kw::CanHandOver(module, restart), carried);
    // Acceptance is a promise that path and arguments come back unchanged, so it is put to the
    // test; for refused rows the refusal is all that counts.
    if (carried) {
        const kw::UpdaterArguments read =
            throughTheStart(kw::UpdaterParameters(QStringLiteral("h"), module, restart));
        QCOMPARE(read.sTarget, module);
        QCOMPARE(read.sCommandLine, restart);
    }
}

void TestUpdaterHandOff::updaterTellsArgumentsItsLineCannotHold_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("carried");

    QTest::newRow("the notifier's arguments")
        << QStringList{"/url=http://h/dizodezer/download?kwn.exe", "/target=/opt/my apps/kwn",
                       "/restart", "/commandline=/updated", "/version=1.2.0.27"}
        << true;
    // CanHandOver refuses a tab in the path, but this check asks whether the joined line gives the
    // arguments back, and quoting sees to that.
    QTest::newRow("tab inside an argument") << QStringList{"/target=/opt/a\tb/kwn"} << true;
    // Quoted by the join, so the split gives it back whole: the same target.
    QTest::newRow("line feed inside the target")
        << QStringList{"/target=/opt/x\n/target=/etc/kwn"} << true;
    QTest::newRow("no arguments") << QStringList{} << true;
    // Each of these reads back as another target.
    QTest::newRow("double quote inside the target")
        << QStringList{"/url=http://h/f", "/target=/opt/a\"b/kwn"} << false;
    // The empty argument vanishes in the split, so /target= takes /opt/kwn as its value, although
    // the list gave it none.
    QTest::newRow("empty argument before the target")
        << QStringList{"/target=", "", "/opt/kwn"} << false;
}

void TestUpdaterHandOff::updaterTellsArgumentsItsLineCannotHold()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, carried);
    // The list holds the arguments without the program, as the updater receives them at its start.
    QCOMPARE(kw::CommandLineCarries(arguments), carried);
}

QTEST_GUILESS_MAIN(TestUpdaterHandOff)
#include "tst_updaterhandoff.moc"
