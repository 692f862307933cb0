#include "notifier/profiles/titleguess.h"

#include <QTest>

using namespace kwillwatch;

class TestTitleGuess : public QObject
{
    Q_OBJECT
private slots:
    void guesses_data();
    void guesses();
    void readingReadsZeroWhenTheNumberIsGone();
};

void TestTitleGuess::guesses_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expression"); // empty: no reading

    QTest::newRow("mail count in brackets") << "(3) Inbox"
                                            << "Inbox"
                                            << "\\((\\d+)\\)";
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
    QCOMPARE(guess.reading->absentValue(), std::optional<QString>(QStringLiteral("0")));
}

QTEST_GUILESS_MAIN(TestTitleGuess)
#include "tst_titleguess.moc"
