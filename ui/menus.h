#pragma once
// How both programs make a menu item: named as the window's design names it (tests find
// it by that name), with its shortcut, running one handler of the window.

#include <QAction>
#include <QKeySequence>
#include <QLatin1String>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QString>

namespace ui {

// Adds the menu `text` to the menu bar, named `objectName`.
inline QMenu* addMenu(QMenuBar* bar, const char* objectName, const QString& text) {
    QMenu* menu = bar->addMenu(text);
    menu->setObjectName(QLatin1String(objectName));
    return menu;
}

// Adds the item `text` to `menu` (a QMenu, or a QMenuBar for an item of its own) and
// runs `handler` (a member function of `window`, taking nothing or the checked state)
// when it is triggered.
template <class Menu, class Window, class Handler>
QAction* addMenuItem(Menu* menu, const char* objectName, const QString& text, Window* window,
                     Handler handler, const QKeySequence& key = {}) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QLatin1String(objectName));
    if (!key.isEmpty()) item->setShortcut(key);
    QObject::connect(item, &QAction::triggered, window, handler);
    return item;
}

}  // namespace ui
