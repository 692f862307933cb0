/*
 * Checks how text from a page becomes a value: numbers and amounts are parsed out of it,
 * whitespace and control characters are cleaned up, and patterns are run over a title or page
 * source. Most cases are table rows that a short test body passes to one function. The pattern
 * tests build PatternReadings from a list of readings and read by index, telling apart a value, no
 * match, a search given up as too costly and an error. Messages for bad patterns are checked on
 * PcrePattern directly.
 */
#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/readings.h"

#include <QTest>

using namespace kwillwatch;

// Data columns store their values through Qt's meta-type system, so the types used in addColumn
// and QFETCH are declared to it here, outside any namespace and with their full names.
Q_DECLARE_METATYPE(kwillwatch::ReadResult::Status)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// An empty valueTemplate asks for the default value: group 1, or the whole match if the pattern
// has no group.
Reading PatternReading(ReadingKind kind, const QString &expression,
                       const QString &valueTemplate = {})
{
    Reading reading;
    reading.label = "Unread";
    reading.kind = kind;
    reading.expression = expression;
    reading.valueTemplate = valueTemplate;
    return reading;
}

// Words separated by single spaces that end in a character the pattern
// refuses: each way of splitting the words is tried before it fails.
QString CatastrophicSubject(int words)
{
    // The closing exclamation mark is neither a word character nor a space, so a pattern that must
    // reach the end fails there. Each word adds 5 characters: 30 words give 151, 200,000 give
    // 1,000,001.
    return QString("word ").repeated(words) + u'!';
}

// About 60 KB of a mail list whose rows carry long numbers (order and
// tracking numbers), its unread count near the end.
QString MailListPage()
{
    QString page = QStringLiteral("<html><head><title>(42) Inbox</title></head><body><table>");
    // Each row is a little over 60 characters, which makes some 950 rows, each with an 18-digit
    // number for a pattern to start on.
    for (int row = 0; page.size() < 60'000; ++row)
        page += QStringLiteral("<tr><td>Order 123456789012345678 shipped</td><td>%1</td></tr>\n")
                    .arg(row);
    // Added after the loop, so it is present whatever the size. It is the one place where a number
    // is followed by " unread", so a search for that has to cross all the rows first.
    return page + QStringLiteral("</table><span id=\"unread\">42 unread</span></body></html>");
}

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name without the ending,
// once for each row. The names must keep matching, or QFETCH finds no columns.
class TestReadings : public QObject
{
    Q_OBJECT
private slots:
    void readNumber_data();
    void readNumber();
    void readAmount_data();
    void readAmount();
    void capValue_data();
    void capValue();
    void patternReading_data();
    void patternReading();
    void readingsCompiledOnceAndInOrder();
    void tooCostlyIsNotNoMatch_data();
    void tooCostlyIsNotNoMatch();
    void badPatternSaysWhatAndWhere_data();
    void badPatternSaysWhatAndWhere();
};

void TestReadings::readNumber_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<std::optional<qint64>>("number");
    const std::optional<qint64> none;

    QTest::newRow("plain") << "42" << std::optional<qint64>(42);
    QTest::newRow("comma thousands") << "1,234" << std::optional<qint64>(1234);
    QTest::newRow("space thousands") << "1 234" << std::optional<qint64>(1234);
    QTest::newRow("narrow no-break space")
        << "12\u202F345\u202F678" << std::optional<qint64>(12345678);
    // A separator joins digits only when groups of exactly three follow. So 1.234.567 is one
    // number, while 1.5 below stops at 1 and "2, 2024" at 2.
    QTest::newRow("dot thousands") << "1.234.567" << std::optional<qint64>(1234567);
    QTest::newRow("capped badge") << "99+" << std::optional<qint64>(99);
    QTest::newRow("in brackets") << "(3)" << std::optional<qint64>(3);
    QTest::newRow("in a sentence") << "You have 7 new messages" << std::optional<qint64>(7);
    QTest::newRow("decimals are not thousands") << "1.5" << std::optional<qint64>(1);
    QTest::newRow("four digits after a separator") << "2, 2024" << std::optional<qint64>(2);
    // Zero is a number found, not the same as none: the optional keeps the two apart.
    QTest::newRow("zero") << "Inbox (0)" << std::optional<qint64>(0);
    // Arabic-Indic digits one and two, read by their digit value as 12.
    QTest::newRow("other digits") << "\u0661\u0662" << std::optional<qint64>(12);
    QTest::newRow("no digits") << "no new mail" << none;
    QTest::newRow("empty") << "" << none;
    // Twenty digits do not fit in a qint64, which ends at 9223372036854775807. The result is no
    // number rather than a wrapped or clamped one.
    QTest::newRow("too large") << "99999999999999999999" << none;
}

