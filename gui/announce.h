#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kw {

// Makes a label a status line (alert: a line that tells of a fault) for a
// screen reader: one that reads its changes out without the focus on it.
void MarkAsStatus(QLabel *label, bool alert = false);

// Shows text on a status label and tells a screen reader, which does not
// follow labels that change away from the focus: the label's name changes
// with an event. Empty text hides the label.
void Announce(QLabel *label, const QString &text);

// A field's fault for a screen reader: its description says what is wrong
// (read where the field has the focus); empty when it is right again.
void DescribeFault(QWidget *field, const QString &fault);

// In the window's line edits, Alt with a letter is a mnemonic or nothing:
// the letter of a disabled button's mnemonic is not typed into the field.
void KeepAltLettersOutOfFields(QWidget *window);

} // namespace kw
