#include "relay/engine/engine.h"

#include <algorithm>

#include "maps/map_file.h"
#include "relay/engine/engine_period.h"
#include "relay/engine/mapping.h"
#include "relay/midi/short_message.h"

namespace engine {

std::string DeviceEvent::text() const {
    std::string line = slot == 0 ? "Input: " : "Output " + std::to_string(slot) + ": ";
    line += name.empty() ? "device " + std::to_string(number) : '"' + name + '"';
    switch (kind) {
        case lost:
            if (released.notes > 0 || released.pedals > 0) {
                line += " is not available: ";
                const auto count = [](int n, const char* one, const char* many) {
                    return std::to_string(n) + " " + (n == 1 ? one : many);
                };
                if (released.notes > 0) line += count(released.notes, "held note", "held notes");
                if (released.notes > 0 && released.pedals > 0) line += " and ";
                if (released.pedals > 0) line += count(released.pedals, "pedal", "pedals");
                return line + " released";
            }
            return line + " is not available";
        case notAvailable:
            return line + " is not available";
        case cannotOpen:
            return line + " cannot be opened";
        case reconnected:
            return line + " is connected again";
    }
    return line;
}

std::string deviceEventsText(const std::vector<DeviceEvent>& events) {
    std::string text;
    for (const DeviceEvent& event : events) {
        if (!text.empty()) text += '\n';
        text += event.text();
    }
    return text;
}

NoteRelayEngine::NoteRelayEngine(MidiSystem& midi) : midi_(midi), registry_(midi) {
    tables_.push_back(std::make_unique<const maps::MapTable>());  // all 0
    map_.store(tables_.back().get(), std::memory_order_release);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        slots_[slot - 1] = std::make_unique<TMidiOutputPort>(registry_, slot, &tap_);
    }
    tap_.setClock(&clock_);
    if (const uint32_t rate = midi_.frameRate(); rate != 0) {
        clock_.followPeriods();
        period_ = std::make_unique<PeriodState>(rate);
        midi_.setPeriodProcessor(this);
    }
}

NoteRelayEngine::~NoteRelayEngine() {
    clock_.stop();
    if (period_) periodCommand(PeriodCommandKind::clockStop);
    CloseMidiIn(HeldByInput::forget);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        periodSilence(slot);
        MidiOutputPort(slot).setActive(false);
        periodAttach(slot);
    }
    // No period runs the engine once this returns.
    if (period_) midi_.setPeriodProcessor(nullptr);
}

void NoteRelayEngine::procMapMidiMessage(uint32_t message) noexcept {
    const uint64_t now = clock_.count();
    const MappedMessages mapped = mapIncoming(message, now);
    for (int i = 0; i < mapped.count; ++i) {
        const ScheduledEvent& e = mapped.events[i];
        if (e.dueTime > now) {
            AddItemToHeap(e);
        } else {
            sendToSlot(e.port, e.status, e.data1, e.data2, Route::atOnce, now);
        }
    }
}