void TestReadings::readNumber()
{
    QFETCH(QString, value);
    QFETCH(std::optional<qint64>, number);
    QCOMPARE(ReadNumber(value), number);
}

void TestReadings::readAmount_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<std::optional<double>>("amount");
    using A = std::optional<double>;

    QTest::newRow("whole") << "42" << A(42);
    QTest::newRow("price with a dot") << "€39.99" << A(39.99);
    QTest::newRow("price with a comma") << "38,50 €" << A(38.5);
    // With both separators present the last one marks the decimals: 1,234.56 gives 1234.56, and
    // 1.234,5 below gives 1234.5.
    QTest::newRow("thousands and decimals") << "1,234.56" << A(1234.56);
    QTest::newRow("dot thousands, comma decimals") << "1.234,5" << A(1234.5);
    // A single separator is ambiguous. Exactly three digits after it make it thousands, so 1.234
    // is 1234; the five digits in 3.14159 cannot be such a group and are decimals.
    QTest::newRow("three digits after one separator are thousands") << "1.234" << A(1234);
    QTest::newRow("many decimals") << "3.14159" << A(3.14159);
    QTest::newRow("a dot at the end is no fraction") << "Total: 12." << A(12);
    QTest::newRow("minus sign") << "-3 °C" << A(-3);
    // This is the typographic minus U+2212, accepted like the hyphen. Either counts as a sign at
    // the start or after a space; in item-3 the hyphen follows a letter, so the amount is 3.
    QTest::newRow("minus sign after a space") << "now −2.5" << A(-2.5);
    QTest::newRow("a hyphen after a word is no sign") << "item-3" << A(3);
    QTest::newRow("no digits") << "sold out" << A();
    // A double could hold a number of this size roughly, but the amount is refused just as
    // ReadNumber refuses it.
    QTest::newRow("too large") << "99999999999999999999" << A();
}

void TestReadings::readAmount()
{
    QFETCH(QString, value);
    QFETCH(std::optional<double>, amount);
    QCOMPARE(ReadAmount(value), amount);
}

void TestReadings::capValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("capped");

    QTest::newRow("whitespace runs and ends") << "  3 \n\t new  " << 200 << "3 new";
    QTest::newRow("line separators are whitespace") << "a\u2028b\u00A0\u00A0c" << 200 << "a b c";
    // Control characters vanish without leaving a space. The null character is added as a QChar
    // because one inside the literal would end the string there.
    QTest::newRow("control characters go")
        << QString("a\u0007b") + QChar(0) + "c\u007F\u009B" << 200 << "abc";
    // U+202E would make a display show the rest reversed, here as exe.png. What stays is the text
    // in its stored order.
    QTest::newRow("bidirectional controls go") << "\u202Egnp.exe\u202C" << 200 << "gnp.exe";
    QTest::newRow("cut at the maximum") << QString(300, u'x') << 200 << QString(200, u'x');
    // The cut at 4 leaves "abc " and the space at its end goes too, so the result can be shorter
    // than the maximum.
    QTest::newRow("no space left at the cut") << "abc def" << 4 << "abc";
    // The emoji takes two UTF-16 units: 3 + 2 is over 4, and half of it would be an invalid
    // character, so all of it is dropped. In the next row 1 + 2 fits.
    QTest::newRow("a pair is never split")
        << QString(3, u'x') + "\U0001F600" << 4 << QString(3, u'x');
    QTest::newRow("a pair within the cut stays") << "x\U0001F600" << 4 << "x\U0001F600";
    QTest::newRow("a lone surrogate goes") << QString("a") + QChar(0xD800) + "b" << 200 << "ab";
}

void TestReadings::capValue()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, capped);
    QCOMPARE(CapValue(text, max), capped);
}

