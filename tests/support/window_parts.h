#pragma once
// NoteRelay's main window's menus, items and widgets, found by their object names as
// the window's design names them ("LabelInfo", "mnuStopClock", "SpinEditPort"), and a run
// of the window to find them in.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QObject>
#include <QSpinBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>
#include <QtTest>
#include <memory>

#include "relay/app/note_relay_window.h"
#include "relay/app/panel_button.h"
#include "relay/app/status_panel.h"
#include "relay/midi/memory_midi_system.h"
#include "tests/support/fake_prompts.h"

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

// One run of NoteRelay in a temporary folder with the in-memory MIDI system.
struct RelayRun {
    QTemporaryDir dir;
    engine::MemoryMidiSystem midi;
    FakePrompts prompts;
    std::unique_ptr<noterelay::TformNoteRelay> window;

    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Starts the window on a settings file of this text.
    noterelay::TformNoteRelay& start(const QByteArray& settings) {
        write(QStringLiteral("settings.ini"), settings);
        window = std::make_unique<noterelay::TformNoteRelay>(
            midi, prompts, path(QStringLiteral("settings.ini")), path(QStringLiteral("Mappers")));
        return *window;
    }
};
}  // namespace apptest
