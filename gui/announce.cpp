#include "gui/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>

namespace kw {

namespace {
const char *const StatusProperty = "kwStatusLine";

// A label that is a status line or an alert: read out when it changes, as a
// plain label would not be.
class StatusLineAccessible : public QAccessibleWidget
{
public:
    StatusLineAccessible(QLabel *label, QAccessible::Role role) : QAccessibleWidget(label, role) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const auto *label = static_cast<const QLabel *>(widget());
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *statusLines(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label)
        return nullptr;
    const QVariant kind = label->property(StatusProperty);
    if (!kind.isValid())
        return nullptr;
    return new StatusLineAccessible(label, kind.toBool() ? QAccessible::AlertMessage
                                                         : QAccessible::StatusBar);
}
} // namespace

void MarkAsStatus(QLabel *label, bool alert)
{
    static const bool installed = [] {
        QAccessible::installFactory(statusLines);
        return true;
    }();
    (void)installed;
    label->setProperty(StatusProperty, alert);
}

void Announce(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    // setAccessibleName() is silent when the text repeats; a repeated
    // result is news all the same.
    label->setAccessibleName(text);
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void DescribeFault(QWidget *field, const QString &fault)
{
    if (field->accessibleDescription() == fault)
        return;
    field->setAccessibleDescription(fault);
    // Said where the field has the focus, as a screen reader reads a
    // description that changes.
    QAccessibleEvent changed(field, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

namespace {
class AltLetterFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const auto *key = static_cast<QKeyEvent *>(e);
        const Qt::KeyboardModifiers mods = key->modifiers();
        // AltGr arrives as its own modifier or as Ctrl+Alt: those type.
        return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) &&
               !(mods & Qt::GroupSwitchModifier) && !key->text().isEmpty() &&
               key->text().at(0).isPrint();
    }
};
} // namespace

void KeepAltLettersOutOfFields(QWidget *window)
{
    auto *filter = new AltLetterFilter(window);
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        edit->installEventFilter(filter);
}

} // namespace kw
