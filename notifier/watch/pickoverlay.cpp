#include "notifier/watch/pickoverlay.h"

#include "gui/designlook.h"
#include "locale/gettext.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kwillwatch {

namespace {

// The picked element's text and selector are cut to these in the bar.
constexpr int ShownText = 80;
constexpr int ShownSelector = 120;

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
            p.drawRect(box.adjusted(-2, -2, 2, 2));
        };
        draw(owner->hoverBox(), Qt::DashLine, 30);
        draw(owner->pickedBox(), Qt::SolidLine, 50);
    }

private:
    PickOverlay *owner;
};

class Bar : public QFrame
{
public:
    Bar(PickOverlay *owner, QWidget *parent) : QFrame(parent), owner(owner) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            emit owner->cancelled();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            emit owner->accepted();
            return;
        }
        QFrame::keyPressEvent(e);
    }

private:
    PickOverlay *owner;
};

} // namespace

PickOverlay::PickOverlay(QWidget *v) : QObject(v), view(v)
{
    outline = new Outline(this, v);
    outline->hide();

    frame = new Bar(this, v);
    frame->setObjectName(QStringLiteral("frmPick"));
    frame->setAccessibleName(_(QStringLiteral("Picked element")));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    frame->setFont(kw::DesignFont());
    auto *layout = new QHBoxLayout(frame);
    auto *words = new QVBoxLayout;
    text = new QLabel(frame);
    text->setObjectName(QStringLiteral("lblPickText"));
    text->setTextFormat(Qt::PlainText);
    selector = new QLabel(frame);
    selector->setObjectName(QStringLiteral("lblPickSelector"));
    selector->setTextFormat(Qt::PlainText);
    auto *hint = new QLabel(_(QStringLiteral("Click another element to pick it instead.")), frame);
    words->addWidget(text);
    words->addWidget(selector);
    words->addWidget(hint);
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
    v->installEventFilter(this);
}

PickOverlay::~PickOverlay()
{
    if (view)
        view->removeEventFilter(this);
}

bool PickOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QObject::eventFilter(watched, event);
}

void PickOverlay::place()
{
    if (!view)
        return;
    outline->setGeometry(view->rect());
    const int height = frame->sizeHint().height();
    // Away from the picked element, so that the bar never hides it.
    const bool atTop = picked.isEmpty() || picked.center().y() > view->height() / 2;
    frame->setGeometry(0, atTop ? 0 : view->height() - height, view->width(), height);
    // Above the page's own surface, which the view may make anew.
    outline->raise();
    frame->raise();
}

void PickOverlay::setBoxes(const QRect &h, const QRect &p)
{
    if (h == hover && p == picked && outline->isVisible())
        return;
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
    selector->setText(_(QStringLiteral("%1 (%2 matching)"))
                          .arg(kw::Elided(s.selector, ShownSelector))
                          .arg(s.count));
    frame->setAccessibleDescription(text->text());
    frame->show();
    place();
    use->setFocus();
}

bool PickOverlay::offering() const
{
    return frame->isVisible();
}

void PickOverlay::clear()
{
    hover = picked = QRect();
    outline->hide();
    frame->hide();
}

} // namespace kwillwatch
