#include "editor/window_shortcuts.h"

#include <QKeyEvent>

namespace notegrid {

bool WindowShortcutPass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(
        QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    // Left unaccepted, the override lets the window's shortcut fire; the editor never
    // sees the key.
    return keys_.contains(pressed);
}

}  // namespace notegrid
