/*
 * Opens, feeds and closes the output slots. setActive ties a slot to a registry entry and opens
 * the device for its first user; send and allNotesOff load device_, take that entry's lock and
 * check device_ again before they write. close silences the slot, detaches it and releases the
 * device with its last user, while abandon detaches without sending. Note counts belong to the
 * slot, controller values to the shared device.
 */
#include "relay/engine/output_port.h"

#include <chrono>

#include "relay/midi/short_message.h"

namespace engine {

uint8_t controllerDefault(int controller) noexcept {
    switch (controller) {
        case 7:
            return 90;
        case 10:
            return 64;
        case 11:
            return 127;
        case 91:
            return 40;
        default:
            return 0;
    }
}

// Indexes both tables with data1 unchecked, so it must be 127 or less; sendLocked filters with
// slotCarries first.
void countSent(NoteCounts& notes, ControllerValues& controllers, uint8_t status, uint8_t data1,
               uint8_t data2) noexcept {
    const int channel = statusChannel(status);
    switch (statusKind(status)) {
        case 0x90:
            if (data2 > 0) {
                // Repeated note-ons add up: two without a note-off leave 2, and closing then sends
                // two note-offs.
                ++notes[channel][data1];
                break;
            }
            [[fallthrough]];  // a note-on with velocity 0 is a note-off
        case 0x80:
            // An unmatched note-off stops at 0. The count is unsigned, so going below would wrap
            // to 4294967295 and closing would send that many note-offs.
            if (notes[channel][data1] > 0) --notes[channel][data1];
            break;
        case 0xB0:
            controllers[channel][data1] = data2;
            break;
        default:
            break;
    }
}

void resetControllers(ControllerValues& controllers) noexcept {
    for (auto& channel : controllers) {
        for (int c = 0; c < 128; ++c) channel[c] = controllerDefault(c);
    }
}

// A name takes precedence over the number: slots with the same name share an entry even when their
// numbers differ. The key comes from the number as given, so -1 has an entry of its own.
SharedOutputDevice& OutputDeviceRegistry::entry(int number, const std::string& name) {
    std::unique_ptr<SharedOutputDevice>& e =
        devices_[name.empty() ? "#" + std::to_string(number) : "=" + name];
    if (!e) e = std::make_unique<SharedOutputDevice>(number, name);
    return *e;
}

TMidiOutputPort::~TMidiOutputPort() {
    close();
}

void TMidiOutputPort::setPortId(int device) {
    if (device == portId_) return;
    bool wasOpen = Active();
    if (wasOpen) close();
    portId_ = device;
    // The new number is already stored, so if opening throws, the slot stays closed and a later
    // setActive(true) tries the new device.
    if (wasOpen) setActive(true);
}

void TMidiOutputPort::setPortName(const std::string& name) {
    if (name == portName_) return;
    bool wasOpen = Active();
    if (wasOpen) close();
    portName_ = name;
    if (wasOpen) setActive(true);
}

std::string TMidiOutputPort::clientName() const {
    return slot_ > 0 ? "NoteRelay Out " + std::to_string(slot_) : std::string();
}

void TMidiOutputPort::setActive(bool active) {
    if (!active) {
        close();
        return;
    }
    std::lock_guard<std::mutex> registryLock(registry_.lock());
    // A relaxed load is enough: device_ is only written under the registry lock held here.
    if (device_.load(std::memory_order_relaxed) != nullptr) return;
    SharedOutputDevice& dev = registry_.entry(portId_, portName_);
    std::lock_guard<std::mutex> deviceLock(dev.lock);
    // Only the first slot opens the device. A later one joins it and leaves the controller values
    // as they are.
    if (dev.users == 0) {
        std::unique_ptr<MidiOutputDevice> opened;
        try {
            // The virtual output of a slot is named after the slot, as its devices' ends are.
            if (!portName_.empty() || (portId_ == -1 && slot_ > 0)) {
                opened = registry_.midi().openOutputNamed(portName_, clientName());
            } else {
                opened = registry_.midi().openOutput(portId_);
            }
        } catch (...) {
            opened.reset();  // a backend that throws is a device that cannot be opened
        }
        // Thrown before users and device_ change, so the slot stays closed and the entry is ready
        // for another try.
        if (!opened) throw EMidiOutputPort("Unable to open port");
        dev.device = std::move(opened);
        resetControllers(dev.controllers);
        dev.periodDevice.store(dev.device.get(), std::memory_order_release);
    }
    ++dev.users;
    for (auto& channel : noteCounts_) {
        for (uint32_t& n : channel) n = 0;
    }
    // Published last, with the counts cleared and the device open. A sender that sees the pointer
    // now still waits for the device lock.
    device_.store(&dev, std::memory_order_release);
}

void TMidiOutputPort::silence() {
    std::lock_guard<std::mutex> registryLock(registry_.lock());
    SharedOutputDevice* dev = device_.load(std::memory_order_relaxed);
    if (dev == nullptr) return;
    std::lock_guard<std::mutex> deviceLock(dev->lock);
    silenceLocked(*dev);
}

void TMidiOutputPort::close() {
    std::lock_guard<std::mutex> registryLock(registry_.lock());
    SharedOutputDevice* dev = device_.load(std::memory_order_relaxed);
    if (dev == nullptr) return;
    std::lock_guard<std::mutex> deviceLock(dev->lock);
    silenceLocked(*dev);
    // Cleared after the note-offs and under the device lock, so a sender waiting for that lock
    // finds null and drops its message instead of starting a note nobody would switch off.
    device_.store(nullptr, std::memory_order_release);
    if (--dev->users == 0) releaseDeviceLocked(*dev, true);
}

void TMidiOutputPort::releaseDeviceLocked(SharedOutputDevice& dev, bool reset) {
    // A period that began before the store may still write through it: let it end.
    dev.periodDevice.store(nullptr, std::memory_order_release);
    registry_.midi().waitPeriods(2, std::chrono::milliseconds(1000));
    // The arrow calls the device's own reset(); the dot on the next line empties the unique_ptr,
    // which destroys the device.
    if (reset) dev.device->reset();
    dev.device.reset();  // closes it
}

void TMidiOutputPort::silenceLocked(SharedOutputDevice& dev) {
    switchOffHeldNotesLocked(dev, Route::switchOff);
    // The values are kept per device, so this also puts back controllers changed through another
    // slot that shares it.
    restoreControllers(dev.controllers, [&](uint8_t status, uint8_t data1, uint8_t data2) {
        sendLocked(dev, status, data1, data2, Route::switchOff);
    });
}

// Writes to the device directly, not through sendLocked, because switchOffHeldNotes does the
// counting. If countSent also counted down, a count of 1 would reach 0 there, then wrap in the
// loop and keep it running.
void TMidiOutputPort::switchOffHeldNotesLocked(SharedOutputDevice& dev, Route route) noexcept {
    switchOffHeldNotes(noteCounts_, [&](uint8_t status, uint8_t data1, uint8_t data2) {
        const bool ok = dev.device->send(status, data1, data2);
        if (tap_ != nullptr) tap_->sent(slot_, route, TrafficTap::kNow, status, data1, data2, ok);
    });
}

void TMidiOutputPort::abandon() {
    std::lock_guard<std::mutex> registryLock(registry_.lock());
    SharedOutputDevice* dev = device_.load(std::memory_order_relaxed);
    if (dev == nullptr) return;
    std::lock_guard<std::mutex> deviceLock(dev->lock);
    // heldCount reads these counts on a closed slot too, so they must not keep notes that went
    // with the device.
    for (auto& channel : noteCounts_) {
        for (uint32_t& n : channel) n = 0;
    }
    device_.store(nullptr, std::memory_order_release);
    // Nothing to reset on a device that is gone; its controllers start from their
    // defaults when it is opened again.
    if (--dev->users == 0) releaseDeviceLocked(*dev, false);
}

bool TMidiOutputPort::connected() {
    SharedOutputDevice* dev = device_.load(std::memory_order_acquire);
    if (dev == nullptr) return true;
    std::lock_guard<std::mutex> lock(dev->lock);
    return dev->device == nullptr || dev->device->connected();
}

bool TMidiOutputPort::send(uint8_t status, uint8_t data1, uint8_t data2, Route route,
                           uint64_t tick) noexcept {
    SharedOutputDevice* dev = device_.load(std::memory_order_acquire);
    if (dev == nullptr) return true;
    std::lock_guard<std::mutex> lock(dev->lock);
    // The slot may have closed (or moved to another device) while we waited.
    if (device_.load(std::memory_order_relaxed) != dev) return true;
    return sendLocked(*dev, status, data1, data2, route, tick);
}

void TMidiOutputPort::allNotesOff() noexcept {
    SharedOutputDevice* dev = device_.load(std::memory_order_acquire);
    if (dev == nullptr) return;
    std::lock_guard<std::mutex> lock(dev->lock);
    if (device_.load(std::memory_order_relaxed) != dev) return;
    switchOffHeldNotesLocked(*dev, Route::panic);
    // Going through sendLocked records each accepted sustain 0 as the device's value. That is its
    // default, so a later close has no pedal to restore.
    sendPanicControllers([&](uint8_t status, uint8_t data1, uint8_t data2) {
        sendLocked(*dev, status, data1, data2, Route::panic);
    });
}

bool TMidiOutputPort::sendLocked(SharedOutputDevice& dev, uint8_t status, uint8_t data1,
                                 uint8_t data2, Route route, uint64_t tick) noexcept {
    if (!slotCarries(status, data1, data2)) return true;
    const bool ok = dev.device->send(status, data1, data2);
    if (tap_ != nullptr) tap_->sent(slot_, route, tick, status, data1, data2, ok);
    // A refused message leaves the counts and values alone: a note-on the device did not take
    // needs no note-off.
    if (!ok) return false;
    countSent(noteCounts_, dev.controllers, status, data1, data2);
    return true;
}

uint32_t TMidiOutputPort::heldCount(int channel, int note) const {
    SharedOutputDevice* dev = device_.load(std::memory_order_acquire);
    // No send changes the counts while the slot is closed, so they are read without a lock; an
    // open slot's counts can change on other threads.
    if (dev == nullptr) return noteCounts_[channel][note];
    std::lock_guard<std::mutex> lock(dev->lock);
    return noteCounts_[channel][note];
}

}  // namespace engine
