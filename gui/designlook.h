#pragma once

#include <QFont>
#include <QMessageBox>

class QWidget;

namespace kw {

// The font the forms were designed with; desktops without it use their sans.
QFont DesignFont();

// Moves a window to the middle of its screen's available area.
void CentreOnScreen(QWidget *window);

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

} // namespace kw
