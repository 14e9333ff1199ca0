#pragma once
// NoteRelay's engine: the runtime map, the tick counter, the delayed-event queue and
// the four output slots, with the operations that the MIDI input, the clock and the
// window drive. One object; the main window (or `notemap`) owns it.
//
// Threads, with a MIDI system that hands over messages one at a time (RtMidi, memory):
//   MIDI input thread: procMapMidiMessage (-> AddItemToHeap or a slot send)
//   clock thread:      ClockTick (-> PopItemFromHeap), the only writer of the counter
//   window thread:     FillMapperArrays, opening and closing slots, manual sends
// Lock order: queue lock, then a device lock; never the reverse. The map needs no
// lock: a load publishes a whole new table with one atomic store, and a switch by
// program change swaps in a table of the active map set the same way.
//
// With a MIDI system that runs in periods of frames (JACK) the engine runs inside each
// period instead, on the system's real-time thread (processPeriod): every message is
// mapped with its frame offset, what goes at once is written at that offset, delayed
// messages wait in a queue of frames of their own and are written at the frame they
// fall due, and the counter follows the frames. No clock thread runs. That thread
// takes no lock, allocates nothing and waits for nothing: the window thread's sends,
// All Notes Off, slot and input changes and the clock's start and stop reach it as
// commands through a single-producer ring, and the window thread waits for those that
// must have happened before it goes on (a closing slot's note-offs).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "maps/map_check.h"
#include "maps/map_table.h"
#include "relay/engine/clock.h"
#include "relay/engine/event_queue.h"
#include "relay/engine/map_set.h"
#include "relay/engine/mapping.h"
#include "relay/engine/monitor.h"
#include "relay/engine/note_off_memory.h"
#include "relay/engine/output_port.h"
#include "relay/midi/midi_system.h"
#include "relay/midi/short_message.h"

namespace engine {

inline constexpr int32_t kInputNotUsed = -1;
inline constexpr int32_t kVirtualOutput = -1;
inline constexpr int32_t kOutputNotUsed = -2;

// What an input that closed was holding and got released where it was sent: notes
// (their note-offs) and pedals (sustain, sostenuto, soft: their releases).
struct InputRelease {
    int notes = 0;
    int pedals = 0;
};

// What happened to one device: it could not be opened, went away or came back.
struct DeviceEvent {
    enum Kind { notAvailable, cannotOpen, lost, reconnected };
    DeviceEvent() = default;
    DeviceEvent(int slot_, Kind kind_, std::string name_, int32_t number_,
                InputRelease released_ = {})
        : slot(slot_), kind(kind_), name(std::move(name_)), number(number_), released(released_) {}
    int slot = 0;  // 0 the input, 1-4 an output slot
    Kind kind = notAvailable;
    std::string name;  // the device's name; empty when only its number is known
    int32_t number = 0;
    InputRelease released;  // a lost input: what it held
    // One line for the user: `Output 2: "rxB:in" is not available`, `Input: "kbd" is
    // not available: 2 held notes and 1 pedal released`.
    std::string text() const;
};

// The lines of several events, one a line.
std::string deviceEventsText(const std::vector<DeviceEvent>& events);

// Whether the input (slot 0) or output slot 1-4 is kept closed on purpose with this device
// number: kInputNotUsed (any negative number) for the input, kOutputNotUsed for a slot.
constexpr bool slotNotUsed(int slot, int32_t number) noexcept {
    return slot == 0 ? number < 0 : number == kOutputNotUsed;
}

class NoteRelayEngine : private MillisecondClock::Driver, private PeriodProcessor {
public:
    // The map starts all 0 (no note produces output), the counter at 0, the queue
    // empty and earliest-first, the four slots closed with device number 0.
    explicit NoteRelayEngine(MidiSystem& midi);
    // Closes the slots (switching their notes off); queued events are discarded.
    ~NoteRelayEngine();
    NoteRelayEngine(const NoteRelayEngine&) = delete;
    NoteRelayEngine& operator=(const NoteRelayEngine&) = delete;

    // Whether the engine runs inside the MIDI system's periods (see above). Fixed at
    // construction by the MIDI system.
    bool runsInPeriods() const noexcept { return period_ != nullptr; }

    // Maps one packed incoming message (status bits 0-7, data 1 bits 8-15, data 2
    // bits 16-23) and sends or queues the result. A note-off goes the way its note-on
    // went (same note, channel, slot, delay and Vel%), even when another map was
    // loaded since; one with no note-on held is mapped through the current map. A
    // program change on the active map set's switch channel is consumed: program k
    // swaps in entry k's table (one atomic exchange; a program with no entry changes
    // nothing).
    // Runs on the MIDI input thread, one message at a time: one atomic load of the
    // map, one of the counter; no allocation (a queued message takes a prepared item,
    // see EventQueue); waits for nothing but the queue lock or a device lock; never
    // throws.
    void procMapMidiMessage(uint32_t message) noexcept;

