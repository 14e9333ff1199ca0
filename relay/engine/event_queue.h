#pragma once
// The delayed-event queue: messages stamped with a due time on the tick counter,
// released earliest first. Among equal due times they leave in the order they were
// queued, so a note-off never overtakes its note-on and a note struck again in the
// millisecond of its release is not cut off.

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
    uint64_t sequence;  // order of queueing: breaks ties between equal due times
};

// -1, 0 or +1 as first falls due before, with or after second: by due time, then
// by the order of queueing. Only an item compared with itself is equal.
int32_t CompareDueTimes(const QueueItem* first, const QueueItem* second);

// `EventQueue`: the heap and the queue lock that guards it.
// Lock order: the queue lock before any device lock, never the reverse.
class EventQueue {
public:
    // Installs CompareDueTimes and the earliest-first order.
    EventQueue();
    // Events still queued are discarded unsent.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Copies the event into a new QueueItem and adds it; status 0 is dropped.
    // Any thread; takes the queue lock for the Add. Allocates (the item, and the
    // slot array when it doubles). Returns false when the event was not queued.
    bool add(const ScheduledEvent& event) noexcept;

    // Hands every item whose due time is <= now to send(item) in heap order, each
    // removed and freed only after send returned true. When send returns false the
    // call ends there and that item stays queued (it goes first next time).
    // Holds the queue lock throughout, so send may take a device lock but must not
    // come back here. No allocation; with nothing due: one Peek and one comparison.
    template <typename Send>
    void releaseDue(uint64_t now, Send&& send) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        for (QueueItem* head = heap_.Peek(); head != nullptr && head->dueTime <= now;
             head = heap_.Peek()) {
            if (!send(static_cast<const QueueItem&>(*head))) return;
            delete heap_.ExtractTop();
        }
    }

    // Discards every queued event unsent; returns how many. Any thread (queue lock).
    uint32_t clear() noexcept;

    // The earliest due time, or false when empty. Any thread (queue lock).
    bool earliestDueTime(uint64_t& due) const;
    uint32_t size() const;
    uint32_t capacity() const;  // the heap's slot count (grows, never shrinks)
    // Events dropped because memory ran out while queueing.
    uint64_t droppedForLackOfMemory() const;

private:
    mutable std::mutex mutex_;  // the queue lock: guards heap_ and the items in it
    THeap<QueueItem> heap_;     // guarded by mutex_
    uint64_t dropped_ = 0;      // guarded by mutex_
    uint64_t nextSequence_ = 0;  // guarded by mutex_; 64 bits never wrap
};

}  // namespace engine
