#include "relay/engine/monitor.h"

#include <bit>

#include "relay/engine/clock.h"
#include "relay/midi/short_message.h"

namespace engine {

MonitorRing::MonitorRing(size_t capacity)
    : cells_(std::make_unique<Cell[]>(std::bit_ceil(capacity < 2 ? size_t{2} : capacity))),
      mask_(std::bit_ceil(capacity < 2 ? size_t{2} : capacity) - 1) {
    for (size_t i = 0; i <= mask_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

void MonitorRing::push(const MonitorRecord& record) noexcept {
    size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos & mask_];
        // Acquire: the reader's release of this cell (its sequence moved on a lap)
        // happens before we overwrite the record.
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(sequence - pos);
        if (diff == 0) {
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.record = record;
                // Release: the record is complete before the reader sees the cell.
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
            // Another writer took the cell: pos now holds the new tail; try again.
        } else if (diff < 0) {
            // The cell still holds a record from one lap ago: full.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            pos = tail_.load(std::memory_order_relaxed);
        }
    }
}

bool MonitorRing::pop(MonitorRecord& record) noexcept {
    Cell& cell = cells_[head_ & mask_];
    if (cell.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
    record = cell.record;
    cell.sequence.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
    return true;
}

uint64_t TrafficTap::tick(uint64_t given) const noexcept {
    if (given != kNow) return given;
    return clock_ != nullptr ? clock_->count() : 0;
}

void TrafficTap::received(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    received_.fetch_add(1, std::memory_order_relaxed);
    if (!monitoring()) return;
    ring_.push(MonitorRecord{this->tick(tick), status, data1, data2, 0, Route::in, false});
}

void TrafficTap::sent(int slot, Route route, uint64_t tick, uint8_t status, uint8_t data1,
                      uint8_t data2, bool accepted) noexcept {
    if (!isSlot(slot)) return;
    if (accepted) {
        sent_[static_cast<size_t>(slot - 1)].fetch_add(1, std::memory_order_relaxed);
    } else {
        refused_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!monitoring()) return;
    ring_.push(MonitorRecord{this->tick(tick), status, data1, data2, static_cast<uint8_t>(slot),
                             route, !accepted});
}

}  // namespace engine
