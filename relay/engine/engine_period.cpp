// The engine inside a MIDI system's periods (JACK): mapping, the queue of frames and
// the slots' sends on the period thread, and the window thread's commands to it.

#include "relay/engine/engine_period.h"

#include <chrono>
#include <thread>

namespace engine {

NoteRelayEngine::PeriodState::PeriodState(uint32_t frameRate) : rate(frameRate) {
    queue.Compare = CompareDueTimes;
    queue.SetSmallestFirst(true);
    queue.Reserve(EventQueue::kPreparedItems);
    for (uint32_t i = 0; i < EventQueue::kPreparedItems; ++i) pool.give(new QueueItem{});
}

NoteRelayEngine::PeriodState::~PeriodState() {
    while (QueueItem* item = queue.ExtractTop()) pool.give(item);
}

// The period thread's own steps over the state.
class NoteRelayEngine::PeriodRun {
public:
    PeriodRun(NoteRelayEngine::PeriodState& state, TrafficTap& tap) : st_(state), tap_(tap) {}

    // Writes through slot 1-4 at `offset` and shows it in the monitor, without counting.
    // True when written or dropped on purpose (no slot, closed, not for a slot).
    bool write(int slot, uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2,
               Route route) noexcept {
        if (!isSlot(slot)) return true;
        SharedOutputDevice* entry = st_.slots[static_cast<size_t>(slot - 1)].device;
        if (entry == nullptr) return true;
        MidiOutputDevice* device = entry->periodDevice.load(std::memory_order_acquire);
        if (device == nullptr || !slotCarries(status, data1, data2)) return true;
        const bool ok = device->writeInPeriod(offset, status, data1, data2);
        tap_.sent(slot, route, st_.tickAt(offset), status, data1, data2, ok);
        return ok;
    }

    // write, and what the device took is counted (held notes, controller values on
    // every slot that shares the device). What a full device refuses is dropped, never
    // written twice; a note's note-off follows what became of its note-on (see Slot).
    bool send(int slot, uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2,
              Route route) noexcept {
        NoteRelayEngine::PeriodState::Slot* s =
            isSlot(slot) ? &st_.slots[static_cast<size_t>(slot - 1)] : nullptr;
        const uint8_t kind = statusKind(status);
        const bool note = (kind == 0x80 || kind == 0x90) && data1 <= 0x7F;
        const bool noteOn = note && kind == 0x90 && data2 > 0;
        const int channel = statusChannel(status);
        if (s != nullptr && note && !noteOn && s->notes[channel][data1] == 0 &&
            s->refusedOn[channel][data1]) {
            s->refusedOn[channel].reset(data1);  // its note-on never left: nothing to end
            return true;
        }
        if (!write(slot, offset, status, data1, data2, route)) {
            if (s != nullptr && s->device != nullptr && note) {
                if (noteOn) {
                    s->refusedOn[channel].set(data1);
                } else if (s->notes[channel][data1] > 0 && !s->offDue[channel][data1]) {
                    s->offDue[channel].set(data1);
                    ++s->offsDue;
                }
            }
            return false;
        }
        if (s == nullptr || !slotCarries(status, data1, data2)) return true;
        if (s->device == nullptr) return true;
        if (noteOn) s->refusedOn[channel].reset(data1);
        countSent(s->notes, s->controllers, status, data1, data2);
        if (kind == 0xB0) {
            for (auto& other : st_.slots) {
                if (other.device == s->device)
                    other.controllers[statusChannel(status)][data1] = data2;
            }
        }
        return true;
    }

