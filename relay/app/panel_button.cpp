#include "relay/app/panel_button.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace noterelay {

PanelButton::PanelButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFocusPolicy(Qt::NoFocus);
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
    QWidget::keyPressEvent(event);
}

void PanelButton::keyReleaseEvent(QKeyEvent* event) {
    QWidget::keyReleaseEvent(event);
}

}  // namespace noterelay
