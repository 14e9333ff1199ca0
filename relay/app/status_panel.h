#pragma once
// NoteRelay's status bar: the map (or a warning about it), the clock, the input and
// the four outputs each with an activity light, what went wrong on the real-time
// paths, and the All Notes Off button. It shows what the main window tells it; the
// lights follow counters that the main window's timer hands it.

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "relay/midi/short_message.h"

class QLabel;
class QPushButton;

namespace noterelay {

// A small round light: dark while its device is not open, dim green while it is
// open, bright green for a moment after traffic, red when its device is missing.
class ActivityLight : public QWidget {
    Q_OBJECT
public:
    enum class State { dark, open, lit, missing };
    explicit ActivityLight(QWidget* parent = nullptr);
    State state() const { return state_; }
    void setState(State state);
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state_ = State::dark;
};

// How a device stands. Not used: the slot (or the input) is kept closed on purpose.
enum class DeviceState { open, closed, missing, notSet, notUsed };

class RelayStatusPanel : public QWidget {
    Q_OBJECT
public:
    // Timer ticks a light stays lit after the last traffic it saw.
    static constexpr int kLitTicks = 3;
    // The input and the output slots.
    static constexpr int kDevices = engine::kSlotCount + 1;

    explicit RelayStatusPanel(QWidget* parent = nullptr);

    // The map's file name, or a warning ("No map loaded", "song.map: no map entries").
    void setMap(const QString& text, bool warning);
    void setClock(bool running);
    // Device 0 is the input, 1-4 the output slots. `name` may be empty when not set.
    // Where name and state do not fit, the name is cut short; a missing device keeps
    // the word "missing" in sight, the other states show in colour, light and tooltip.
    void setDevice(int device, const QString& name, DeviceState state);
    // What went wrong on the real-time paths; hidden when empty.
    void setTrouble(const QString& text);
    // One timer tick: the input's and the four slots' traffic counts. A light lights
    // when its count moved since the last tick and goes dark kLitTicks later.
    void showTraffic(const std::array<uint64_t, kDevices>& counts);

    QLabel* LabelMap;
    QLabel* LabelClock;
    QLabel* LabelTrouble;
    QPushButton* ButAllNotesOff;
    std::array<ActivityLight*, kDevices> Lights;
    std::array<QLabel*, kDevices> LabelDevices;

private:
    std::array<DeviceState, kDevices> states_{};
    std::array<uint64_t, kDevices> lastCounts_{};
    std::array<int, kDevices> litFor_{};  // ticks left to stay lit
};

}  // namespace noterelay
