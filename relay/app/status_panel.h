#pragma once
// NoteRelay's status bar: the map (or a warning about it), the clock, the input and
// the four outputs each with an activity light, what went wrong on the real-time
// paths, and the All Notes Off button. It shows what the main window tells it; the
// lights follow counters that the main window's timer hands it.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "relay/midi/short_message.h"

class QHBoxLayout;
class QPushButton;

namespace noterelay {

// A one-line label that takes the room its layout gives it. Where its text does not fit,
// the middle of its body gives way ("1: Studio Sy…midi_in (closed)"), so both ends of a
// name stay readable; its head and tail stay whole. The tooltip is the caller's.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setParts(const QString& head, const QString& body, const QString& tail = {});
    void setFullText(const QString& text) { setParts({}, text, {}); }
    QString fullText() const { return head_ + body_ + tail_; }
    // As wide as the whole text; it may shrink to the head, "…" and the tail.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    int frameWidth() const;

    QString head_;
    QString body_;
    QString tail_;
};

// A small light that says its device's state by its shape as well as its colour, and in
// its tooltip and accessible name: a hollow ring while closed, a filled disc while open,
// the disc with a ring round it for a moment after traffic, a cross when missing and a
// dash when not used or not set. Its colours come from the palette or are made readable
// on it, when it paints.
class ActivityLight : public QWidget {
    Q_OBJECT
public:
    enum class State { closed, open, lit, missing, unused };
    // `who` starts its tooltip: "Input", "Output 1".
    explicit ActivityLight(const QString& who, QWidget* parent = nullptr);
    State state() const { return state_; }
    // `words` tell the state in the tooltip, stateText(state) when empty.
    void setState(State state, const QString& words = {});
    static QString stateText(State state);
    // The colour it paints in now, on its palette.
    QColor colour() const;
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString who_;
    State state_ = State::closed;
    QString words_;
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
    // The five share the row's width; where a name does not fit, its middle gives way
    // and the state stays in sight: "3: Studio S…midi_in (closed)", and a missing device
    // says so first, "2: missing: synth…". Light, tooltip and accessible names say the
    // state as well.
    void setDevice(int device, const QString& name, DeviceState state);
    // What went wrong on the real-time paths; hidden when empty.
    void setTrouble(const QString& text);
    // One timer tick: the input's and the four slots' traffic counts. A light lights
    // when its count moved since the last tick and goes dark kLitTicks later.
    void showTraffic(const std::array<uint64_t, kDevices>& counts);

    ElidedLabel* LabelMap;
    QLabel* LabelClock;
    ElidedLabel* LabelTrouble;
    QPushButton* ButAllNotesOff;
    std::array<ActivityLight*, kDevices> Lights;
    std::array<ElidedLabel*, kDevices> LabelDevices;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shares the device row's width out: each label gets what its whole text needs while
    // they all fit; when they do not, the short ones still get theirs and the long ones
    // share the rest alike (only they give way). Room to spare goes to all alike.
    void shareDeviceRow();

    QHBoxLayout* devicesRow_ = nullptr;
    std::array<DeviceState, kDevices> states_{};
    std::array<uint64_t, kDevices> lastCounts_{};
    std::array<int, kDevices> litFor_{};  // ticks left to stay lit
};

}  // namespace noterelay
