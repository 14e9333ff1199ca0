#include "relay/app/panel_button.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace noterelay {

PanelButton::PanelButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Tab reaches it; a click leaves the focus where it was (on the field typed in).
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
}

void PanelButton::mousePressEvent(QMouseEvent* event) {
    // Accepting the press of any button keeps the mouse on this button until its
    // release, so the release arrives here even when the pointer has left it.
    event->accept();
    setDown(true);
    emit mouseDown();
}

void PanelButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() == Qt::NoButton) setDown(false);
    emit mouseUp();
}

void PanelButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void PanelButton::keyPressEvent(QKeyEvent* event) {
    // Space held down is the mouse button held down: a note sounds until it is let go.
    // The key's auto-repeat sends more presses (under X11 with releases between), which
    // would strike the note again and again; a press while the button is down, as from a
    // system that does not mark its repeats, is no new note either.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat() && !isDown()) {
            setDown(true);
            emit mouseDown();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat() && isDown()) {
            setDown(false);
            emit mouseUp();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

}  // namespace noterelay