    // Where control change, pitch bend, pressure and program change go: to where their
    // channel's notes go (the default), or unchanged to slot 1 as before they followed
    // the notes. Any thread; takes effect with the next message.
    void setChannelMessages(ChannelMessages rule) noexcept {
        channelMessages_.store(rule, std::memory_order_relaxed);
    }
    ChannelMessages channelMessages() const noexcept {
        return channelMessages_.load(std::memory_order_relaxed);
    }

    // Queues a copy of the event (status 0 is dropped). Any thread; queue lock.
    void AddItemToHeap(const ScheduledEvent& event) noexcept;

    // Sends and frees every queued event due at the counter (due <= counter), in
    // heap order, each through its slot (ports other than 1-4 send nothing). When a
    // device reports an error, the call ends and that event stays queued for the
    // next tick. Runs on the clock thread: queue lock then device locks, no
    // allocation, never throws.
    void PopItemFromHeap() noexcept;

    // One millisecond by hand: release what is due at the counter, then count one
    // up. Only while the clock thread is stopped (tests, `notemap play`); the clock
    // thread does the same by itself while it runs.
    void ClockTick() noexcept;

    // --- Devices and the clock (window thread) ---

    // Opens the input named by MidiInDeviceName (by MidiInDeviceId without a name),
    // closing one still open first. Adds to `events` when it cannot be opened.
    void OpenMidiIn(std::vector<DeviceEvent>& events);
    // What becomes of the notes and pedals the input holds as it closes.
    enum class HeldByInput {
        release,  // each gets its note-off or release the way it went (the slots play on)
        forget,   // the slots close too and switch off what they hold themselves
    };
    // Closes the input; returns only when no MidiInCallback runs and none will follow.
    // Then what it held is released (note-offs with velocity 0, each the way its note
    // went and with its delay; pedals up where they went down) or forgotten; returns
    // what was released.
    InputRelease CloseMidiIn(HeldByInput held = HeldByInput::release) noexcept;
    // One incoming short message, on the MIDI system's input thread: maps it.
    void MidiInCallback(uint32_t message) noexcept { procMapMidiMessage(message); }
    // The input device number the open input was opened with (-1 when none is open).
    int32_t openMidiInNumber() const { return openInputNumber_; }
    bool midiInOpen() const { return midiIn_ != nullptr; }

    // The input, then slots 1-4, each on its own: one that cannot be opened stays
    // closed (and is named in the result), the others open. A device with a
    // remembered name is looked up by that name (its number is updated to where it
    // stands now) and is never replaced by whatever holds its old number; without a
    // name the number is opened and its name remembered. Not used (kInputNotUsed,
    // kOutputNotUsed): stays closed, reported by nobody.
    std::vector<DeviceEvent> OpenDevs();
    // The input, then slots 1-4 (switching off held notes, restoring controllers).
    // Harmless when already closed.
    void CloseDevs() noexcept;

    // While the devices are open (between OpenDevs and CloseDevs): looks at the
    // device lists once. A device that has left them is marked missing (its slot
    // closes without sending, its held-note counts are cleared); a missing device
    // whose remembered name is listed again is reopened, and so is one that left and
    // came back between two looks (its connection went with it). Returns what changed.
    // Numbers follow their names through the lists. Window thread; about a second
    // apart is what it is made for.
    std::vector<DeviceEvent> pollDevices();
    // The input (slot 0) or an output slot (1-4) should be open but is not.
    bool deviceMissing(int slot) const;
    // Puts the input (slot 0) or output slot 1-4 on another device: `number` and `name`
    // as the device fields hold them (a name wins over the number). While the devices
    // are open only this one closes and opens again and the others play on: the input
    // first releases what it held, each the way it went; a slot first switches off its
    // held notes and puts its controllers back. While they are closed only the fields
    // change: the device opens with the next start. Returns what could not be opened.
    // Window thread.
    std::vector<DeviceEvent> changeDevice(int slot, int32_t number, const std::string& name);

    // OpenDevs, then the clock thread if it is not running: the clock runs with
    // whatever opened. Returns what OpenDevs reports.
    std::vector<DeviceEvent> procStartTimer();
    // Stops the clock thread (waiting for a release in progress), then CloseDevs.
    // Queued events wait for the next start, keeping their remaining distance.
    void procStopTimer() noexcept;
    bool ClockRunning() const noexcept { return clock_.running(); }

