/*
 * Draws the outlines and the bar of a picking as child widgets of the view, and takes the
 * picking's keys while it runs. begin() installs an application-wide event filter and clear()
 * removes it; in between, setBoxes() moves the outlines and offer() fills and shows the bar.
 * Buttons and keys end in the same signals, and the overlay does not close itself on them: whoever
 * listens has to call clear(). The hover and picked boxes are shared state, read by the outline
 * when it paints and by place() when it positions the bar.
 */
#include "notifier/watch/pickoverlay.h"

#include "gui/announce.h"
#include "gui/designlook.h"
#include "locale/gettext.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace kwillwatch {

namespace {

// The picked element's text and selector are cut to these in the bar.
constexpr int ShownText = 80;
constexpr int ShownSelector = 120;

// Holds no boxes of its own but asks its owner at each paint, so a changed box shows only after
// update().
class Outline : public QWidget
{
public:
    Outline(PickOverlay *owner, QWidget *parent) : QWidget(parent), owner(owner)
    {
        setObjectName(QStringLiteral("pickOutline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor blue(0x1a, 0x73, 0xe8);
        const auto draw = [&](const QRect &box, Qt::PenStyle style, int alpha) {
            if (box.isEmpty())
                return;
            p.setPen(QPen(blue, 2, style));
            QColor fill = blue;
            fill.setAlpha(alpha);
            p.setBrush(fill);
            // Widened so that the 2 pixel line runs outside the element: a box at (10, 10) of 100
            // by 20 is drawn at (8, 8) with 104 by 24.
            p.drawRect(box.adjusted(-2, -2, 2, 2));
        };
        draw(owner->hoverBox(), Qt::DashLine, 30);
        draw(owner->pickedBox(), Qt::SolidLine, 50);
    }

private:
    PickOverlay *owner;
};

} // namespace

PickOverlay::PickOverlay(QWidget *v) : QObject(v), view(v)
{
    outline = new Outline(this, v);
    outline->hide();

    frame = new QFrame(v);
    frame->setObjectName(QStringLiteral("frmPick"));
    frame->setAccessibleName(_(QStringLiteral("Picked element")));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    frame->setFont(kw::DesignFont());
    auto *layout = new QHBoxLayout(frame);
    auto *words = new QVBoxLayout;
    text = new QLabel(frame);
    text->setObjectName(QStringLiteral("lblPickText"));
    // The text comes from the page, so any markup in it is shown as written and not interpreted.
    text->setTextFormat(Qt::PlainText);
    kw::MarkAsStatus(text);
    selector = new QLabel(frame);
    selector->setObjectName(QStringLiteral("lblPickSelector"));
    selector->setTextFormat(Qt::PlainText);
    auto *hint = new QLabel(
        _(QStringLiteral("Click another element or press Tab to pick another one.")), frame);
    // Translations run longer than the bar is wide: the texts wrap.
    for (QLabel *label : {text, selector, hint}) {
        label->setWordWrap(true);
        words->addWidget(label);
    }
    layout->addLayout(words, 1);
    use = new QPushButton(_(QStringLiteral("&Use this")), frame);
    use->setObjectName(QStringLiteral("btnUsePick"));
    use->setAccessibleName(_(QStringLiteral("Use this element")));
    cancel = new QPushButton(_(QStringLiteral("Cancel")), frame);
    cancel->setObjectName(QStringLiteral("btnCancelPick"));
    cancel->setAccessibleName(_(QStringLiteral("Cancel picking")));
    layout->addWidget(use);
    layout->addWidget(cancel);
    frame->hide();
    connect(use, &QPushButton::clicked, this, &PickOverlay::accepted);
    connect(cancel, &QPushButton::clicked, this, &PickOverlay::cancelled);
    // Installed last: adding a child to the view sends it ChildAdded, and place() would then run
    // before the outline and the frame exist.
    v->installEventFilter(this);
}

PickOverlay::~PickOverlay()
{
    // The view may be going already, as it is this object's parent; the guarded pointer is null
    // then.
    if (view)
        view->removeEventFilter(this);
    if (keysTaken)
        qApp->removeEventFilter(this);
}

bool PickOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // During a picking this object filters both the application and the view, so a view event can
    // pass here twice. That is harmless, as place() gives the same result each time.
    if (watched == view && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    if (keysTaken &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return takeKey(watched, event);
    return QObject::eventFilter(watched, event);
}

void PickOverlay::begin()
{
    // On the application: the keys go to the page's surface, which the view
    // makes anew with each renderer, or to the bar's buttons; both must not
    // see them (Tab would move the focus, Enter press a link).
    if (!keysTaken)
        qApp->installEventFilter(this);
    keysTaken = true;
}

bool PickOverlay::takeKey(QObject *receiver, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    // The application filter also sees events for window objects and other widgets. Only the view
    // and what lies inside it, the bar's buttons included, count here.
    if (!view || !widget || (widget != view && !view->isAncestorOf(widget)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The numeric keypad's Enter carries the keypad modifier, which must not make it a different
    // key.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool tab = key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier;
    // Qt usually reports Shift+Tab as Backtab, with Shift still set, so Backtab is taken whatever
    // its modifiers.
    const bool backTab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier);
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       modifiers == Qt::NoModifier;
    const bool escape = key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    if (!tab && !backTab && !enter && !escape)
        return false;
    // No shortcut of the window takes these keys meanwhile.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key on as an ordinary key press. The signals
        // are emitted only for that press, so one keystroke acts once.
        event->accept();
        return true;
    }
    // The argument is true for Tab and false for Shift+Tab. Enter without a visible bar is
    // swallowed and does nothing, so it never reaches the page.
    if (tab || backTab)
        emit stepRequested(tab);
    else if (escape)
        emit cancelled();
    else if (offering())
        emit accepted();
    return true;
}

void PickOverlay::place()
{
    if (!view)
        return;
    outline->setGeometry(view->rect());
    // The labels wrap, so the height depends on the view's width.
    const int height = frame->hasHeightForWidth() ? frame->heightForWidth(view->width())
                                                  : frame->sizeHint().height();
    // Away from the picked element, so that the bar never hides it.
    const bool atTop = picked.isEmpty() || picked.center().y() > view->height() / 2;
    frame->setGeometry(0, atTop ? 0 : view->height() - height, view->width(), height);
    // Above the page's own surface, which the view may make anew.
    outline->raise();
    // Raised after the outline, so that the bar lies above it.
    frame->raise();
}

void PickOverlay::setBoxes(const QRect &h, const QRect &p)
{
    // After clear() both boxes are empty and the outline is hidden; the visibility test lets a
    // call with two empty boxes show it again.
    if (h == hover && p == picked && outline->isVisible())
        return;
    // Compared before the old box is overwritten. A hover change alone needs a repaint but leaves
    // the bar where it is.
    const bool moved = p != picked;
    hover = h;
    picked = p;
    outline->show();
    if (moved)
        place();
    outline->update();
}

void PickOverlay::offer(const PickedElement &pick)
{
    const PickedSelector &s = pick.element;
    text->setText(s.value.isEmpty()
                      ? _(QStringLiteral("Picked: an element without text"))
                      : _(QStringLiteral("Picked: \"%1\"")).arg(kw::Elided(s.value, ShownText)));
    selector->setText(
        ngettext(QStringLiteral("%1 (%2 matching)"), QStringLiteral("%1 (%2 matching)"), s.count)
            .arg(kw::Elided(s.selector, ShownSelector))
            .arg(s.count));
    kw::Announce(text, text->text());
    // Read out as the pick moves, whether the bar or the page has the focus.
    frame->setAccessibleDescription(text->text() + u'\n' + selector->text());
    QAccessibleEvent described(frame, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
    frame->show();
    // Needed even if the picked box has not moved, since the new texts can change the bar's
    // height.
    place();
    use->setFocus();
}

bool PickOverlay::offering() const
{
    // Also false while the view or its window is hidden, even if the bar itself was shown.
    return frame->isVisible();
}

void PickOverlay::clear()
{
    // The exchange lets clear() be called again, or without begin(), and still remove the filter
    // only when it was installed.
    if (std::exchange(keysTaken, false))
        qApp->removeEventFilter(this);
    hover = picked = QRect();
    outline->hide();
    frame->hide();
}

} // namespace kwillwatch
