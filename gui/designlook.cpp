#include "gui/designlook.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

namespace kw {

QFont DesignFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

void CentreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

CentredBox::CentredBox(Icon icon, const QString &title, const QString &text,
                       StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

void CentredBox::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && !escapeButton()) {
        e->accept();
        return;
    }
    QMessageBox::keyPressEvent(e);
}

void CentredBox::showEvent(QShowEvent *e)
{
    QMessageBox::showEvent(e);
    CentreOnScreen(this);
}

} // namespace kw
