#pragma once
// Output slots (`TMidiOutputPort`): one of NoteRelay's four MIDI outputs. Slots that
// name the same device number share one open device, opened with the first slot and
// released with the last. Each slot counts the notes it holds; each device keeps the
// last value of every controller; closing a slot switches its notes off and puts
// changed controllers back to their defaults.
//
// Locks: the registry lock (window thread only: opening and closing) before a
// device lock; the queue lock before a device lock. Each open device has one lock,
// held for every send, open and close, so sends from the MIDI input thread, the
// clock thread and the window thread never overlap on one device.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "relay/engine/monitor.h"
#include "relay/midi/midi_system.h"

namespace engine {

// Raised when a slot's device cannot be opened ("Unable to open port").
class EMidiOutputPort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value a controller has on a freshly opened device and is put back to on
// close: volume (7) 90, pan (10) 64, expression (11) 127, reverb (91) 40, others 0.
uint8_t controllerDefault(int controller) noexcept;

inline constexpr int kSustainController = 64;
inline constexpr int kAllSoundOffController = 120;
inline constexpr int kAllNotesOffController = 123;

// Notes a slot holds, [channel][note], and the last value of every controller on its
// device, [channel][controller].
using NoteCounts = uint32_t[16][128];
using ControllerValues = uint8_t[16][128];

// Whether a slot passes the message on: channel messages only (system messages never go
// through a slot), and no byte that is no valid status or data byte.
constexpr bool slotCarries(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    return status >= 0x80 && status < 0xF0 && data1 <= 0x7F && data2 <= 0x7F;
}

// What a message the device took changes: a note-on counts up, a note-off (or a note-on
// with velocity 0) down unless already 0, a control change sets the controller's value.
void countSent(NoteCounts& notes, ControllerValues& controllers, uint8_t status, uint8_t data1,
               uint8_t data2) noexcept;

// Every controller at its default, as on a freshly opened device.
void resetControllers(ControllerValues& controllers) noexcept;

// One note-off (velocity 0) through `send(status, data1, data2)` per count held. Counted
// down here rather than by the sends so that a failing device cannot loop us.
template <typename Send>
void switchOffHeldNotes(NoteCounts& notes, Send&& send) noexcept {
    for (int ch = 0; ch < 16; ++ch) {
        for (int note = 0; note < 128; ++note) {
            for (uint32_t& n = notes[ch][note]; n > 0; --n) {
                send(static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note), uint8_t{0});
            }
        }
    }
}

// Every changed controller back to its default through `send`, and recorded so.
template <typename Send>
void restoreControllers(ControllerValues& controllers, Send&& send) noexcept {
    // Sustain first, so no note hangs on the pedal while the others are restored.
    for (int ch = 0; ch < 16; ++ch) {
        if (controllers[ch][kSustainController] != controllerDefault(kSustainController)) {
            send(static_cast<uint8_t>(0xB0 | ch), uint8_t{kSustainController},
                 controllerDefault(kSustainController));
            controllers[ch][kSustainController] = controllerDefault(kSustainController);
        }
    }
    for (int ch = 0; ch < 16; ++ch) {
        for (int c = 0; c < 128; ++c) {
            if (controllers[ch][c] != controllerDefault(c)) {
                send(static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(c),
                     controllerDefault(c));
                controllers[ch][c] = controllerDefault(c);
            }
        }
    }
}

// The controllers of All Notes Off on each of the 16 channels: sustain 0 first, so
// nothing the others end keeps ringing on the pedal, then All Notes Off and All Sound Off.
template <typename Send>
void sendPanicControllers(Send&& send) noexcept {
    for (int ch = 0; ch < 16; ++ch) {
        const auto status = static_cast<uint8_t>(0xB0 | ch);
        send(status, uint8_t{kSustainController}, uint8_t{0});
        send(status, uint8_t{kAllNotesOffController}, uint8_t{0});
        send(status, uint8_t{kAllSoundOffController}, uint8_t{0});
    }
}

// One device as the slots see it: by its name when the slot has one, else by its
// number. Entries are created on first use and live as long as the registry, so a
// sender holding a stale pointer can always take the lock and find out that its slot
// has closed.
struct SharedOutputDevice {
    SharedOutputDevice(int number, std::string name) : number(number), name(std::move(name)) {}

    const int number;
    const std::string name;                    // empty: opened by number
    std::mutex lock;                           // the device lock: guards everything below
    std::unique_ptr<MidiOutputDevice> device;  // null while no slot has it open
    int users = 0;                             // open slots sharing it
    ControllerValues controllers = {};         // last value sent, [channel][controller]
    // The open device as a MIDI system that runs in periods sees it (null while closed):
    // the engine's period writes through it without taking the lock. Cleared, and the
    // period under way waited for, before the device closes.
    std::atomic<MidiOutputDevice*> periodDevice{nullptr};
};

// The open devices, shared between slots by device number.
class OutputDeviceRegistry {
public:
    explicit OutputDeviceRegistry(MidiSystem& midi) : midi_(midi) {}
    OutputDeviceRegistry(const OutputDeviceRegistry&) = delete;
    OutputDeviceRegistry& operator=(const OutputDeviceRegistry&) = delete;