MappedMessages NoteRelayEngine::mapIncoming(uint32_t message, uint64_t now) noexcept {
    const maps::MapTable& map = *map_.load(std::memory_order_acquire);
    const auto [status, note, velocity] = unpackShortMessage(message);
    tap_.received(now, status, note, velocity);
    const uint8_t kind = statusKind(status);
    const int channel = statusChannel(status);
    // A note-on with velocity 0 is a note-off.
    const bool noteOff = (kind == 0x80 || (kind == 0x90 && velocity == 0)) && note <= 0x7F;
    const bool noteOn = kind == 0x90 && velocity > 0 && note <= 0x7F;
    if (kind == 0xC0) {
        // Loaded after the map: a load deactivates the set before it publishes its
        // table, so a message that saw the new table sees no set here.
        const MapSet* set = set_.load(std::memory_order_acquire);
        if (set != nullptr && channel == set->switchChannelIndex()) {
            if (const maps::MapTable* next = set->entry(note)) {
                const maps::MapTable* expected = &map;
                map_.compare_exchange_strong(expected, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed);
            }
            // Consumed: the switch channel's program changes are the set's.
            return MappedMessages{};
        }
    }
    NoteOffRoute route;
    if (noteOff && noteOffs_.take(channel, note, route)) {
        return noteOffMessages(route, releaseVelocityOf(status, velocity), now);
    }
    const ChannelMessages rule = channelMessages_.load(std::memory_order_relaxed);
    const bool followNotes = rule == ChannelMessages::followNotes;
    // Pressure on a held key goes the way the key's note went.
    if (followNotes && kind == 0xA0 && note <= 0x7F && noteOffs_.peek(channel, note, route)) {
        return polyPressureMessages(route, velocity, now);
    }
    // A pedal's release reaches every destination that got it pressed (under either
    // rule: one switched meanwhile leaves no pedal down).
    if (const int pedal = kind == 0xB0 ? HeldPedals::pedalIndex(note) : -1; pedal >= 0) {
        uint64_t destinations = followNotes ? channelDestinations(map, channel) : 0;
        if (destinations == 0) destinations = slot1Destination(channel);
        if (HeldPedals::down(velocity)) {
            pedals_.pressed(channel, pedal, destinations);
        } else {
            destinations |= pedals_.released(channel, pedal);
        }
        return toDestinations(status, note, velocity, destinations, now);
    }
    MappedMessages mapped = mapMidiMessage(map, message, now, rule);
    if (!noteOn) return mapped;
    const NoteOffRoute next = noteOffRoute(map, channel, note);
    // The key struck again while its earlier note, started under another map, still
    // sounds elsewhere: that note goes off on its own route first, so that no route is
    // left holding a note whose note-off will go elsewhere. On the same route the new
    // note-on strikes the note again, as a keyboard's would.
    if (noteOffs_.peek(channel, note, route) && !sameTarget(route, next)) {
        const MappedMessages off = noteOffMessages(route, 0, now);
        if (off.count == 1 && mapped.count < kMaxMappedMessages) {
            for (int i = mapped.count; i > 0; --i) mapped.events[i] = mapped.events[i - 1];
            mapped.events[0] = off.events[0];
            ++mapped.count;
            mapped.delayed = mapped.delayed || off.delayed;
        }
    }
    noteOffs_.remember(channel, note, next);
    return mapped;
}

void NoteRelayEngine::AddItemToHeap(const ScheduledEvent& event) noexcept {
    // The clock thread sleeps until the earliest due event: tell it about this one.
    if (queue_.add(event) && clock_.running()) clock_.wake();
}

void NoteRelayEngine::PopItemFromHeap() noexcept {
    releaseDue(clock_.count());
}

bool NoteRelayEngine::earliestDue(uint64_t& due) noexcept {
    return queue_.earliestDueTime(due);
}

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

int32_t& NoteRelayEngine::MidiOutDeviceId(int slot) {
    int32_t* const ids[kSlotCount] = {&MidiOutDeviceId1, &MidiOutDeviceId2, &MidiOutDeviceId3,
                                      &MidiOutDeviceId4};
    return *ids[slot - 1];
}

std::string& NoteRelayEngine::MidiOutDeviceName(int slot) {
    std::string* const names[kSlotCount] = {&MidiOutDeviceName1, &MidiOutDeviceName2,
                                            &MidiOutDeviceName3, &MidiOutDeviceName4};
    return *names[slot - 1];
}

void NoteRelayEngine::OpenMidiIn(std::vector<DeviceEvent>& events) {
    openInputFrom(midi_.inputNames(), events);
}