void TestReadings::patternReading_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("valueTemplate");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<ReadResult::Status>("status");
    QTest::addColumn<QString>("value");
    const auto Value = ReadResult::Value, NoValue = ReadResult::NoValue;

    QTest::newRow("group 1 by default") << "\\((\\d+)\\)"
                                        << ""
                                        << "(3) Inbox" << Value << "3";
    QTest::newRow("whole match without groups") << "\\d+ new"
                                                << ""
                                                << "Inbox: 12 new" << Value << "12 new";
    // On 3/10 group 1 is 3, group 2 is 10 and \0 is the whole match, which gives "10 of 3 (3/10)".
    QTest::newRow("template with groups and whole match")
        << "(\\d+)/(\\d+)"
        << "\\2 of \\1 (\\0)"
        << "read 3/10" << Value << "10 of 3 (3/10)";
    // In the template a doubled backslash gives one, \1 gives the group, and a backslash before x
    // or at the end stays as it is.
    QTest::newRow("escaped backslash and a lone one") << "(\\d+)"
                                                      << "\\\\\\1\\x\\"
                                                      << "7" << Value << "\\7\\x\\";
    QTest::newRow("a group that took no part is empty") << "(a)|(b)"
                                                        << "[\\1][\\2]"
                                                        << "b" << Value << "[][b]";
    QTest::newRow("value capped") << "(?s)<p>(.*?)</p>"
                                  << ""
                                  << "<p>  two\n\n lines </p>" << Value << "two lines";
    // \d and \w match beyond ASCII, and the digits come out as written: turning them into a number
    // is left to ReadNumber.
    QTest::newRow("letters and digits of any script")
        << "Boîte \\((\\d+)\\) – (\\w+)"
        << "\\2:\\1"
        << "Boîte (\u0661\u0662) – été" << Value << "été:\u0661\u0662";
    // The value is empty here and in the next row; the status alone tells an empty match from no
    // match.
    QTest::newRow("empty match is a value") << "\\((\\d*)\\)"
                                            << ""
                                            << "Inbox ()" << Value << "";
    QTest::newRow("no match is no value") << "\\((\\d+)\\)"
                                          << ""
                                          << "Inbox" << NoValue << "";
}

void TestReadings::patternReading()
{
    QFETCH(QString, expression);
    QFETCH(QString, valueTemplate);
    QFETCH(QString, subject);
    QFETCH(ReadResult::Status, status);
    QFETCH(QString, value);
    const PatternReadings readings({PatternReading(ReadingKind::Title, expression, valueTemplate)});
    const ReadResult result = readings.read(0, subject);
    QCOMPARE(result.status, status);
    QCOMPARE(result.value, value);
    QCOMPARE(result.matches, status == ReadResult::Value ? 1 : 0);
}

// Indexes follow the list given, whatever the kind: the text reading at 1 holds its place, so the
// source reading stays at 2.
void TestReadings::readingsCompiledOnceAndInOrder()
{
    Reading text;
    text.kind = ReadingKind::Text;
    text.expression = "td.count";
    // Building the object does not fail over the last, broken pattern. It gives an Error when read
    // and leaves its neighbours usable.
    const PatternReadings readings({PatternReading(ReadingKind::Title, "(\\d+)"), text,
                                    PatternReading(ReadingKind::Source, "id=\"(\\w+)\""),
                                    PatternReading(ReadingKind::Source, "(")});
    QCOMPARE(readings.read(0, u"Inbox (4)").value, "4");
    QCOMPARE(readings.read(2, u"<div id=\"main\">").value, "main");
    // The same compiled pattern, read again on another subject.
    QCOMPARE(readings.read(0, u"Inbox (5)").value, "5");
    // Not a pattern reading, or past the end: the caller's mistake, said so.
    QCOMPARE(readings.read(1, u"4").status, ReadResult::Error);
    QCOMPARE(readings.read(4, u"4").status, ReadResult::Error);
    const ReadResult broken = readings.read(3, u"(");
    QCOMPARE(broken.status, ReadResult::Error);
    // The pattern is one character long, and offset 1 is its end, where the closing parenthesis
    // was expected.
    QCOMPARE(broken.error, "the pattern does not compile: missing closing parenthesis at offset 1");
}

