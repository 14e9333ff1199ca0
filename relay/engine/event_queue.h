#pragma once
// The delayed-event queue: messages stamped with a due time on the tick counter,
// released earliest first. Among equal due times they leave in the order they were
// queued, so a note-off never overtakes its note-on and a note struck again in the
// millisecond of its release is not cut off.
//
// Queueing does not call the allocator: items come from a pool made at start (and
// grown by reserve), and go back to it as the clock releases them. Only when more
// events are in flight than the pool holds is an item made, and counted; it joins
// the pool when it is released.

#include <cstdint>
#include <mutex>

#include "relay/engine/heap.h"

namespace engine {

// One outgoing short message with its output slot (1-4) and due time.
struct ScheduledEvent {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t port = 0;
    uint64_t dueTime = 0;  // tick counter value at which it falls due

    bool operator==(const ScheduledEvent&) const = default;
};

// The queue's own copy of one event, alive from AddItemToHeap to its release.
struct QueueItem {
    uint64_t dueTime;
    uint16_t status;
    uint16_t data1;
    uint16_t data2;
    uint16_t port;
    uint64_t sequence;               // order of queueing: breaks ties between equal due times
    QueueItem* nextSpare = nullptr;  // the pool's link while the item is not queued
};

// -1, 0 or +1 as first falls due before, with or after second: by due time, then
// by the order of queueing. Only an item compared with itself is equal.
int32_t CompareDueTimes(const QueueItem* first, const QueueItem* second);

// The items that are not queued: a list linked through QueueItem::nextSpare. It owns
// them. Not thread-safe: the queue lock guards it.
class QueueItemPool {
public:
    QueueItemPool() = default;
    // Frees the items it holds (the queue gives every item back first).
    ~QueueItemPool();
    QueueItemPool(const QueueItemPool&) = delete;
    QueueItemPool& operator=(const QueueItemPool&) = delete;

    // A spare item, or null when none is left.
    QueueItem* take() noexcept {
        QueueItem* item = first_;
        if (item == nullptr) return nullptr;
        first_ = item->nextSpare;
        --spare_;
        return item;
    }
    // Takes an item back (one of its own, or one made with new).
    void give(QueueItem* item) noexcept {
        item->nextSpare = first_;
        first_ = item;
        ++spare_;
    }
    // Takes over `count` items linked from `first` (made with new).
    void giveChain(QueueItem* first, uint32_t count) noexcept;
    uint32_t spare() const noexcept { return spare_; }

private:
    QueueItem* first_ = nullptr;
    uint32_t spare_ = 0;
};

// `EventQueue`: the heap, its item pool and the queue lock that guards both.
// Lock order: the queue lock before any device lock, never the reverse.
class EventQueue {
public:
    // Room made at start: events in flight before queueing calls the allocator.
    static constexpr uint32_t kPreparedItems = 4096;

    // Installs CompareDueTimes and the earliest-first order, and reserves room for
    // `preparedItems` events in flight.
    explicit EventQueue(uint32_t preparedItems = kPreparedItems);
    // Events still queued are discarded unsent.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Makes items and heap slots until `items` events can be in flight without the
    // allocator. Allocates: at start or on the window thread, never on the MIDI
    // thread. Takes the queue lock only to hand the room over. May throw
    // std::bad_alloc (nothing changes then).
    void reserve(uint32_t items);

    // Copies the event into a spare QueueItem and adds it; status 0 is dropped.
    // Any thread; takes the queue lock. No allocation while the reserved room
    // lasts; beyond it the item (or the slot array's doubling) is allocated and
    // counted in allocatedWhileQueueing. Returns false when the event was not queued.
    bool add(const ScheduledEvent& event) noexcept;

    // Hands every item whose due time is <= now to send(item) in heap order, each
    // removed and given back to the pool only after send returned true. When send returns false the
    // call ends there and that item stays queued (it goes first next time).
    // Holds the queue lock throughout, so send may take a device lock but must not
    // come back here. No allocation; with nothing due: one Peek and one comparison.
    template <typename Send>
    void releaseDue(uint64_t now, Send&& send) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        for (QueueItem* head = heap_.Peek(); head != nullptr && head->dueTime <= now;
             head = heap_.Peek()) {
            if (!send(static_cast<const QueueItem&>(*head))) return;
            pool_.give(heap_.ExtractTop());
        }
    }

    // Discards every queued event unsent; returns how many. Any thread (queue lock).
    uint32_t clear() noexcept;

    // The earliest due time, or false when empty. Any thread (queue lock).
    bool earliestDueTime(uint64_t& due) const;
    uint32_t size() const;
    uint32_t capacity() const;    // the heap's slot count (grows, never shrinks)
    uint32_t spareItems() const;  // items in the pool, not queued
    // Events dropped because memory ran out while queueing.
    uint64_t droppedForLackOfMemory() const;
    // Events queued with a call to the allocator: the reserved room was used up.
    uint64_t allocatedWhileQueueing() const;

private:
    mutable std::mutex mutex_;   // the queue lock: guards heap_, pool_ and the items
    THeap<QueueItem> heap_;      // guarded by mutex_
    QueueItemPool pool_;         // guarded by mutex_
    uint64_t dropped_ = 0;       // guarded by mutex_
    uint64_t allocated_ = 0;     // guarded by mutex_
    uint64_t nextSequence_ = 0;  // guarded by mutex_; 64 bits never wrap
};

}  // namespace engine
