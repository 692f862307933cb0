#pragma once

#include <QFont>
#include <QMessageBox>

class QLabel;
class QWidget;

namespace kw {

// The font the forms were designed with; desktops without it use their sans.
QFont DesignFont();

// Moves a window to the middle of its screen's available area.
void CentreOnScreen(QWidget *window);

// Text that came from outside (a page, a profile name, a file) as it may be
// shown: at most max characters, the cut marked with an ellipsis. Shown only
// where the text is taken as plain text (SetPlainText, Qt::PlainText boxes).
QString Elided(const QString &text, int max);
// Sets a label's text as plain text: no markup, no link, no image, whatever
// the text holds.
void SetPlainText(QLabel *label, const QString &text);
// A tool tip that shows text as it is (a tool tip guesses markup otherwise).
QString PlainToolTip(const QString &text);

// A message box in the middle of the screen, above other windows, that only
// its buttons end: with no cancel button, Escape does nothing.
class CentredBox : public QMessageBox
{
public:
    CentredBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
               QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
};

// A warning over window, captioned with its title, text shown as it is, OK.
void ShowWarning(QWidget *window, const QString &text);
// A question over window, captioned with its title, text shown as it is:
// Yes or No (also Esc), answered by Enter with defaultAnswer. True for Yes.
bool AskYesNo(QWidget *window, const QString &question, QMessageBox::StandardButton defaultAnswer);
// Whether to keep what a window holds before it closes: Save (also Enter),
// Discard, or Cancel (also Esc).
QMessageBox::StandardButton AskToSave(QWidget *window, const QString &question);

} // namespace kw
