#include "relay/engine/event_queue.h"

#include <new>

namespace engine {

int32_t CompareDueTimes(const QueueItem* first, const QueueItem* second) {
    if (first->dueTime > second->dueTime) return 1;
    if (first->dueTime < second->dueTime) return -1;
    if (first->sequence > second->sequence) return 1;
    if (first->sequence < second->sequence) return -1;
    return 0;
}

EventQueue::EventQueue() {
    heap_.Compare = CompareDueTimes;
    heap_.SetSmallestFirst(true);
}

EventQueue::~EventQueue() {
    while (QueueItem* item = heap_.ExtractTop()) delete item;
}

bool EventQueue::add(const ScheduledEvent& event) noexcept {
    if (event.status == 0) return false;
    // The item is made before the lock is taken, to keep the lock short.
    QueueItem* item = new (std::nothrow)
        QueueItem{event.dueTime, event.status, event.data1, event.data2, event.port, 0};
    std::lock_guard<std::mutex> lock(mutex_);
    if (item == nullptr) {
        ++dropped_;
        return false;
    }
    // Numbered under the lock, so the number is the order in which the heap gets them.
    item->sequence = nextSequence_++;
    try {
        heap_.Add(item);
    } catch (...) {
        // Only the slot array's growth can fail here: the heap is unchanged.
        delete item;
        ++dropped_;
        return false;
    }
    return true;
}

uint32_t EventQueue::clear() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t discarded = 0;
    while (QueueItem* item = heap_.ExtractTop()) {
        delete item;
        ++discarded;
    }
    return discarded;
}

bool EventQueue::earliestDueTime(uint64_t& due) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const QueueItem* head = heap_.Peek();
    if (head == nullptr) return false;
    due = head->dueTime;
    return true;
}

uint32_t EventQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heap_.count();
}

uint32_t EventQueue::capacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heap_.Capacity();
}

uint64_t EventQueue::droppedForLackOfMemory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace engine
