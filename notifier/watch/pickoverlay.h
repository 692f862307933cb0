#pragma once

#include "notifier/profiles/pickedelement.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace kwillwatch {

// What the user sees of a picking, drawn by the program over the window's
// view and never in the page, which can neither see nor cover it: the
// outline of the element under the pointer, the outline of the element
// picked, and a bar that shows what was picked (its text, as plain text) for
// the user to take ("Use this", Enter) or leave (Cancel, Esc). The outlines
// let every pointer event through to the page. While picking, Tab and
// Shift+Tab in the view ask for the next or the previous element that holds
// text, so that one that takes no focus can be picked by keyboard alone.
class PickOverlay : public QObject
{
    Q_OBJECT
public:
    explicit PickOverlay(QWidget *view);
    ~PickOverlay() override;

    // The boxes in the view's coordinates; an empty one is not drawn.
    void setBoxes(const QRect &hover, const QRect &picked);
    QRect hoverBox() const { return hover; }
    QRect pickedBox() const { return picked; }
    // Picking has started: the keys above are the picking's.
    void begin();
    // Shows the bar with what was picked; a screen reader hears it.
    void offer(const PickedElement &pick);
    bool offering() const;
    // Ends it all: no outline, no bar, the keys are the page's again.
    void clear();

    QFrame *bar() const { return frame; }

signals:
    void accepted();
    void cancelled();
    // Tab (forward) or Shift+Tab.
    void stepRequested(bool forward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    bool takeKey(QObject *receiver, QEvent *event);

    QPointer<QWidget> view;
    QWidget *outline = nullptr;
    QFrame *frame = nullptr;
    QLabel *text = nullptr;
    QLabel *selector = nullptr;
    QPushButton *use = nullptr;
    QPushButton *cancel = nullptr;
    QRect hover;
    QRect picked;
    bool keysTaken = false;
};

} // namespace kwillwatch
