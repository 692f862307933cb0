/*
 * Gives windows a common font, position and set of message boxes, and shows outside text without
 * reading markup in it. The question and warning helpers each build a CentredBox, set its text
 * format and buttons, then block in exec() until it is answered.
 */
#include "gui/designlook.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

namespace kw {

QFont DesignFont()
{
    // Sized in pixels, not points, so the screen's logical DPI does not change it.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void CentreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // For an available area of 1920x1040 at 0,0 and a 400x200 window, the centres are 959,519 and
    // 199,99, so the window moves to 760,420.
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

QString Elided(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    // One place is kept for the ellipsis: with max 5, "abcdefgh" becomes "abcd" and the ellipsis.
    qsizetype cut = qMax(0, max - 1);
    // Never half a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

void SetPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString PlainToolTip(const QString &text)
{
    // The text is escaped into rich text, so its own angle brackets appear as characters.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

CentredBox::CentredBox(Icon icon, const QString &title, const QString &text,
                       StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    // Set before the box is shown, because changing window flags hides a visible window.
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void CentredBox::keyPressEvent(QKeyEvent *e)
{
    // AskYesNo and AskToSave set an escape button, so their Escape goes on to QMessageBox.
    if (e->key() == Qt::Key_Escape && !escapeButton()) {
        e->accept();
        return;
    }
    QMessageBox::keyPressEvent(e);
}

void CentredBox::showEvent(QShowEvent *e)
{
    QMessageBox::showEvent(e);
    // Comes after the base call, in which QMessageBox settles its size.
    CentreOnScreen(this);
}

void ShowWarning(QWidget *window, const QString &text)
{
    CentredBox box(QMessageBox::Warning, window->windowTitle(), text, QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskYesNo(QWidget *window, const QString &question, QMessageBox::StandardButton defaultAnswer)
{
    CentredBox box(QMessageBox::Question, window->windowTitle(), question,
                   QMessageBox::Yes | QMessageBox::No, window);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultAnswer);
    // Esc answers No, as in any question.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QMessageBox::StandardButton AskToSave(QWidget *window, const QString &question)
{
    CentredBox box(QMessageBox::Question, window->windowTitle(), question,
                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace kw
