#pragma once
// The window's shortcuts (Copy Column Ctrl+C, Paste Column Ctrl+V, ...) act wherever
// the focus is in the window. A line editor claims Ctrl+C and Ctrl+V for its own copy
// and paste; installed on such an editor, this filter hands those keys back to the
// window.

#include <QKeySequence>
#include <QList>
#include <QObject>

namespace notegrid {

class WindowShortcutPass : public QObject {
    Q_OBJECT
public:
    explicit WindowShortcutPass(QObject* parent = nullptr) : QObject(parent) {}
    void setKeys(QList<QKeySequence> keys) { keys_ = std::move(keys); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QKeySequence> keys_;
};

}  // namespace notegrid