    // Loads the map file named by MapperFileName (its extension made ".map") over a
    // copy of the current map and publishes the copy whole. A missing file changes
    // nothing; a file that cannot be read throws maps::FileError("Cannot open file
    // ...") before anything changes. Window thread.
    void FillMapperArrays();
    std::string MapperFileName;  // window thread
    // What the last FillMapperArrays found in its file (no entries, values out of
    // range, no such file). Window thread.
    const maps::MapCheck& lastMapCheck() const { return lastMapCheck_; }

    // Publishes a copy of `map` as the runtime map (what a load does once the file
    // is read). Window thread.
    void publishMap(const maps::MapTable& map);

    // Reads every map of `list` over the map in use, makes it the active map set and
    // puts its entry list.program in use at once (the first entry with a map when that
    // one has none, see MapSet::startEntry): from then on program change k on its
    // switch channel puts entry k in use. A list whose switch channel is off, or that
    // names no file, leaves no set active and the map in use as it is. A load
    // (FillMapperArrays, publishMap) leaves the set inactive until it is chosen again.
    // Throws as MapSet::read does; nothing changes then. Window thread.
    void chooseMapSet(const MapSetList& list);
    // The active map set, or nullptr. Window thread.
    const MapSet* activeMapSet() const noexcept { return set_.load(std::memory_order_acquire); }
    // The entry of the active set whose map is in use (the first of entries that name
    // the same file), or -1 when no set is active. Window thread.
    int mapSetEntryInUse() const noexcept;

    // Device numbers the slots and the input open (-1: the virtual output; -2 an
    // output not used, -1 the input not used).
    int32_t MidiInDeviceId = 0;
    int32_t MidiOutDeviceId1 = 0;
    int32_t MidiOutDeviceId2 = 0;
    int32_t MidiOutDeviceId3 = 0;
    int32_t MidiOutDeviceId4 = 0;
    // The devices' names as the MIDI system lists them; empty: open by number.
    std::string MidiInDeviceName;
    std::string MidiOutDeviceName1;
    std::string MidiOutDeviceName2;
    std::string MidiOutDeviceName3;
    std::string MidiOutDeviceName4;
    // Slot 1-4's number and name (MidiOutDeviceId1 .. 4, MidiOutDeviceName1 .. 4), for
    // the loops over the slots.
    int32_t& MidiOutDeviceId(int slot);
    std::string& MidiOutDeviceName(int slot);

    // Output slot 1-4 (`MidiOutputPort1` .. `MidiOutputPort4`).
    TMidiOutputPort& MidiOutputPort(int slot) { return *slots_[slot - 1]; }
    // Sends through slot 1-4 at once; any other port sends nothing. Any thread.
    // `route` only tells the monitor how the message got here.
    // `tick`: the counter the caller read, for the monitor (kNow: read it then).
    bool sendToSlot(int port, uint8_t status, uint8_t data1, uint8_t data2,
                    Route route = Route::atOnce, uint64_t tick = TrafficTap::kNow) noexcept;

    // All Notes Off: discards the queued events (they would start notes again), then
    // every open slot switches off the notes it holds and sends sustain 0, All Notes
    // Off and All Sound Off on all 16 channels. The clock and the devices stay as
    // they are. Window thread (or whichever thread opens and closes the devices).
    void AllNotesOff() noexcept;

    // What the MIDI and clock threads count and monitor (activity, the monitor ring).
    TrafficTap& traffic() noexcept { return tap_; }
    // What went wrong on the real-time paths since the engine was made. Window thread.
    TroubleCounts troubleCounts() const;

    // The tick counter. Read from any thread.
    uint64_t tickCount() const noexcept { return clock_.count(); }
    // Sets the counter. Only while the clock is stopped (start-up, tests, a manual
    // clock that skips ticks in which nothing is due).
    void setTickCount(uint64_t ticks) noexcept { clock_.setCount(ticks); }

    // The map in use. Window thread (a switch on the MIDI thread may replace it by
    // one of the active set's tables, which live as long as the set is held).
    const maps::MapTable& runtimeMap() const noexcept {
        return *map_.load(std::memory_order_acquire);
    }
    // Frees the tables and sets that loads and set choices replaced. Call only while
    // nothing can be in procMapMidiMessage (e.g. with the input closed). Window thread.
    void reclaimRetiredMaps();
    // Tables and sets held but neither in use nor active.
    size_t retiredMapCount() const;

