/*
 * Checks what is proposed from a page title: a name with the count taken out and, if the title has
 * a count, a title reading whose pattern finds it. One table fixes the name and the exact pattern
 * text; another runs the guessed pattern on the title it came from, so name and pattern cannot
 * drift apart. A separate test covers what the reading does once the count is gone.
 */
#include "notifier/profiles/titleguess.h"

#include <QRegularExpression>
#include <QTest>

using namespace kwillwatch;

class TestTitleGuess : public QObject
{
    Q_OBJECT
private slots:
    void guesses_data();
    void guesses();
    void readingReadsZeroWhenTheNumberIsGone();
    void guessedPatternReadsTheCount_data();
    void guessedPatternReadsTheCount();
};

void TestTitleGuess::guesses_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expression"); // empty: no reading

    // The name loses the brackets with the count. The pattern keeps them but takes any digits, so
    // it goes on matching when 3 becomes 12.
    QTest::newRow("mail count in brackets") << "(3) Inbox"
                                            << "Inbox"
                                            << "\\((\\d+)\\)";
    // A number in brackets wins over an earlier bare one: 2024 stays in the name, and the pattern
    // cannot match it for want of brackets.
    QTest::newRow("brackets before a bare number") << "Inbox 2024 (12)"
                                                   << "Inbox 2024"
                                                   << "\\((\\d+)\\)";
    QTest::newRow("a bare number") << "12 new posts - Forum"
                                   << "new posts - Forum"
                                   << "(\\d+)";
    QTest::newRow("no number") << "Inbox"
                               << "Inbox"
                               << "";
    QTest::newRow("spaces made one") << "  (7)   Chat   room "
                                     << "Chat room"
                                     << "\\((\\d+)\\)";
    // A count that is more than plain digits gets a wider pattern. Its group takes digits, commas,
    // dots and spaces and leaves the plus outside: (99+) gives 99, (1,234) gives 1,234.
    QTest::newRow("a capped count") << "(99+) Chat"
                                    << "Chat"
                                    << "\\((\\d[\\d,.\\s]*)\\+?\\)";
    QTest::newRow("a count with thousands") << "Inbox (1,234) - Mail"
                                            << "Inbox - Mail"
                                            << "\\((\\d[\\d,.\\s]*)\\+?\\)";
    // Both copies leave the name, while one pattern is enough, since a match takes the first.
    QTest::newRow("a count in brackets twice") << "(3) Inbox (3)"
                                               << "Inbox"
                                               << "\\((\\d+)\\)";
    // Brackets are removed only around a count; a word in them is part of the name.
    QTest::newRow("brackets without a count stay") << "Inbox (work)"
                                                   << "Inbox (work)"
                                                   << "";
    QTest::newRow("empty title") << ""
                                 << ""
                                 << "";
}

void TestTitleGuess::guesses()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QString, expression);
    const TitleGuess guess = GuessFromTitle(title);
    QCOMPARE(guess.name, name);
    // Compared before the reading is used: a title without a number must give no reading at all,
    // not one with an empty pattern.
    QCOMPARE(guess.reading.has_value(), !expression.isEmpty());
    if (guess.reading) {
        QCOMPARE(guess.reading->kind, ReadingKind::Title);
        QCOMPARE(guess.reading->expression, expression);
    }
}

// An inbox with nothing unread has no number in its title: that is 0, and
// the first mail after it rises.
void TestTitleGuess::readingReadsZeroWhenTheNumberIsGone()
{
    const TitleGuess guess = GuessFromTitle(QStringLiteral("(3) Inbox"));
    QVERIFY(guess.reading);
    QCOMPARE(guess.reading->alert, AlertRule::Up);
    // With 0 standing for the missing number, going from "Inbox" to "(1) Inbox" is a rise from 0
    // to 1, which the Up rule is about.
    QCOMPARE(guess.reading->absentValue(), std::optional<QString>(QStringLiteral("0")));
}

void TestTitleGuess::guessedPatternReadsTheCount_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "(3) Inbox"
                           << "3";
    QTest::newRow("capped") << "(99+) Chat"
                            << "99";
    // The value is the text as captured, comma included; no number is made of it at this point.
    QTest::newRow("thousands") << "Inbox (1,234)"
                               << "1,234";
    QTest::newRow("bare") << "12 new posts"
                          << "12";
}

// The pattern proposed reads the very number the name was cleared of.
void TestTitleGuess::guessedPatternReadsTheCount()
{
    QFETCH(QString, title);
    QFETCH(QString, value);
    const TitleGuess guess = GuessFromTitle(title);
    // Ends the test here if there is no reading, as the next line uses it unchecked.
    QVERIFY(guess.reading);
    // Matched against the original title, since the cleaned name no longer holds the count.
    const QRegularExpressionMatch m = QRegularExpression(guess.reading->expression).match(title);
    QVERIFY(m.hasMatch());
    QCOMPARE(m.captured(1), value);
}

QTEST_GUILESS_MAIN(TestTitleGuess)
#include "tst_titleguess.moc"
