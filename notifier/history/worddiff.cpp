/*
 * Splits both texts into runs of white space and of other characters, marks the words that have no
 * counterpart on the other side, and joins the runs into pieces again. The marks are indexed by
 * word, not by token, so words() and pieces() must meet the words in the same order. Until the
 * pieces copy their text, everything works on views into the two strings passed in.
 */
#include "notifier/history/worddiff.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace kwillwatch {

namespace {

// Past this many word pairs the middle of a change is taken as replaced
// whole: a longest common subsequence there costs more than it tells.
constexpr qsizetype MaxPairs = 250000;

struct Token
{
    // Points into the string given to tokens(), so that string must outlive the token.
    QStringView text;
    bool word = false;
};

QList<Token> tokens(const QString &text)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool space = text.at(i).isSpace();
        qsizetype j = i;
        while (j < text.size() && text.at(j).isSpace() == space)
            ++j;
        out.append({QStringView(text).mid(i, j - i), !space});
        i = j;
    }
    return out;
}

// Which words of each side a change touched, by the longest common
// subsequence of the words.
void markChanged(const QList<QStringView> &a, const QList<QStringView> &b,
                 std::vector<bool> &changedA, std::vector<bool> &changedB)
{
    // Every word starts as changed and is only ever cleared, so the early return below leaves the
    // whole middle marked as replaced.
    changedA.assign(a.size(), true);
    changedB.assign(b.size(), true);
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        changedA[head] = changedB[head] = false;
        ++head;
    }
    qsizetype tail = 0;
    // Taking head off both sizes keeps the tail from claiming a word twice: "a a" against "a"
    // gives head 1 and tail 0.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        changedA[a.size() - 1 - tail] = changedB[b.size() - 1 - tail] = false;
        ++tail;
    }
    const qsizetype n = a.size() - head - tail, m = b.size() - head - tail;
    if (n == 0 || m == 0 || n * m > MaxPairs)
        return;
    // lengths[i][j]: the longest common run of a[head+i..] and b[head+j..].
    std::vector<int> lengths((n + 1) * (m + 1), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return lengths[i * (m + 1) + j]; };
    // Filled from the end because a cell needs its neighbours at i + 1 and j + 1; the extra row
    // and column stay zero and end the recursion.
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                                  : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0;
    // Follows the table forwards, skipping the word whose loss keeps the longer run. On a tie the
    // old side moves first: "x y" against "y x" keeps y, removes the x before it and adds the x
    // after it.
    while (i < n && j < m) {
        if (a[head + i] == b[head + j]) {
            changedA[head + i] = changedB[head + j] = false;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

QList<DiffPiece> pieces(const QList<Token> &all, const std::vector<bool> &changed,
                        DiffPiece::Kind kind)
{
    QList<DiffPiece> out;
    const auto append = [&out](DiffPiece::Kind k, QStringView text) {
        if (!out.isEmpty() && out.last().kind == k)
            out.last().text += text;
        else
            out.append({k, text.toString()});
    };
    // Index of the next word, so at a space the neighbours are word - 1 and word; a space at
    // either end of the text has only one and stays Same.
    qsizetype word = 0;
    for (qsizetype t = 0; t < all.size(); ++t) {
        if (all[t].word) {
            append(changed[word++] ? kind : DiffPiece::Same, all[t].text);
            continue;
        }
        // Spaces between two changed words are part of the change.
        const bool inside =
            word > 0 && word < qsizetype(changed.size()) && changed[word - 1] && changed[word];
        append(inside ? kind : DiffPiece::Same, all[t].text);
    }
    return out;
}

QList<QStringView> words(const QList<Token> &all)
{
    QList<QStringView> out;
    for (const Token &t : all)
        if (t.word)
            out.append(t.text);
    return out;
}

} // namespace

WordDiff DiffWords(const QString &before, const QString &after)
{
    const QList<Token> a = tokens(before), b = tokens(after);
    std::vector<bool> changedA, changedB;
    markChanged(words(a), words(b), changedA, changedB);
    return {pieces(a, changedA, DiffPiece::Removed), pieces(b, changedB, DiffPiece::Added)};
}

} // namespace kwillwatch
