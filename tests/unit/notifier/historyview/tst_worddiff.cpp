/*
 * Checks DiffWords, which compares two texts word by word and gives a list of pieces for each
 * side: the old text with its removed words, the new text with its added ones. Rows of text pairs
 * are turned into marked strings, so that an expected result reads like the diff itself. A
 * separate case gives it texts of thousands of words and asks mainly that each side's pieces,
 * joined again, give that side's text.
 */
#include "notifier/history/worddiff.h"

#include <QTest>

using namespace kwillwatch;

namespace {

// Pieces written out: removed words as [-...-], added ones as {+...+}.
QString marked(const QList<DiffPiece> &pieces)
{
    QString out;
    for (const DiffPiece &p : pieces) {
        // Pieces are not merged here, so a wrong split shows as well as a wrong kind: two added
        // pieces would read {+x+}{+ y+}, not {+x y+}.
        switch (p.kind) {
        case DiffPiece::Same:
            out += p.text;
            break;
        case DiffPiece::Removed:
            out += QStringLiteral("[-") + p.text + QStringLiteral("-]");
            break;
        case DiffPiece::Added:
            out += QStringLiteral("{+") + p.text + QStringLiteral("+}");
            break;
        }
    }
    return out;
}

QString joined(const QList<DiffPiece> &pieces)
{
    QString out;
    for (const DiffPiece &p : pieces)
        out += p.text;
    return out;
}

} // namespace

class TestWordDiff : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls the slot ending in _data first, then runs the slot of the same name once for
    // each row.
    void marksTheChangedWords_data();
    void marksTheChangedWords();
    void longTextsStayQuick();
};

void TestWordDiff::marksTheChangedWords_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("beforeMarked");
    QTest::addColumn<QString>("afterMarked");

    QTest::newRow("one word replaced")
        << QStringLiteral("Price 12 € today") << QStringLiteral("Price 13 € today")
        << QStringLiteral("Price [-12-] € today") << QStringLiteral("Price {+13+} € today");
    QTest::newRow("unchanged") << QStringLiteral("in stock") << QStringLiteral("in stock")
                               << QStringLiteral("in stock") << QStringLiteral("in stock");
    // The space between x and y is as new as they are, so the three make one added piece.
    QTest::newRow("words put in, spaces between them with them")
        << QStringLiteral("a b c") << QStringLiteral("a x y c") << QStringLiteral("a [-b-] c")
        << QStringLiteral("a {+x y+} c");
    QTest::newRow("from nothing") << QString() << QStringLiteral("new text") << QString()
                                  << QStringLiteral("{+new text+}");
    QTest::newRow("to nothing") << QStringLiteral("old text") << QString()
                                << QStringLiteral("[-old text-]") << QString();
    // Blue cannot be paired without crossing red and green. Keeping those two keeps more words, so
    // blue is removed at the end and added at the start.
    QTest::newRow("a word moved") << QStringLiteral("red green blue")
                                  << QStringLiteral("blue red green")
                                  << QStringLiteral("red green [-blue-]")
                                  << QStringLiteral("{+blue+} red green");
    // Either "the" of the old text could pair with the one in the new text, with as many words
    // kept. The row fixes the first.
    QTest::newRow("repeated words")
        << QStringLiteral("the cat sat on the hat") << QStringLiteral("the hat")
        << QStringLiteral("the [-cat sat on the-] hat") << QStringLiteral("the hat");
    QTest::newRow("a change inside")
        << QStringLiteral("3 new messages from Anna") << QStringLiteral("4 new messages from Bob")
        << QStringLiteral("[-3-] new messages from [-Anna-]")
        << QStringLiteral("{+4+} new messages from {+Bob+}");
    QTest::newRow("spacing kept") << QStringLiteral("a  b\tc") << QStringLiteral("a  d\tc")
                                  << QStringLiteral("a  [-b-]\tc") << QStringLiteral("a  {+d+}\tc");
    QTest::newRow("words differ by case")
        << QStringLiteral("Out of stock") << QStringLiteral("out of stock")
        << QStringLiteral("[-Out-] of stock") << QStringLiteral("{+out+} of stock");
    QTest::newRow("punctuation is part of the word")
        << QStringLiteral("Sold out.") << QStringLiteral("Sold out!")
        << QStringLiteral("Sold [-out.-]") << QStringLiteral("Sold {+out!+}");
}

void TestWordDiff::marksTheChangedWords()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, beforeMarked);
    QFETCH(QString, afterMarked);
    const WordDiff d = DiffWords(before, after);
    QCOMPARE(marked(d.before), beforeMarked);
    QCOMPARE(marked(d.after), afterMarked);
    for (const DiffPiece &p : d.before)
        QVERIFY(p.kind != DiffPiece::Added);
    for (const DiffPiece &p : d.after)
        QVERIFY(p.kind != DiffPiece::Removed);
}

void TestWordDiff::longTextsStayQuick()
{
    // Two pages of words with nothing in common but their ends: far too many
    // pairs to compare, so the middle is taken as replaced, and each side
    // still gives its text back whole.
    QStringList a, b;
    // The letters a and b keep all words of the two sides apart. Comparing each with each would
    // take 3000 x 3000, nine million pairs.
    for (int i = 0; i < 3000; ++i) {
        a << QStringLiteral("a%1").arg(i);
        b << QStringLiteral("b%1").arg(i);
    }
    a.prepend(QStringLiteral("head"));
    b.prepend(QStringLiteral("head"));
    const QString before = a.join(u' '), after = b.join(u' ');
    const WordDiff d = DiffWords(before, after);
    QCOMPARE(joined(d.before), before);
    QCOMPARE(joined(d.after), after);
    // One piece for the common start and one for the whole replaced rest. The space after head
    // belongs to the first, so the second starts at a0.
    QCOMPARE(d.before.size(), 2);
    // The outer parentheses keep the comma within the braces from splitting the macro's arguments.
    QCOMPARE(d.before.at(0), (DiffPiece{DiffPiece::Same, QStringLiteral("head ")}));
    QCOMPARE(d.after.at(1).kind, DiffPiece::Added);
}

QTEST_APPLESS_MAIN(TestWordDiff)
#include "tst_worddiff.moc"