void NoteRelayEngine::openInputFrom(const std::vector<std::string>& inputs,
                                    std::vector<DeviceEvent>& events) {
    if (midiIn_) CloseMidiIn();  // a start that failed on an output left it open
    if (slotNotUsed(0, MidiInDeviceId)) return;
    // A remembered name wins over the number, wherever the device now stands.
    const int index =
        MidiInDeviceName.empty() ? MidiInDeviceId : deviceIndex(inputs, MidiInDeviceName);
    if (index < 0 || index >= static_cast<int>(inputs.size())) {
        events.push_back({0, DeviceEvent::notAvailable, MidiInDeviceName, MidiInDeviceId});
        return;
    }
    MidiInDeviceId = index;
    MidiInDeviceName = inputs[static_cast<size_t>(index)];
    // In periods the engine hears of the input before it is connected, so that nothing
    // carried in the first period of the connection is dropped.
    if (period_) periodCommand(PeriodCommandKind::inputOpen);
    try {
        midiIn_ = midi_.openInputNamed(MidiInDeviceName, "NoteRelay In",
                                       [this](uint32_t message) { MidiInCallback(message); });
    } catch (...) {
        midiIn_.reset();
    }
    if (!midiIn_) {
        if (period_) periodCommand(PeriodCommandKind::inputClosed);
        events.push_back({0, DeviceEvent::cannotOpen, MidiInDeviceName, MidiInDeviceId});
        return;
    }
    openInputNumber_ = index;
}

InputRelease NoteRelayEngine::CloseMidiIn(HeldByInput held) noexcept {
    InputRelease released;
    const bool release = held == HeldByInput::release && midiIn_ != nullptr;
    if (midiIn_ && period_) {
        // The period releases what the input held: it owns the queue of frames.
        period_->inputReleased.store(0, std::memory_order_relaxed);
        try {
            periodCommand(PeriodCommandKind::inputClosed, 0, 0, release ? 1 : 0);
            const uint64_t counts = period_->inputReleased.load(std::memory_order_relaxed);
            released.notes = static_cast<int>(counts & 0xFFFFFFFF);
            released.pedals = static_cast<int>(counts >> 32);
        } catch (...) {
            // Only the window side's lock could throw; the device's close below still
            // takes the input out of the period's view.
        }
    }
    if (midiIn_) {
        closedInputExceptions_ += midiIn_->callbackExceptions();
        closedInputMalformed_ += midiIn_->malformedMessages();
    }
    // The device's destructor returns once its callback has fallen silent.
    const bool wasOpen = midiIn_ != nullptr;
    midiIn_.reset();
    openInputNumber_ = -1;
    if (period_ || !wasOpen) return released;
    // No callback maps any more: this thread may take what the input held.
    const uint64_t now = clock_.count();
    return takeInputHeld(now, [&](const MappedMessages& mapped) {
        if (!release) return;
        for (int i = 0; i < mapped.count; ++i) {
            const ScheduledEvent& e = mapped.events[i];
            if (e.dueTime > now) {
                AddItemToHeap(e);
            } else {
                sendToSlot(e.port, e.status, e.data1, e.data2, Route::released, now);
            }
        }
    });
}

void NoteRelayEngine::openSlot(int slot, const std::vector<std::string>& outputs,
                               std::vector<DeviceEvent>& events) {
    // The period switches off what the slot holds before anything below may close it,
    // and writes through whatever it has open afterwards.
    periodSilence(slot);
    struct Attach {
        NoteRelayEngine& engine;
        int slot;
        ~Attach() { engine.periodAttach(slot); }
    } attach{*this, slot};
    TMidiOutputPort& port = MidiOutputPort(slot);
    int32_t& number = MidiOutDeviceId(slot);
    std::string& name = MidiOutDeviceName(slot);
    if (slotNotUsed(slot, number)) {
        port.setActive(false);
        return;
    }
    if (number == kVirtualOutput) {
        port.setPortName(std::string());
        port.setPortId(kVirtualOutput);
    } else {
        const int index = name.empty() ? number : deviceIndex(outputs, name);
        if (index < 0 || index >= static_cast<int>(outputs.size())) {
            // Never whatever now holds the old number: the slot stays closed.
            port.setActive(false);
            events.push_back({slot, DeviceEvent::notAvailable, name, number});
            return;
        }
        number = index;
        name = outputs[static_cast<size_t>(index)];
        port.setPortName(name);
        port.setPortId(number);
    }
    try {
        port.setActive(true);
    } catch (...) {
        events.push_back({slot, DeviceEvent::cannotOpen,
                          number == kVirtualOutput ? midi_.defaultOutputName() : name, number});
    }
}

