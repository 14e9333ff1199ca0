#include "relay/engine/output_port.h"

#include "relay/engine/short_message.h"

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

SharedOutputDevice& OutputDeviceRegistry::entry(int number, const std::string& name) {
    // Built piece by piece: GCC 12 at -O3 warns falsely on "#" + std::string.
    std::string key(1, name.empty() ? '#' : '=');
    key += name.empty() ? std::to_string(number) : name;
    std::unique_ptr<SharedOutputDevice>& e = devices_[key];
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
    if (device_.load(std::memory_order_relaxed) != nullptr) return;
    SharedOutputDevice& dev = registry_.entry(portId_, portName_);
    std::lock_guard<std::mutex> deviceLock(dev.lock);
    if (dev.users == 0) {
        std::unique_ptr<MidiOutputDevice> opened;
        try {
            opened = portName_.empty() ? registry_.midi().openOutput(portId_)
                                       : registry_.midi().openOutputNamed(portName_, clientName());
        } catch (...) {
            opened.reset();  // a backend that throws is a device that cannot be opened
        }
        if (!opened) throw EMidiOutputPort("Unable to open port");
        dev.device = std::move(opened);
        for (int ch = 0; ch < 16; ++ch) {
            for (int c = 0; c < 128; ++c) dev.controllers[ch][c] = controllerDefault(c);
        }
    }
    ++dev.users;
    for (auto& channel : noteCounts_) {
        for (uint32_t& n : channel) n = 0;
    }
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
    device_.store(nullptr, std::memory_order_release);
    if (--dev->users == 0) {
        dev->device->reset();
        dev->device.reset();  // closes it
    }
}

void TMidiOutputPort::silenceLocked(SharedOutputDevice& dev) {
    switchOffHeldNotesLocked(dev, Route::switchOff);
    // Sustain first, so no note hangs on the pedal while the others are restored.
    for (int ch = 0; ch < 16; ++ch) {
        if (dev.controllers[ch][kSustainController] != controllerDefault(kSustainController)) {
            sendLocked(dev, static_cast<uint8_t>(0xB0 | ch), kSustainController,
                       controllerDefault(kSustainController), Route::switchOff);
            dev.controllers[ch][kSustainController] = controllerDefault(kSustainController);
        }
    }
    for (int ch = 0; ch < 16; ++ch) {
        for (int c = 0; c < 128; ++c) {
            if (dev.controllers[ch][c] != controllerDefault(c)) {
                sendLocked(dev, static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(c),
                           controllerDefault(c), Route::switchOff);
                dev.controllers[ch][c] = controllerDefault(c);
            }
        }
    }
}

void TMidiOutputPort::switchOffHeldNotesLocked(SharedOutputDevice& dev, Route route) noexcept {
    // Counted down here rather than by the sends so that a failing device cannot
    // loop us.
    for (int ch = 0; ch < 16; ++ch) {
        for (int note = 0; note < 128; ++note) {
            for (uint32_t& n = noteCounts_[ch][note]; n > 0; --n) {
                const auto status = static_cast<uint8_t>(0x80 | ch);
                const bool ok = dev.device->send(status, static_cast<uint8_t>(note), 0);
                if (tap_ != nullptr)
                    tap_->sent(slot_, route, TrafficTap::kNow, status, static_cast<uint8_t>(note),
                               0, ok);
            }
        }
    }
}

void TMidiOutputPort::abandon() {
    std::lock_guard<std::mutex> registryLock(registry_.lock());
    SharedOutputDevice* dev = device_.load(std::memory_order_relaxed);
    if (dev == nullptr) return;
    std::lock_guard<std::mutex> deviceLock(dev->lock);
    for (auto& channel : noteCounts_) {
        for (uint32_t& n : channel) n = 0;
    }
    device_.store(nullptr, std::memory_order_release);
    // Nothing to reset on a device that is gone; its controllers start from their
    // defaults when it is opened again.
    if (--dev->users == 0) dev->device.reset();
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
    // Sustain off first, so nothing the controllers below end keeps ringing on the pedal.
    for (int ch = 0; ch < 16; ++ch) {
        const auto status = static_cast<uint8_t>(0xB0 | ch);
        sendLocked(*dev, status, kSustainController, 0, Route::panic);
        sendLocked(*dev, status, kAllNotesOffController, 0, Route::panic);
        sendLocked(*dev, status, kAllSoundOffController, 0, Route::panic);
    }
}

bool TMidiOutputPort::sendLocked(SharedOutputDevice& dev, uint8_t status, uint8_t data1,
                                 uint8_t data2, Route route, uint64_t tick) noexcept {
    // Channel messages only: system messages never go through a slot, and a byte
    // that is no valid status or data byte never reaches a device.
    if (status < 0x80 || status >= 0xF0 || data1 > 0x7F || data2 > 0x7F) return true;
    const bool ok = dev.device->send(status, data1, data2);
    if (tap_ != nullptr) tap_->sent(slot_, route, tick, status, data1, data2, ok);
    if (!ok) return false;
    const int channel = statusChannel(status);
    switch (statusKind(status)) {
        case 0x90:
            if (data2 > 0) {
                ++noteCounts_[channel][data1];
                break;
            }
            [[fallthrough]];  // a note-on with velocity 0 is a note-off
        case 0x80:
            if (noteCounts_[channel][data1] > 0) --noteCounts_[channel][data1];
            break;
        case 0xB0:
            dev.controllers[channel][data1] = data2;
            break;
        default:
            break;
    }
    return true;
}

uint32_t TMidiOutputPort::heldCount(int channel, int note) const {
    SharedOutputDevice* dev = device_.load(std::memory_order_acquire);
    if (dev == nullptr) return noteCounts_[channel][note];
    std::lock_guard<std::mutex> lock(dev->lock);
    return noteCounts_[channel][note];
}

}  // namespace engine