void TestReadings::tooCostlyIsNotNoMatch_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<ReadResult::Status>("status");

    // The optional space lets \w+ cut a word anywhere. "word" splits in 8 ways, so 30 words give 8
    // to the power of 30 combinations before the pattern could honestly fail.
    QTest::newRow("backtracking explodes")
        << "^(\\w+\\s?)*$" << CatastrophicSubject(30) << ReadResult::TooCostly;
    QTest::newRow("backtracking explodes on a large page")
        << "(\\w+\\s?)*$" << CatastrophicSubject(200'000) << ReadResult::TooCostly;
    // Each repetition keeps a way back; few steps, much memory.
    QTest::newRow("memory for backtracking runs out")
        << "^(?:(a)|b)*$" << QString(600'000, u'a') + u'!' << ReadResult::TooCostly;
    // With a sixth of the characters the memory suffices, the search runs to its end and the miss
    // is real. Together the two rows hold the limit between these sizes.
    QTest::newRow("the same on a smaller page")
        << "^(?:(a)|b)*$" << QString(100'000, u'a') + u'!' << ReadResult::NoValue;
    // The space is required here, so there is one way to split the words and the match reaches the
    // exclamation mark quickly.
    QTest::newRow("a fair pattern on the same page")
        << "^(\\w+ )*!" << CatastrophicSubject(30) << ReadResult::Value;
    // The nested repetition again, but three words allow only 8 x 8 x 8 = 512 splits, so the
    // search finishes and reports a plain miss.
    QTest::newRow("a fair miss") << "^(\\w+\\s?)*\\?$" << CatastrophicSubject(3)
                                 << ReadResult::NoValue;
    // Each start position stays under its own limit; the whole search of
    // the page has one budget.
    QTest::newRow("costly at every start of a long page")
        << "(\\d+,?)+ unread" << MailListPage() << ReadResult::TooCostly;
    // " read" with a space before it is nowhere on the page. An 18-digit number can be split in 2
    // to the power of 17, or 131,072, ways, and each row brings another one.
    QTest::newRow("costly at every start, with no match at all")
        << "(\\d+\\s?)+ read" << MailListPage() << ReadResult::TooCostly;
    QTest::newRow("a fair count on the long page")
        << "(\\d+) unread" << MailListPage() << ReadResult::Value;
    QTest::newRow("a fair title on the long page")
        << "<title>\\((\\d+)\\)" << MailListPage() << ReadResult::Value;
    // At each start there are at most 18 digits to give back, so the whole page is searched within
    // the budget and the answer is no match rather than too costly.
    QTest::newRow("a fair miss on the long page")
        << "(\\d+) starred" << MailListPage() << ReadResult::NoValue;
    QTest::newRow("a lazy span on the long page")
        << "id=\"unread\">(.*?)<" << MailListPage() << ReadResult::Value;
}

void TestReadings::tooCostlyIsNotNoMatch()
{
    QFETCH(QString, expression);
    QFETCH(QString, subject);
    QFETCH(ReadResult::Status, status);
    const PatternReadings readings({PatternReading(ReadingKind::Source, expression)});
    QCOMPARE(readings.read(0, subject).status, status);
}

void TestReadings::badPatternSaysWhatAndWhere_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("offset");

    // Offset 8 is the end of the pattern: the last parenthesis is escaped, so the group is still
    // open there.
    QTest::newRow("unclosed group") << "\\((\\d+\\)"
                                    << "missing closing parenthesis" << 8;
    // Thirteen characters come before the asterisk. In UTF-8 that would be 16 bytes, as the three
    // accented letters take two each, so a byte offset would point too far.
    QTest::newRow("offset in characters after non-ASCII")
        << "Boîte été \\(+*"
        << "quantifier does not follow a repeatable item" << 13;
    QTest::newRow("unknown escape") << "a\\k"
                                    << "\\k is not followed by a braced, angle-bracketed, "
                                       "or quoted name"
                                    << 3;
}

void TestReadings::badPatternSaysWhatAndWhere()
{
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    QFETCH(int, offset);
    PatternError error;
    QVERIFY(!PcrePattern::compile(pattern, &error));
    QCOMPARE(error.message, message);
    QCOMPARE(error.offset, offset);
}

QTEST_GUILESS_MAIN(TestReadings)
#include "tst_readings.moc"