std::vector<DeviceEvent> NoteRelayEngine::OpenDevs() {
    std::vector<DeviceEvent> events;
    const std::vector<std::string> inputs = midi_.inputNames();
    const std::vector<std::string> outputs = midi_.outputNames();
    // In periods the input is connected last, so that the first message finds the
    // slots open (a connection carries from the next period on, before the engine has
    // heard of a slot opened later). The input's note still comes first.
    if (!period_) openInputFrom(inputs, events);
    wanted_[0] = !slotNotUsed(0, MidiInDeviceId);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        openSlot(slot, outputs, events);
        wanted_[static_cast<size_t>(slot)] = !slotNotUsed(slot, MidiOutDeviceId(slot));
    }
    if (period_) {
        std::vector<DeviceEvent> input;
        openInputFrom(inputs, input);
        events.insert(events.begin(), input.begin(), input.end());
    }
    devicesOpen_ = true;
    return events;
}

void NoteRelayEngine::CloseDevs() noexcept {
    devicesOpen_ = false;
    wanted_ = {};
    // Every slot's held notes go off before anything closes: a close may wait on a
    // busy MIDI system (a JACK server busy with clients that die around it takes
    // seconds), and the note-offs must not wait behind it. Whatever the input still
    // plays meanwhile is switched off as its slot closes.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        try {
            periodSilence(slot);
            MidiOutputPort(slot).silence();
        } catch (...) {
            // Only the locks could throw; the close below tries again.
        }
    }
    CloseMidiIn(HeldByInput::forget);
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        try {
            periodSilence(slot);  // what the input played since
            MidiOutputPort(slot).setActive(false);
            periodAttach(slot);
        } catch (...) {
            // Closing never raises for a device that opened; nothing to report.
        }
    }
    // Nothing maps a message now: the tables and sets that were replaced can go.
    reclaimRetiredMaps();
}

bool NoteRelayEngine::deviceMissing(int slot) const {
    if (!devicesOpen_ || !wanted_[static_cast<size_t>(slot)]) return false;
    return slot == 0 ? midiIn_ == nullptr : !slots_[static_cast<size_t>(slot - 1)]->Active();
}

std::vector<DeviceEvent> NoteRelayEngine::changeDevice(int slot, int32_t number,
                                                       const std::string& name) {
    std::vector<DeviceEvent> events;
    if (slot == 0) {
        if (devicesOpen_) CloseMidiIn(HeldByInput::release);
        MidiInDeviceId = number;
        MidiInDeviceName = name;
        if (!devicesOpen_) return events;
        wanted_[0] = !slotNotUsed(0, number);
        openInputFrom(midi_.inputNames(), events);
        return events;
    }
    if (!isSlot(slot)) return events;
    if (devicesOpen_) {
        periodSilence(slot);
        MidiOutputPort(slot).setActive(false);  // switches off what it holds first
        periodAttach(slot);
    }
    MidiOutDeviceId(slot) = number;
    MidiOutDeviceName(slot) = name;
    if (!devicesOpen_) return events;
    wanted_[static_cast<size_t>(slot)] = !slotNotUsed(slot, number);
    openSlot(slot, midi_.outputNames(), events);
    return events;
}

