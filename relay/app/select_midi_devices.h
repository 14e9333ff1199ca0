#pragma once
// The device dialog `TFormSelectMidiDevices`: one modeless, on-top dialog in which
// the user picks the input device or the device of one output slot. Its label
// caption is its only record of which device number it is choosing; OK reads it back.

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

namespace engine {
class NoteRelayEngine;
}

namespace noterelay {

class TFormSelectMidiDevices : public QDialog {
    Q_OBJECT
public:
    // The device numbers it reads and writes are the engine's; the lists come from
    // the engine's MIDI system.
    TFormSelectMidiDevices(QWidget* mainWindow, engine::NoteRelayEngine& engine);

    // The five choices, in the order of the Tools menu.
    enum Choice { kInput = 0, kOutput1, kOutput2, kOutput3, kOutput4 };
    // What a menu item does: fill the list anew, select the stored device, set the
    // label, show the dialog (or bring it to the front) and return at once.
    void showFor(Choice choice);

    // Position 0 is "(not used)" (-1), position p is input device p - 1.
    void fillInputList();
    // Position 0 is "(not used)" (-2), position 1 the virtual output (-1), position p
    // output device p - 2.
    void fillOutputList();

    void ButSelectDeviceOKClick();
    void ButSelectDeviceCancelClick();

    // The list item the text box shows, or -1 when it shows none.
    int selectedPosition() const;

    QLabel* LabelSelectedDevice;
    QComboBox* CmboBox1;
    QPushButton* ButSelectDeviceOK;
    QPushButton* ButSelectDeviceCancel;

private:
    engine::NoteRelayEngine& engine_;
};

}  // namespace noterelay
