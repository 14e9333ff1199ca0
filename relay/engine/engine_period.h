#pragma once
// The engine's state while it runs inside a MIDI system's periods (JACK): everything
// here but the command ring's producer side belongs to the period thread. Private to
// the engine (engine.cpp, engine_period.cpp).

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "relay/engine/engine.h"
#include "relay/engine/heap.h"
#include "relay/midi/spsc_ring.h"

namespace engine {

enum class NoteRelayEngine::PeriodCommandKind : uint8_t {
    send,         // a message through a slot, at the start of the next period
    allNotesOff,  // the queue dropped, every slot's notes off and the panic controllers
    attach,       // a slot writes through the device it has open now (or none)
    silence,      // a slot's held notes off and its changed controllers back
    inputOpen,    // messages from the input are mapped
    inputClosed,  // they are not; what the input held is released (data1 1) or forgotten
    clockRun,     // the frames count and the queue is released
    clockStop,    // they hold still
};

struct NoteRelayEngine::PeriodState {
    struct Command {
        PeriodCommandKind kind = PeriodCommandKind::send;
        uint8_t slot = 0;
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
        SharedOutputDevice* device = nullptr;  // attach: the registry's entry, or null
    };

    // Commands from the window thread: one producer (under postLock), the period
    // thread consumes.
    using CommandRing = SpscRing<Command, 512>;

    // What a slot keeps while it writes through a device.
    struct Slot {
        SharedOutputDevice* device = nullptr;  // the registry's entry; null: closed
        NoteCounts notes = {};
        ControllerValues controllers = {};
        // A device whose buffer is full refuses what a period writes (overload): a note
        // whose note-on it refused gets no note-off either, and a held note whose note-off
        // it refused gets it again at the start of each period until it goes.
        std::array<std::bitset<128>, 16> refusedOn{};
        std::array<std::bitset<128>, 16> offDue{};
        uint32_t offsDue = 0;  // notes set in offDue
    };

    explicit PeriodState(uint32_t rate);
    ~PeriodState();
    PeriodState(const PeriodState&) = delete;
    PeriodState& operator=(const PeriodState&) = delete;

    // Frames of `ms` milliseconds, rounded to the nearest frame.
    uint64_t framesOf(uint64_t ms) const noexcept { return (ms * rate + 500) / 1000; }
    // The counter at frame `offset` of the period under way.
    uint64_t tickAt(uint32_t offset) const noexcept {
        return tickBase + (framesRun + offset) * 1000 / rate;
    }

    const uint32_t rate;

    // Window thread's side.
    std::mutex postLock;   // one producer at a time; never taken by the period thread
    uint64_t posted = 0;   // commands posted (postLock)
    bool stalled = false;  // the last wait gave up and nothing was carried out since
    CommandRing commands;
    // Commands carried out, in order: the window thread waits on it.
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> dropped{0};  // delayed events the queue had no room for
    // What the last inputClosed released: notes in the low 32 bits, pedals above.
    std::atomic<uint64_t> inputReleased{0};

    // Period thread only, from here on.
    bool inputOpen = false;
    bool running = false;
    uint64_t frames = 0;     // frames run while the clock ran: the queue's time scale
    uint64_t framesRun = 0;  // of those, since the clock last started
    uint64_t tickBase = 0;   // the counter when it last started
    std::array<Slot, kSlotCount> slots{};
    // Delayed events, due in frames; ties leave in the order they came (the sequence).
    THeap<QueueItem> queue;
    QueueItemPool pool;
    uint64_t sequence = 0;
};

template <class Emit>
InputRelease NoteRelayEngine::takeInputHeld(uint64_t now, Emit&& emit) noexcept {
    InputRelease released;
    noteOffs_.takeAll([&](int, int, const NoteOffRoute& route) {
        const MappedMessages off = noteOffMessages(route, 0, now);
        if (off.count == 0) return;  // its note-on sent no note
        ++released.notes;
        emit(off);
    });
    pedals_.takeAll([&](int channel, int controller, uint64_t destinations) {
        ++released.pedals;
        emit(toDestinations(static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                            0, destinations, now));
    });
    return released;
}

}  // namespace engine