std::vector<DeviceEvent> NoteRelayEngine::pollDevices() {
    std::vector<DeviceEvent> events;
    if (!devicesOpen_) return events;
    const std::vector<std::string> inputs = midi_.inputNames();
    const std::vector<std::string> outputs = midi_.outputNames();

    // The input: only one with a name can be recognised when it comes back.
    if (wanted_[0] && !MidiInDeviceName.empty()) {
        const int index = deviceIndex(inputs, MidiInDeviceName);
        if (midiIn_ && index < 0) {
            const InputRelease released = CloseMidiIn();
            events.push_back({0, DeviceEvent::lost, MidiInDeviceName, MidiInDeviceId, released});
        } else if (index >= 0) {
            MidiInDeviceId = index;
            // Gone and back between two looks: listed both times, but our connection
            // went with the device that left.
            if (midiIn_ && !midiIn_->connected()) CloseMidiIn();
            if (!midiIn_) {
                std::vector<DeviceEvent> failed;
                openInputFrom(inputs, failed);
                if (midiIn_)
                    events.push_back({0, DeviceEvent::reconnected, MidiInDeviceName, index});
            } else {
                openInputNumber_ = index;
            }
        }
    }

    // Gone devices first, so that a slot sharing one with another is closed by both
    // before anything reopens.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const std::string& name = MidiOutDeviceName(slot);
        TMidiOutputPort& port = MidiOutputPort(slot);
        if (!wanted_[static_cast<size_t>(slot)] || name.empty() || MidiOutDeviceId(slot) < 0) {
            continue;
        }
        const int index = deviceIndex(outputs, name);
        if (index >= 0) {
            MidiOutDeviceId(slot) = index;
            // Gone and back between two looks: reopened below.
            if (!port.connected()) {
                port.abandon();
                periodAttach(slot);
            }
        } else if (port.Active()) {
            port.abandon();
            periodAttach(slot);
            events.push_back({slot, DeviceEvent::lost, name, MidiOutDeviceId(slot)});
        }
    }
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const std::string& name = MidiOutDeviceName(slot);
        TMidiOutputPort& port = MidiOutputPort(slot);
        if (!wanted_[static_cast<size_t>(slot)] || name.empty() || MidiOutDeviceId(slot) < 0 ||
            port.Active() || deviceIndex(outputs, name) < 0) {
            continue;
        }
        std::vector<DeviceEvent> failed;
        openSlot(slot, outputs, failed);
        if (port.Active())
            events.push_back({slot, DeviceEvent::reconnected, name, MidiOutDeviceId(slot)});
    }
    return events;
}

std::vector<DeviceEvent> NoteRelayEngine::procStartTimer() {
    // In periods the frames count from before the input opens: a message that arrives
    // with the first period of its connection is mapped, not dropped.
    if (period_) periodCommand(PeriodCommandKind::clockRun);
    std::vector<DeviceEvent> events = OpenDevs();
    if (!clock_.running()) clock_.start();
    return events;
}

void NoteRelayEngine::procStopTimer() noexcept {
    clock_.stop();
    if (period_) {
        try {
            // Returns once no period releases or counts any more.
            periodCommand(PeriodCommandKind::clockStop);
        } catch (...) {
            // Only the window side's lock could throw.
        }
    }
    CloseDevs();
}

bool NoteRelayEngine::sendToSlot(int port, uint8_t status, uint8_t data1, uint8_t data2,
                                 Route route, uint64_t tick) noexcept {
    if (!isSlot(port)) return true;  // selects no slot: nothing to send
    if (period_) {
        // The window thread's sends leave at the start of the next period, counted there.
        try {
            periodCommand(PeriodCommandKind::send, port, status, data1, data2, false);
        } catch (...) {
            return false;
        }
        return true;
    }
    return slots_[port - 1]->send(status, data1, data2, route, tick);
}

void NoteRelayEngine::AllNotesOff() noexcept {
    // The queue first: a queued note-on released after the switch-off would hang.
    queue_.clear();
    if (period_) {
        // The period holds the notes and sends; the slots' own counts stay empty there.
        try {
            periodCommand(PeriodCommandKind::allNotesOff);
        } catch (...) {
            // Only the window side's lock could throw.
        }
        return;
    }
    for (auto& slot : slots_) slot->allNotesOff();
}

