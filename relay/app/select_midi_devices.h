#pragma once
// The device window `TFormSelectMidiDevices` (Tools, "Select MIDI Devices..."): the
// input and the four output slots side by side, each a list of what the MIDI system
// offers now, with "(not used)" first and, for an output, the virtual output. It opens
// any time, also while the clock runs: OK hands over only the choices that differ from
// what the engine holds, so the window reopens just those devices and the rest play on.

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "relay/engine/engine.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace noterelay {

// The device of the input (slot 0) or an output slot (1-4), as the engine's device
// fields hold it: the number (-1 the input not used or the virtual output, -2 an output
// not used) and the name (empty: by number, or none needed).
struct DeviceChoice {
    int slot = 0;
    int32_t number = 0;
    std::string name;
    bool operator==(const DeviceChoice&) const = default;
};

class TFormSelectMidiDevices : public QDialog {
    Q_OBJECT
public:
    // `choose` gets the changed choices on OK (nothing when none changed) and puts
    // them into effect; the lists come from the engine's MIDI system.
    using Choose = std::function<void(const std::vector<DeviceChoice>&)>;
    TFormSelectMidiDevices(QWidget* mainWindow, engine::NoteRelayEngine& engine, Choose choose);

    // Fills the lists anew, selects each slot's device (one not listed now shows as
    // "<name> (missing)"), then shows the window or brings it to the front. Returns at
    // once.
    void showDevices();
    // Fills the lists anew, keeping what is selected in each.
    void ButRefreshClick();
    void ButSelectDeviceOKClick();
    void ButSelectDeviceCancelClick();

    // The choice the list of the input (0) or slot 1-4 shows, and the engine's now.
    DeviceChoice chosen(int slot) const;
    DeviceChoice inUse(int slot) const;

    // The input's list, then slot 1-4's ("ListMidiIn", "ListMidiOut1" ..).
    std::array<QListWidget*, engine::kSlotCount + 1> Lists{};
    QLabel* LabelMidiSystem;
    QPushButton* ButRefresh;
    QPushButton* ButSelectDeviceOK;
    QPushButton* ButSelectDeviceCancel;

private:
    // Fills slot's list and selects `selected`.
    void fillList(int slot, const DeviceChoice& selected, const std::vector<std::string>& names);
    void fillLists(const std::array<DeviceChoice, engine::kSlotCount + 1>& selected);
    void showMidiSystem();

    engine::NoteRelayEngine& engine_;
    Choose choose_;
};

}  // namespace noterelay