    EventQueue& queue() noexcept { return queue_; }
    MidiSystem& midi() noexcept { return midi_; }

private:
    void publishLocked(std::unique_ptr<maps::MapTable> next);  // holds loadLock_
    // What one incoming message maps to under the map in use, with due times `now` plus
    // the entry's delay; count 0 when it maps to nothing or switched the map set. Records
    // it in the monitor and remembers held notes' note-offs. The mapping thread (the
    // input's, or the period's).
    MappedMessages mapIncoming(uint32_t message, uint64_t now) noexcept;
    // Forgets every note and pedal the input holds, handing `emit` the note-off (velocity
    // 0) or the pedal release of each, due at `now` (plus the note's delay). The mapping
    // thread, or any once no input can map. Defined in engine_period.h.
    template <class Emit>
    InputRelease takeInputHeld(uint64_t now, Emit&& emit) noexcept;
    // Whether a held set is neither active nor holds the map in use. Holds loadLock_.
    bool retired(const MapSet& set) const noexcept;

    MidiSystem& midi_;

    // The runtime map. Published with a release store after it is complete; read
    // with one acquire load per incoming message, so one message sees one whole
    // table. Replaced tables stay alive in tables_ until reclaimRetiredMaps, since
    // the MIDI thread may still read one. The window thread stores it (a load); the
    // MIDI thread swaps in a table of set_ with a compare-exchange, so that a load
    // published meanwhile is never undone by a switch.
    std::atomic<const maps::MapTable*> map_{nullptr};
    // The active map set, or nullptr. Stored by the window thread before map_ when a
    // load makes it inactive: a message that loads the new map then sees no set.
    std::atomic<const MapSet*> set_{nullptr};
    mutable std::mutex loadLock_;  // guards tables_ and sets_; serialises loads
    std::vector<std::unique_ptr<const maps::MapTable>> tables_;  // loaded tables
    std::vector<std::unique_ptr<const MapSet>> sets_;            // the active set and retired ones

    maps::MapCheck lastMapCheck_;  // window thread
    // How each held note's note-off leaves, and where each held pedal's release must go.
    // Only the mapping touches them, and it runs on one thread at a time (the input's or
    // the period's, or the caller's while no input is open).
    NoteOffMemory noteOffs_;
    HeldPedals pedals_;
    // Where channel messages go (see ChannelMessages); any thread.
    std::atomic<ChannelMessages> channelMessages_{ChannelMessages::followNotes};

    EventQueue queue_;  // holds the queue lock

    // Declared before the slots, which count and monitor into it.
    TrafficTap tap_;

    // Declared before the slots: slots close into the devices it owns.
    OutputDeviceRegistry registry_;
    std::array<std::unique_ptr<TMidiOutputPort>, kSlotCount> slots_;

    // The input (window thread opens and closes it; its callback runs on the MIDI
    // system's thread).
    std::unique_ptr<MidiInputDevice> midiIn_;
    int32_t openInputNumber_ = -1;
    uint64_t closedInputExceptions_ = 0;  // callbackExceptions of inputs since closed
    uint64_t closedInputMalformed_ = 0;   // malformedMessages of inputs since closed

    // Opens slot 1-4 from the number and name it is set to, `outputs` being the list
    // now. Window thread.
    void openSlot(int slot, const std::vector<std::string>& outputs,
                  std::vector<DeviceEvent>& events);
    void openInputFrom(const std::vector<std::string>& inputs, std::vector<DeviceEvent>& events);
    // Between OpenDevs and CloseDevs; which of the input (0) and slots 1-4 should be
    // open. Window thread.
    bool devicesOpen_ = false;
    std::array<bool, kSlotCount + 1> wanted_{};

    // What the clock thread calls: release what is due at `counter`; the earliest
    // due time still queued.
    void releaseDue(uint64_t counter) noexcept override;
    bool earliestDue(uint64_t& due) noexcept override;

    // Ticks of one millisecond; 64 bits so due times never wrap. Declared last but
    // one: it stops its thread before the queue and the slots go.
    MillisecondClock clock_{*this};

    // --- Running in periods (engine_period.cpp) ---
    struct PeriodState;
    class PeriodRun;
    enum class PeriodCommandKind : uint8_t;
    // The period's state, null where the MIDI system hands messages over one at a time.
    // Declared last: made after everything it points into.
    std::unique_ptr<PeriodState> period_;
    void processPeriod(MidiPeriod& period) noexcept override;
    // Window thread: hands a command to the period thread; with `wait`, returns once a
    // period has carried it out (or no period ran for a second: the server is gone).
    void periodCommand(PeriodCommandKind kind, int slot = 0, uint8_t status = 0, uint8_t data1 = 0,
                       uint8_t data2 = 0, bool wait = true);
    // Window thread: the period writes slot 1-4 through the device the slot has open now
    // (none while it is closed); held-note counts start again when that changes.
    void periodAttach(int slot);
    // Window thread: the period switches off slot 1-4's held notes and puts its changed
    // controllers back, before the slot closes.
    void periodSilence(int slot);
};

}  // namespace engine
