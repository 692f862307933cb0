/*
 * Checks how the notifier's own arguments travel through the updater's command line and back.
 * RestartArguments cuts the program path off a full command line, UpdaterParameters packs the rest
 * into the updater's parameters, and ParseUpdaterCommandLine reads them again. The first two tests
 * call these functions with table rows; the last one runs a copied probe program and compares what
 * it prints.
 */
#include "restartarguments.h"
#include "switches.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

namespace {
const QString Module = QStringLiteral("/opt/Kwill Watch/Kwillwatch");
}

class TestRestartArguments : public QObject
{
    Q_OBJECT
private slots:
    void argumentsFollowTheProgramPath_data();
    void argumentsFollowTheProgramPath();
    void updaterReadsBackWhatTheNotifierWrites_data();
    void updaterReadsBackWhatTheNotifierWrites();
    void platformCommandLineOfARealProcess_data();
    void platformCommandLineOfARealProcess();
};

void TestRestartArguments::argumentsFollowTheProgramPath_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("restart");
    const QString q = u'"' + Module + u'"';
    const QString plain = QStringLiteral("/usr/bin/kw");
    QTest::newRow("quoted path alone") << q << Module << "/updated";
    QTest::newRow("quoted path, two blanks, /updated") << q + "  /updated" << Module << "/updated";
    // The tab, the control character and the blank before the first argument all go, so only -x is
    // left.
    QTest::newRow("quoted path, tab and control characters dropped")
        << q + "\t\x01 -x" << Module << "-x";
    // Without quotes only the path itself is cut, so the result starts with the blank that
    // followed it.
    QTest::newRow("unquoted path keeps the blank") << plain + " -min" << plain << " -min";
    QTest::newRow("unquoted path alone") << plain << plain << "/updated";
    QTest::newRow("quoted argument with a blank") << q + " \"a b\"" << Module << "\"a b\"";
    // The path is matched with its exact letter case. Without a match nothing is cut, and the
    // whole line counts as arguments.
    QTest::newRow("path in other letter case: the whole line")
        << "\"/opt/kwill watch/kwillwatch\" /x" << Module << "\"/opt/kwill watch/kwillwatch\" /x";
    QTest::newRow("only the first occurrence goes") << q + " " + Module << Module << Module;
}

void TestRestartArguments::argumentsFollowTheProgramPath()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, module);
    QFETCH(QString, restart);
    QCOMPARE(RestartArguments(commandLine, module), restart);
}

void TestRestartArguments::updaterReadsBackWhatTheNotifierWrites_data()
{
    QTest::addColumn<QString>("restart");
    QTest::newRow("/updated") << "/updated";
    QTest::newRow("blank and argument") << " -min";
    QTest::newRow("quoted argument with a blank") << "/a \"b c\"";
    QTest::newRow("whole command line, quotes included") << "\"/opt/KW/kw\" /x";
}

void TestRestartArguments::updaterReadsBackWhatTheNotifierWrites()
{
    QFETCH(QString, restart);
    const QString params = UpdaterParameters(QStringLiteral("127.0.0.1:8080"), Module, restart);
    // Takes everything after the first marker: the encoded arguments and the closing quote.
    const QString value = params.section(QStringLiteral("/commandline=\""), 1);
    QVERIFY(value.endsWith(u'"'));
    // A raw quote inside would end the value early: /a "b c" would be read as /a and a blank.
    QVERIFY2(!value.chopped(1).contains(u'"'), "quotes in the arguments are encoded");
    // The leading word takes the place of the program name, so the parameters stand where they do
    // in a full command line.
    const relayne::UpdaterArguments read =
        relayne::ParseUpdaterCommandLine(QStringLiteral("Relayne ") + params);
    QCOMPARE(read.sUrl, QStringLiteral("http://127.0.0.1:8080/dizodezer/download?kwn.exe"));
    QCOMPARE(read.sTarget, Module);
    QVERIFY(read.bRestart);
    QCOMPARE(read.sCommandLine, restart);
}

void TestRestartArguments::platformCommandLineOfARealProcess_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("commandline");
    QTest::newRow("no arguments") << QStringList() << "/updated";
    QTest::newRow("/updated") << QStringList{"/updated"} << "/updated";
    // The platform layer puts quotes round an argument with a blank, and the updater's parameters
    // carry each quote as >, so "a b" is printed as >a b>.
    QTest::newRow("argument holding a blank") << QStringList{"a b"} << ">a b>";
}

void TestRestartArguments::platformCommandLineOfARealProcess()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, commandline);
    // A folder with a blank: the platform layer quotes the program path.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Kwill Watch");
    QVERIFY(QDir().mkpath(folder));
    const QString probe = folder + QStringLiteral("/Kwillwatch");
    // RESTART_PROBE is set by the build. QFile::copy takes the permissions along, so the copy can
    // be run, and the probe then reports the path of the copy.
    QVERIFY(QFile::copy(QStringLiteral(RESTART_PROBE), probe));
    QProcess p;
    p.start(probe, arguments);
    QVERIFY(p.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QCOMPARE(out, QStringLiteral("/url=\"http://h/dizodezer/download?kwn.exe\" /target=\"") +
                      probe + QStringLiteral("\" /restart /commandline=\"") + commandline + u'"');
}

QTEST_GUILESS_MAIN(TestRestartArguments)
#include "tst_restartarguments.moc"