    MidiSystem& midi() { return midi_; }
    // The registry lock: held around a slot's open and close (window thread).
    std::mutex& lock() { return lock_; }
    // The entry of a device name (or, without a name, of a device number), created
    // when missing. Caller holds lock().
    SharedOutputDevice& entry(int number, const std::string& name);

private:
    MidiSystem& midi_;
    std::mutex lock_;  // the registry lock: guards devices_ (not the entries' contents)
    // Keyed "#<number>" or "=<name>", so a name never meets a number.
    std::map<std::string, std::unique_ptr<SharedOutputDevice>> devices_;
};

class TMidiOutputPort {
public:
    // `slot` (1-4) names this program's end of the connection ("NoteRelay Out 2");
    // 0 leaves the name to the MIDI system. `tap`, when given, counts and monitors
    // what the slot sends.
    explicit TMidiOutputPort(OutputDeviceRegistry& registry, int slot = 0,
                             TrafficTap* tap = nullptr)
        : registry_(registry), slot_(slot), tap_(tap) {}
    // Closes the slot (switching its notes off) if it is open.
    ~TMidiOutputPort();
    TMidiOutputPort(const TMidiOutputPort&) = delete;
    TMidiOutputPort& operator=(const TMidiOutputPort&) = delete;

    // Device number (-1 the default output). Window thread. Setting the number it
    // already has does nothing; another number closes an open slot, changes the
    // number and opens it again (which may throw as setActive(true) does).
    int PortId() const { return portId_; }
    void setPortId(int device);
    // The device's name as the MIDI system lists it; when set, the slot opens the
    // device of that name wherever it stands in the list, and slots share a device
    // by name. Empty: by PortId. Changes an open slot as setPortId does.
    const std::string& PortName() const { return portName_; }
    void setPortName(const std::string& name);

    // True while open. Window thread (the other threads only send).
    bool Active() const { return device_.load(std::memory_order_acquire) != nullptr; }
    // True opens the slot, sharing the device of another open slot with the same
    // number or opening it; throws EMidiOutputPort("Unable to open port") and stays
    // closed when it cannot be opened. False closes it: a note-off (velocity 0) for
    // every note still counted, sustain back to its default where changed, every
    // changed controller back to its default, then the device released (reset and
    // closed with its last slot). Opening an open slot or closing a closed one does
    // nothing. Window thread; takes the registry lock, then the device lock.
    void setActive(bool active);

    // What closing sends, without closing: a note-off for every note still counted,
    // then sustain and the other changed controllers back to their defaults. An open
    // slot stays open (and a later close sends only what changed since); a closed slot
    // sends nothing. Window thread; takes the registry lock, then the device lock.
    void silence();

    // The device went away: the slot closes without sending anything (the notes it
    // held went with the device, so their counts are cleared), and the device is
    // closed with its last slot. A closed slot stays closed. Window thread.
    void abandon();
    // False when the open slot's device went away under it, also if one of the same
    // name came back since (see MidiOutputDevice::connected); true while closed.
    // Window thread.
    bool connected();

    // Sends one short message. Any thread; takes the device lock; no allocation.
    // Dropped (and counted as sent) while the slot is closed and for anything that
    // is no channel message with valid data bytes (status below 0x80 or from 0xF0,
    // data above 0x7F). Returns false only when the device reported an error; then
    // neither the note counts nor the controller values change. `route` only tells
    // the monitor how the message got here.
    // `tick`: the counter the caller read, for the monitor (kNow: read it then).
    bool send(uint8_t status, uint8_t data1, uint8_t data2, Route route = Route::atOnce,
              uint64_t tick = TrafficTap::kNow) noexcept;

    // All Notes Off: a note-off (velocity 0) for every note still counted, then on
    // each of the 16 channels sustain (64) = 0, All Notes Off (123) and All Sound Off
    // (120). The slot stays open; a closed slot sends nothing. Any thread; takes the
    // device lock; no allocation.
    void allNotesOff() noexcept;

    // Notes this slot holds on [channel][note] (window thread or tests).
    uint32_t heldCount(int channel, int note) const;

    // The registry's entry of the open device, or null while closed. Entries live as
    // long as the registry. Window thread.
    SharedOutputDevice* openDevice() const { return device_.load(std::memory_order_acquire); }

private:
    // Everything silence() sends; registry and device locks held, the slot open.
    void silenceLocked(SharedOutputDevice& dev);
    bool sendLocked(SharedOutputDevice& dev, uint8_t status, uint8_t data1, uint8_t data2,
                    Route route, uint64_t tick = TrafficTap::kNow) noexcept;
    // One note-off per count still held; the counts end at 0 even when the device
    // refuses. Device lock held.
    void switchOffHeldNotesLocked(SharedOutputDevice& dev, Route route) noexcept;
    void close();
    // The last slot of the device lets it go: out of the period's view first. Registry
    // and device locks held.
    void releaseDeviceLocked(SharedOutputDevice& dev, bool reset);

    // This program's end of the connection, as patchbays see it.
    std::string clientName() const;

    OutputDeviceRegistry& registry_;
    const int slot_;         // 1-4, or 0 when the slot is not one of the engine's
    TrafficTap* const tap_;  // may be null
    int portId_ = 0;         // window thread
    std::string portName_;   // window thread
    // The open device, or null. Written under the registry lock and that device's
    // lock; read by senders, which re-check it under the device lock.
    std::atomic<SharedOutputDevice*> device_{nullptr};
    // Sounding notes per [channel][note]; guarded by the lock of the open device.
    NoteCounts noteCounts_ = {};
};

}  // namespace engine
