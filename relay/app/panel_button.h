#pragma once
// A send panel button: acts when any mouse button is pressed on it and when it is
// released, and likewise when Space is pressed and released while it has the focus
// (which it takes from Tab, not from a click). Return and click() do nothing.

#include <QPushButton>

namespace noterelay {

class PanelButton : public QPushButton {
    Q_OBJECT
public:
    explicit PanelButton(const QString& text, QWidget* parent = nullptr);

signals:
    void mouseDown();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

}  // namespace noterelay