    // The note-offs a full device refused before, again at the start of the period; what
    // it refuses again waits for the next one.
    void retryRefusedOffs() noexcept {
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            NoteRelayEngine::PeriodState::Slot& s = st_.slots[static_cast<size_t>(slot - 1)];
            if (s.offsDue == 0) continue;
            for (int ch = 0; ch < 16 && s.offsDue > 0; ++ch) {
                for (int note = 0; note < 128 && s.offsDue > 0; ++note) {
                    if (!s.offDue[ch][note]) continue;
                    s.offDue[ch].reset(note);
                    --s.offsDue;
                    // Refused again: send() marks it due once more.
                    send(slot, 0, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note), 0,
                         Route::atOnce);
                }
            }
        }
    }

    void silence(int slot, Route route) noexcept {
        NoteRelayEngine::PeriodState::Slot& s = st_.slots[static_cast<size_t>(slot - 1)];
        if (s.device == nullptr) return;
        forgetRefused(s);
        switchOffHeldNotes(s.notes, [&](uint8_t status, uint8_t data1, uint8_t data2) {
            write(slot, 0, status, data1, data2, route);
        });
        restoreControllers(s.controllers, [&](uint8_t status, uint8_t data1, uint8_t data2) {
            send(slot, 0, status, data1, data2, route);
        });
    }

    void attach(int slot, SharedOutputDevice* device) noexcept {
        NoteRelayEngine::PeriodState::Slot& s = st_.slots[static_cast<size_t>(slot - 1)];
        if (s.device == device) return;
        s.device = device;
        forgetRefused(s);
        for (auto& channel : s.notes) {
            for (uint32_t& n : channel) n = 0;
        }
        // A device another slot has open keeps the controller values it has; a freshly
        // opened one starts from the defaults.
        resetControllers(s.controllers);
        for (const auto& other : st_.slots) {
            if (&other != &s && device != nullptr && other.device == device) {
                for (int ch = 0; ch < 16; ++ch) {
                    for (int c = 0; c < 128; ++c) s.controllers[ch][c] = other.controllers[ch][c];
                }
                break;
            }
        }
    }

    void allNotesOff() noexcept {
        while (QueueItem* item = st_.queue.ExtractTop()) st_.pool.give(item);
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            NoteRelayEngine::PeriodState::Slot& s = st_.slots[static_cast<size_t>(slot - 1)];
            if (s.device == nullptr) continue;
            forgetRefused(s);
            switchOffHeldNotes(s.notes, [&](uint8_t status, uint8_t data1, uint8_t data2) {
                write(slot, 0, status, data1, data2, Route::panic);
            });
            sendPanicControllers([&](uint8_t status, uint8_t data1, uint8_t data2) {
                send(slot, 0, status, data1, data2, Route::panic);
            });
        }
    }

    // Queues one delayed event, due at frame `due`; dropped (and counted) when the
    // prepared room is used up: this thread never allocates.
    void enqueue(const ScheduledEvent& event, uint64_t due) noexcept {
        QueueItem* item = st_.pool.take();
        if (item == nullptr || st_.queue.count() + 1 >= st_.queue.Capacity()) {
            if (item != nullptr) st_.pool.give(item);
            st_.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        *item = QueueItem{due, event.status, event.data1, event.data2, event.port, st_.sequence++};
        st_.queue.Add(item);  // within the reserved slots: no allocation, no throw
    }

    // Writes every queued event due at or before frame `last` at its own offset in this
    // period (one that fell due before the period, at its start).
    void releaseUpTo(uint64_t last) noexcept {
        for (QueueItem* head = st_.queue.Peek(); head != nullptr && head->dueTime <= last;
             head = st_.queue.Peek()) {
            const uint64_t at = head->dueTime > st_.frames ? head->dueTime - st_.frames : 0;
            send(head->port, static_cast<uint32_t>(at), static_cast<uint8_t>(head->status),
                 static_cast<uint8_t>(head->data1), static_cast<uint8_t>(head->data2),
                 Route::queued);
            st_.pool.give(st_.queue.ExtractTop());
        }
    }

private:
    // The held notes are switched off as a whole (or start again): nothing left to retry.
    static void forgetRefused(NoteRelayEngine::PeriodState::Slot& s) noexcept {
        for (auto& channel : s.refusedOn) channel.reset();
        for (auto& channel : s.offDue) channel.reset();
        s.offsDue = 0;
    }

    NoteRelayEngine::PeriodState& st_;
    TrafficTap& tap_;
};

