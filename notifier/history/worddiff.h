#pragma once

#include <QList>
#include <QString>

namespace kwillwatch {

// A run of a text that a change kept, took out or put in.
struct DiffPiece
{
    enum Kind
    {
        Same,
        Removed,
        Added
    };
    Kind kind = Same;
    QString text;
    bool operator==(const DiffPiece &) const = default;
};

// The words that changed between two texts: `before` as pieces kept or
// removed, `after` as pieces kept or added; joined, each gives its text back
// as it was. Words are runs without white space; the spaces between two
// changed words belong to their change.
struct WordDiff
{
    QList<DiffPiece> before;
    QList<DiffPiece> after;
};

WordDiff DiffWords(const QString &before, const QString &after);

} // namespace kwillwatch