TroubleCounts NoteRelayEngine::troubleCounts() const {
    TroubleCounts counts;
    counts.droppedForLackOfMemory =
        queue_.droppedForLackOfMemory() +
        (period_ ? period_->dropped.load(std::memory_order_relaxed) : 0);
    counts.sendsRefused = tap_.refusedCount();
    counts.callbackExceptions =
        closedInputExceptions_ + (midiIn_ ? midiIn_->callbackExceptions() : 0);
    counts.queuedWithAllocator = queue_.allocatedWhileQueueing();
    counts.malformedDropped = closedInputMalformed_ + (midiIn_ ? midiIn_->malformedMessages() : 0);
    return counts;
}

void NoteRelayEngine::FillMapperArrays() {
    std::lock_guard<std::mutex> lock(loadLock_);
    const maps::MapTable* current = map_.load(std::memory_order_acquire);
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
    // A single map leaves the set inactive; before the map is stored, so that a
    // message that sees the new map also sees no set.
    set_.store(nullptr, std::memory_order_release);
    const maps::MapTable* current = map_.load(std::memory_order_acquire);
    // Nothing new: keep the table the MIDI thread reads, and keep no second copy.
    // (A table of the set stays in use, held with the retired set.)
    if (*next == *current) return;
    const maps::MapTable* published = next.get();
    tables_.push_back(std::move(next));
    // Release: the table's contents are visible to whoever loads this pointer.
    map_.store(published, std::memory_order_release);
}

void NoteRelayEngine::chooseMapSet(const MapSetList& list) {
    std::lock_guard<std::mutex> lock(loadLock_);
    // Read in full before anything changes: a file that cannot be read throws here.
    std::unique_ptr<const MapSet> set = MapSet::read(list, *map_.load(std::memory_order_acquire));
    const int start = set->startEntry();  // -1 when the list names no file
    if (set->switchChannelIndex() < 0 || start < 0) {
        set_.store(nullptr, std::memory_order_release);
        return;
    }
    const MapSet* published = set.get();
    const maps::MapTable* first = published->entry(start);
    sets_.push_back(std::move(set));
    // Release: the set's tables are visible to whoever loads this pointer. The set
    // before its map: a message that sees the entry in use also sees its set.
    set_.store(published, std::memory_order_release);
    // A switch already under way may have read the set before and still swap in one
    // of its tables; then that table is replaced too. A switch that read this set has
    // chosen one of its entries after the choice, and that entry stays.
    const maps::MapTable* current = map_.load(std::memory_order_acquire);
    while (published->entryOf(current) < 0 &&
           !map_.compare_exchange_weak(current, first, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    }
}

int NoteRelayEngine::mapSetEntryInUse() const noexcept {
    const MapSet* set = set_.load(std::memory_order_acquire);
    return set ? set->entryOf(map_.load(std::memory_order_acquire)) : -1;
}

bool NoteRelayEngine::retired(const MapSet& set) const noexcept {
    return &set != set_.load(std::memory_order_acquire) &&
           set.entryOf(map_.load(std::memory_order_acquire)) < 0;
}

void NoteRelayEngine::reclaimRetiredMaps() {
    std::lock_guard<std::mutex> lock(loadLock_);
    const maps::MapTable* inUse = map_.load(std::memory_order_acquire);
    std::erase_if(tables_, [inUse](const auto& table) { return table.get() != inUse; });
    std::erase_if(sets_, [this](const auto& set) { return retired(*set); });
}

size_t NoteRelayEngine::retiredMapCount() const {
    std::lock_guard<std::mutex> lock(loadLock_);
    const maps::MapTable* inUse = map_.load(std::memory_order_acquire);
    return static_cast<size_t>(
        std::count_if(tables_.begin(), tables_.end(),
                      [inUse](const auto& table) { return table.get() != inUse; }) +
        std::count_if(sets_.begin(), sets_.end(),
                      [this](const auto& set) { return retired(*set); }));
}

}  // namespace engine
