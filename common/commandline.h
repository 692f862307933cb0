#pragma once

#include <QString>
#include <QStringList>

namespace kw {

// Splits a command line into parameters by the programs' own rule: blanks and
// control characters separate; a double quote opens a stretch that runs to the
// next double quote (or the end) in which blanks belong to the parameter; the
// quotes are dropped; an empty quoted pair between parameters is no parameter;
// there is no escape. Element 0 is the program path when the line has one.
QStringList SplitCommandLine(const QString &line);

// Joins a program path and its arguments into one line, quoting each piece
// that is empty or holds a blank, a tab or another control character.
QString JoinCommandLine(const QString &program, const QStringList &arguments);

} // namespace kw
