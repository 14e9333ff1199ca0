#include "relay/engine/engine.h"

#include "maps/map_file.h"
#include "relay/engine/mapping.h"

namespace engine {

NoteRelayEngine::NoteRelayEngine(MidiSystem& midi) : midi_(midi), registry_(midi) {
    tables_.push_back(std::make_unique<const maps::MapTable>());  // all 0
    map_.store(tables_.back().get(), std::memory_order_release);
    for (int slot = 1; slot <= 4; ++slot) {
        slots_[slot - 1] = std::make_unique<TMidiOutputPort>(registry_, slot, &tap_);
    }
    tap_.setClock(&clock_);
}

NoteRelayEngine::~NoteRelayEngine() {
    clock_.stop();
    CloseMidiIn();
    for (auto& slot : slots_) slot->setActive(false);
}

void NoteRelayEngine::procMapMidiMessage(uint32_t message) noexcept {
    const maps::MapTable& map = *map_.load(std::memory_order_acquire);
    const uint64_t now = clock_.count();
    tap_.received(now, static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                  static_cast<uint8_t>(message >> 16));
    const MappedMessages mapped = mapMidiMessage(map, message, now);
    for (int i = 0; i < mapped.count; ++i) {
        const ScheduledEvent& e = mapped.events[i];
        if (mapped.delayed) {
            AddItemToHeap(e);
        } else {
            sendToSlot(e.port, e.status, e.data1, e.data2, Route::atOnce, now);
        }
    }
}

void NoteRelayEngine::AddItemToHeap(const ScheduledEvent& event) noexcept {
    // The clock thread sleeps until the earliest due event: tell it about this one.
    if (queue_.add(event) && clock_.running()) clock_.wake();
}

void NoteRelayEngine::PopItemFromHeap() noexcept { releaseDue(clock_.count()); }

bool NoteRelayEngine::earliestDue(uint64_t& due) noexcept { return queue_.earliestDueTime(due); }

void NoteRelayEngine::releaseDue(uint64_t now) noexcept {
    queue_.releaseDue(now, [this, now](const QueueItem& item) noexcept {
        return sendToSlot(item.port, static_cast<uint8_t>(item.status),
                          static_cast<uint8_t>(item.data1), static_cast<uint8_t>(item.data2),
                          Route::queued, now);
    });
}

void NoteRelayEngine::ClockTick() noexcept {
    PopItemFromHeap();
    clock_.advance();
}

void NoteRelayEngine::OpenMidiIn() {
    if (midiIn_) CloseMidiIn();  // a start that failed on an output left it open
    openInputNumber_ = MidiInDeviceId;
    try {
        midiIn_ = midi_.openInput(MidiInDeviceId,
                                  [this](uint32_t message) { MidiInCallback(message); });
    } catch (...) {
        midiIn_.reset();  // an input that cannot be opened is passed over in silence
    }
    if (!midiIn_) openInputNumber_ = -1;
}

void NoteRelayEngine::CloseMidiIn() noexcept {
    if (midiIn_) closedInputExceptions_ += midiIn_->callbackExceptions();
    // The device's destructor returns once its callback has fallen silent.
    midiIn_.reset();
    openInputNumber_ = -1;
}

void NoteRelayEngine::OpenDevs() {
    OpenMidiIn();
    const int32_t ids[4] = {MidiOutDeviceId1, MidiOutDeviceId2, MidiOutDeviceId3,
                            MidiOutDeviceId4};
    for (int slot = 1; slot <= 4; ++slot) {
        TMidiOutputPort& port = MidiOutputPort(slot);
        port.setPortId(ids[slot - 1]);
        port.setActive(true);
    }
}

void NoteRelayEngine::CloseDevs() noexcept {
    CloseMidiIn();
    for (int slot = 1; slot <= 4; ++slot) {
        try {
            MidiOutputPort(slot).setActive(false);
        } catch (...) {
            // Closing never raises for a device that opened; nothing to report.
        }
    }
    // Nothing maps a message now: the tables that loads replaced can go.
    reclaimRetiredMaps();
}

void NoteRelayEngine::procStartTimer() {
    OpenDevs();
    if (!clock_.running()) clock_.start();
}

void NoteRelayEngine::procStopTimer() noexcept {
    clock_.stop();
    CloseDevs();
}

bool NoteRelayEngine::sendToSlot(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                 Route route, uint64_t tick) noexcept {
    if (port < 1 || port > 4) return true;  // selects no slot: nothing to send
    return slots_[port - 1]->send(status, data1, data2, route, tick);
}

void NoteRelayEngine::AllNotesOff() noexcept {
    // The queue first: a queued note-on released after the switch-off would hang.
    queue_.clear();
    for (auto& slot : slots_) slot->allNotesOff();
}

TroubleCounts NoteRelayEngine::troubleCounts() const {
    TroubleCounts counts;
    counts.droppedForLackOfMemory = queue_.droppedForLackOfMemory();
    counts.sendsRefused = tap_.refusedCount();
    counts.callbackExceptions =
        closedInputExceptions_ + (midiIn_ ? midiIn_->callbackExceptions() : 0);
    counts.queuedWithAllocator = queue_.allocatedWhileQueueing();
    return counts;
}

void NoteRelayEngine::FillMapperArrays() {
    std::lock_guard<std::mutex> lock(loadLock_);
    const maps::MapTable* current = map_.load(std::memory_order_relaxed);
    // Missing keys keep the current values, so the load starts from a copy.
    auto next = std::make_unique<maps::MapTable>(*current);
    // Throws before anything is published.
    maps::MapCheck check = maps::readMapFileChecked(MapperFileName, *next);
    publishLocked(std::move(next));
    lastMapCheck_ = std::move(check);
}

void NoteRelayEngine::publishMap(const maps::MapTable& map) {
    std::lock_guard<std::mutex> lock(loadLock_);
    publishLocked(std::make_unique<maps::MapTable>(map));
}

void NoteRelayEngine::publishLocked(std::unique_ptr<maps::MapTable> next) {
    // Nothing new: keep the table the MIDI thread reads, and keep no second copy.
    if (*next == *map_.load(std::memory_order_relaxed)) return;
    const maps::MapTable* published = next.get();
    tables_.push_back(std::move(next));
    // Release: the table's contents are visible to whoever loads this pointer.
    map_.store(published, std::memory_order_release);
}

void NoteRelayEngine::reclaimRetiredMaps() {
    std::lock_guard<std::mutex> lock(loadLock_);
    tables_.erase(tables_.begin(), tables_.end() - 1);
}

size_t NoteRelayEngine::retiredMapCount() const {
    std::lock_guard<std::mutex> lock(loadLock_);
    return tables_.size() - 1;
}

}  // namespace engine