void NoteRelayEngine::processPeriod(MidiPeriod& period) noexcept {
    PeriodState& st = *period_;
    PeriodRun run(st, tap_);
    const uint32_t frames = period.frames();

    // Note-offs a full device refused, first: their notes sound longest.
    run.retryRefusedOffs();

    // The window thread's commands, in the order given, at the start of the period.
    PeriodState::Command c;
    while (st.commands.pop(c)) {
        switch (c.kind) {
            case PeriodCommandKind::send:
                run.send(c.slot, 0, c.status, c.data1, c.data2, Route::atOnce);
                break;
            case PeriodCommandKind::allNotesOff:
                run.allNotesOff();
                break;
            case PeriodCommandKind::attach:
                run.attach(c.slot, c.device);
                break;
            case PeriodCommandKind::silence:
                run.silence(c.slot, Route::switchOff);
                break;
            case PeriodCommandKind::inputOpen:
                st.inputOpen = true;
                break;
            case PeriodCommandKind::inputClosed: {
                const bool release = st.inputOpen && c.data1 != 0;
                st.inputOpen = false;
                const uint64_t frame = st.frames;
                const uint64_t tick = st.tickAt(0);
                const InputRelease released =
                    takeInputHeld(tick, [&](const MappedMessages& mapped) {
                        if (!release) return;
                        for (int i = 0; i < mapped.count; ++i) {
                            const ScheduledEvent& e = mapped.events[i];
                            if (e.dueTime > tick) {
                                run.enqueue(e, frame + st.framesOf(e.dueTime - tick));
                            } else {
                                run.send(e.port, 0, e.status, e.data1, e.data2, Route::released);
                            }
                        }
                    });
                st.inputReleased.store(release ? static_cast<uint64_t>(released.pedals) << 32 |
                                                     static_cast<uint32_t>(released.notes)
                                               : 0,
                                       std::memory_order_relaxed);
                break;
            }
            case PeriodCommandKind::clockRun:
                if (!st.running) {
                    st.running = true;
                    st.tickBase = clock_.count();
                    st.framesRun = 0;
                }
                break;
            case PeriodCommandKind::clockStop:
                st.running = false;
                break;
        }
        st.done.fetch_add(1, std::memory_order_release);
    }

    uint32_t offset = 0;
    uint32_t message = 0;
    while (period.nextInput(offset, message)) {
        if (!st.inputOpen || !st.running) continue;
        const uint64_t frame = st.frames + offset;
        // Whatever falls due up to this message's frame goes first, at its own frame.
        run.releaseUpTo(frame);
        const uint64_t tick = st.tickAt(offset);
        const MappedMessages mapped = mapIncoming(message, tick);
        for (int i = 0; i < mapped.count; ++i) {
            const ScheduledEvent& e = mapped.events[i];
            if (e.dueTime > tick) {
                run.enqueue(e, frame + st.framesOf(e.dueTime - tick));
            } else {
                run.send(e.port, offset, e.status, e.data1, e.data2, Route::atOnce);
            }
        }
    }
    if (!st.running) return;
    run.releaseUpTo(st.frames + frames - 1);
    st.frames += frames;
    st.framesRun += frames;
    clock_.setPeriodCount(st.tickAt(0));
}

void NoteRelayEngine::periodCommand(PeriodCommandKind kind, int slot, uint8_t status, uint8_t data1,
                                    uint8_t data2, bool wait) {
    PeriodState& st = *period_;
    std::lock_guard<std::mutex> lock(st.postLock);
    PeriodState::Command command;
    command.kind = kind;
    command.slot = static_cast<uint8_t>(slot);
    command.status = status;
    command.data1 = data1;
    command.data2 = data2;
    if (kind == PeriodCommandKind::attach) command.device = MidiOutputPort(slot).openDevice();
    // A full ring (a thousand sends within one period) waits for the period to make
    // room, as long as periods run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!st.commands.push(command)) {
        if (std::chrono::steady_clock::now() >= giveUp) return;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const uint64_t number = ++st.posted;
    if (!wait) return;
    // Without periods (the server went away) nothing is carried out: one wait of a
    // second tells, and the waits after it give up at once until a period runs again.
    const uint64_t before = st.done.load(std::memory_order_acquire);
    if (st.stalled && before + 1 < number) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (st.done.load(std::memory_order_acquire) < number) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A period that was under way as the command came may have passed its
        // commands already: the next one carries it out.
        if (left.count() <= 0 || !midi_.waitPeriods(1, left)) {
            st.stalled = true;
            return;
        }
    }
    st.stalled = false;
}

void NoteRelayEngine::periodAttach(int slot) {
    if (period_) periodCommand(PeriodCommandKind::attach, slot);
}

void NoteRelayEngine::periodSilence(int slot) {
    if (period_ && MidiOutputPort(slot).Active()) periodCommand(PeriodCommandKind::silence, slot);
}

}  // namespace engine
