#include "relay/engine/event_queue.h"

#include <new>
#include <utility>

namespace engine {

int32_t CompareDueTimes(const QueueItem* first, const QueueItem* second) {
    if (first->dueTime > second->dueTime) return 1;
    if (first->dueTime < second->dueTime) return -1;
    if (first->sequence > second->sequence) return 1;
    if (first->sequence < second->sequence) return -1;
    return 0;
}

QueueItemPool::~QueueItemPool() {
    while (QueueItem* item = take()) delete item;
}

void QueueItemPool::giveChain(QueueItem* first, uint32_t count) noexcept {
    if (first == nullptr) return;
    QueueItem* last = first;
    while (last->nextSpare != nullptr) last = last->nextSpare;
    last->nextSpare = first_;
    first_ = first;
    spare_ += count;
}

EventQueue::EventQueue(uint32_t preparedItems) {
    heap_.Compare = CompareDueTimes;
    heap_.SetSmallestFirst(true);
    reserve(preparedItems);
}

EventQueue::~EventQueue() {
    while (QueueItem* item = heap_.ExtractTop()) pool_.give(item);
}

void EventQueue::reserve(uint32_t items) {
    uint32_t have = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        have = pool_.spare() + heap_.count();
    }
    // The items are made outside the lock, so the MIDI thread is not kept waiting.
    QueueItem* chain = nullptr;
    uint32_t made = 0;
    try {
        for (; have + made < items; ++made) {
            auto* item = new QueueItem{};
            item->nextSpare = chain;
            chain = item;
        }
    } catch (...) {
        while (chain != nullptr) delete std::exchange(chain, chain->nextSpare);
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    heap_.Reserve(items);  // throws before the chain is handed over
    pool_.giveChain(chain, made);
}

bool EventQueue::add(const ScheduledEvent& event) noexcept {
    if (event.status == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    QueueItem* item = pool_.take();
    bool allocated = false;
    if (item == nullptr) {
        // Every item is in flight: make one, outside the lock. It joins the pool when
        // the clock releases it.
        lock.unlock();
        item = new (std::nothrow) QueueItem{};
        lock.lock();
        if (item == nullptr) {
            ++dropped_;
            return false;
        }
        allocated = true;
    }
    // Numbered under the lock, so the number is the order in which the heap gets them.
    *item = QueueItem{event.dueTime, event.status, event.data1,
                      event.data2,   event.port,   nextSequence_++};
    const uint32_t slots = heap_.Capacity();
    try {
        heap_.Add(item);
    } catch (...) {
        // Only the slot array's growth can fail here: the heap is unchanged.
        pool_.give(item);
        ++dropped_;
        return false;
    }
    if (allocated || heap_.Capacity() != slots) ++allocated_;
    return true;
}

uint32_t EventQueue::clear() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t discarded = 0;
    while (QueueItem* item = heap_.ExtractTop()) {
        pool_.give(item);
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

uint32_t EventQueue::spareItems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pool_.spare();
}

uint64_t EventQueue::droppedForLackOfMemory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

uint64_t EventQueue::allocatedWhileQueueing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocated_;
}

}  // namespace engine
