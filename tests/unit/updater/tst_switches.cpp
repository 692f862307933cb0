/*
 * Feeds whole command lines to ParseUpdaterCommandLine and compares the four values it returns:
 * address, target, relaunch arguments and restart flag. A row holds one line with its expected
 * values, and parse() runs once per row. All rows but one begin with the same program path,
 * because the parser takes the first argument as the program and looks for switches only behind
 * it.
 */
#include "switches.h"

#include <QTest>

using relayne::ParseUpdaterCommandLine;

class TestSwitches : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestSwitches::parse_data()
{
    // The values of a row are streamed in the order of these columns. An empty expected string
    // means that the line yields nothing for that field.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("restart");

    // The space at the end separates the program from whatever a row appends.
    const QString p = QStringLiteral("/tmp/Relayne/Relayne ");
    QTest::newRow("no parameters") << p << ""
                                   << ""
                                   << "" << false;
    // The quotes keep "/opt/my apps/kwn" in one parameter despite its space, and they are not part
    // of the value. The order of the switches is free: /restart stands between two that carry
    // values.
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
    // The name must be followed by "=" directly. Here "/url" and "x" are two parameters, and
    // neither sets the address.
    QTest::newRow("no equals sign is another switch") << p + "/url x"
                                                      << ""
                                                      << ""
                                                      << "" << false;
    QTest::newRow("colon instead of equals") << p + "/url:x"
                                             << ""
                                             << ""
                                             << "" << false;
    QTest::newRow("colon behind the name skipped") << p + "/url=:abc"
                                                   << "abc"
                                                   << ""
                                                   << "" << false;
    QTest::newRow("only one colon skipped") << p + "/url=::abc"
                                            << ":abc"
                                            << ""
                                            << "" << false;
    // Nothing follows the "=", so the value is taken from the parameter behind it.
    QTest::newRow("value in the next parameter") << p + "/url= A"
                                                 << "A"
                                                 << ""
                                                 << "" << false;
    // A parameter that begins with a switch character is not taken as a value. It is still read as
    // a switch of its own, so the address stays empty and restart is set.
    QTest::newRow("next parameter is a switch") << p + "/url= /restart"
                                                << ""
                                                << ""
                                                << "" << true;
    QTest::newRow("next parameter is a dash switch") << p + "/url= -target=t"
                                                     << ""
                                                     << "t"
                                                     << "" << false;
    // With no parameter left to borrow, the address stays empty and the parser must not read past
    // the end.
    QTest::newRow("switch as the last parameter") << p + "/url="
                                                  << ""
                                                  << ""
                                                  << "" << false;
    // The empty pair of quotes vanishes when the line is split, so A is the parameter right behind
    // "/url=".
    QTest::newRow("empty quoted argument is no parameter") << p + "/url= \"\" A"
                                                           << "A"
                                                           << ""
                                                           << "" << false;
    // Quotes may also enclose name and value together; the space inside still does not split the
    // parameter.
    QTest::newRow("whole switch quoted") << p + "\"/target=/home/a b/kwn\""
                                         << ""
                                         << "/home/a b/kwn"
                                         << "" << false;
    QTest::newRow("program path is never a switch") << "/url=x"
                                                    << ""
                                                    << ""
                                                    << "" << false;
    // A ">" stands for a double quote inside the relaunch arguments, since real quotes already
    // delimit the parameter: /a >b c> becomes /a "b c".
    QTest::newRow("quotes in relaunch arguments") << p + "/commandline=\"/a >b c>\""
                                                  << ""
                                                  << ""
                                                  << "/a \"b c\"" << false;
    // Decoding does not depend on pairs: the three ">" in >>x> become three quotes around and
    // before the x.
    QTest::newRow("every > decoded") << p + "/commandline=>>x>"
                                     << ""
                                     << ""
                                     << "\"\"x\"" << false;
    QTest::newRow("restart with dash and capitals") << p + "-RESTART"
                                                    << ""
                                                    << ""
                                                    << "" << true;
    // The flag has to be the whole parameter behind the switch character; a value or a further
    // letter makes it something else.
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
    // The capital L is folded, so the first parameter gives the address a; "/ürl=b" changes
    // nothing.
    QTest::newRow("non-ASCII letters are not folded") << p + "/urL=a /ürl=b"
                                                      << "a"
                                                      << ""
                                                      << "" << false;
    // Splits into "/", "-" and "url=x". A lone switch character is not joined to the parameter
    // behind it, and "url=x" has none of its own.
    QTest::newRow("switch char alone") << p + "/ - url=x"
                                       << ""
                                       << ""
                                       << "" << false;
}

void TestSwitches::parse()
{
    // QFETCH needs the variable to have the name and type of its column.
    QFETCH(QString, line);
    const relayne::UpdaterArguments args = ParseUpdaterCommandLine(line);
    // QTEST compares with the named column of the current row. A null QString equals an empty one,
    // so the rows do not tell a missing switch from one with an empty value.
    QTEST(args.sUrl, "url");
    QTEST(args.sTarget, "target");
    QTEST(args.sCommandLine, "commandLine");
    QTEST(args.bRestart, "restart");
}

QTEST_GUILESS_MAIN(TestSwitches)
#include "tst_switches.moc"
