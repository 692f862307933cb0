/*
 * Checks SplitCommandLine and JoinCommandLine against tables of lines and parameter lists. Each
 * _data function feeds the test it is named after. Splitting is tested alone on odd input such as
 * empty or unclosed quotes; joining is compared with its exact text and then split again, so that
 * both sides must agree on quoting.
 */
#include "common/commandline.h"

#include <QTest>

using kw::JoinCommandLine;
using kw::SplitCommandLine;

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void joinThenSplitGivesArgumentsBack_data();
    void joinThenSplitGivesArgumentsBack();
};

void TestCommandLine::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("params");

    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks and controls only") << " \t\r\n " << QStringList{};
    QTest::newRow("program only") << "/opt/k/Relayne" << QStringList{"/opt/k/Relayne"};
    QTest::newRow("tabs separate") << "p\ta\t\tb" << QStringList{"p", "a", "b"};
    QTest::newRow("quoted stretch keeps blanks")
        << "p \"/target=/home/a b/k\"" << QStringList{"p", "/target=/home/a b/k"};
    // Quotes group characters without ending the parameter: the text before, inside and after them
    // becomes one piece.
    QTest::newRow("quote opens mid-parameter")
        << "p /url=\"http://h/x y\"z" << QStringList{"p", "/url=http://h/x yz"};
    QTest::newRow("empty quoted pair is no parameter")
        << "p /url= \"\" A" << QStringList{"p", "/url=", "A"};
    QTest::newRow("several empty pairs") << "p \"\"\"\" \"\" x" << QStringList{"p", "x"};
    QTest::newRow("unclosed quote runs to the end") << "p \"a b c" << QStringList{"p", "a b c"};
    // The backslash is an ordinary character, so the quote behind it opens a stretch and the blank
    // before c stays inside the parameter.
    QTest::newRow("no escape: backslash stays") << "p a\\\"b c\"" << QStringList{"p", "a\\b c"};
    QTest::newRow("quoted program path")
        << "\"/opt/my k/K\" /updated" << QStringList{"/opt/my k/K", "/updated"};
}

void TestCommandLine::split()
{
    QFETCH(QString, line);
    QFETCH(QStringList, params);
    QCOMPARE(SplitCommandLine(line), params);
}

void TestCommandLine::joinThenSplitGivesArgumentsBack_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << "/opt/k/K" << QStringList{"/updated"} << "/opt/k/K /updated";
    QTest::newRow("blank in path") << "/opt/my k/K" << QStringList{} << "\"/opt/my k/K\"";
    QTest::newRow("tab and blank args")
        << "/k" << QStringList{"a b", "c\td"} << "/k \"a b\" \"c\td\"";
    // The splitter separates at control characters as it does at blanks, so the join has to quote
    // these too.
    QTest::newRow("line feed and other control characters")
        << "/opt/k\nw/K" << QStringList{"a\nb", "\x01", "\x1f\r"}
        << "\"/opt/k\nw/K\" \"a\nb\" \"\x01\" \"\x1f\r\"";
}

void TestCommandLine::joinThenSplitGivesArgumentsBack()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, joined);
    // The exact text comes first: a join that quoted too much could still pass the round trip
    // below.
    QCOMPARE(JoinCommandLine(program, args), joined);
    QCOMPARE(SplitCommandLine(joined), QStringList{program} + args);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
