#pragma once
// NoteRelay's main window's menus, items and widgets, found by their object names as
// the window's design names them ("LabelInfo", "mnuStopClock", "SpinEditPort").

#include <QAction>
#include <QLabel>
#include <QObject>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include "relay/app/panel_button.h"
#include "relay/app/status_panel.h"

namespace apptest {

// The window's part of that name and type; the test stops when there is none.
template <class T>
T* part(const QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (found == nullptr)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

inline QAction* action(const QObject& window, const QString& name) {
    return part<QAction>(window, name);
}
inline QSpinBox* field(const QObject& window, const QString& name) {
    return part<QSpinBox>(window, name);
}
inline noterelay::PanelButton* button(const QObject& window, const QString& name) {
    return part<noterelay::PanelButton>(window, name);
}
inline QLabel* labelInfo(const QObject& window) {
    return part<QLabel>(window, QStringLiteral("LabelInfo"));
}
inline noterelay::RelayStatusPanel* statusPanel(const QObject& window) {
    return part<noterelay::RelayStatusPanel>(window, QStringLiteral("StatusPanel"));
}
inline QTimer* timer(const QObject& window, const QString& name) {
    return part<QTimer>(window, name);
}
// One run of the window's timer of that name, as when it times out: "TimerDevicePoll" looks
// at the devices, "TimerActivity" lights the lights.
inline void tick(const QObject& window, const QString& name) {
    if (!QMetaObject::invokeMethod(timer(window, name), "timeout", Qt::DirectConnection))
        qFatal("the timer %s did not run", qPrintable(name));
}
}  // namespace apptest
