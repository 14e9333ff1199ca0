#pragma once
// `THeap`: a binary heap of item references ordered by a compare function that its
// user installs. It never creates, copies or frees the items. It knows nothing of
// MIDI; the delayed-event queue is one user.
//
// Items that compare equal come out in the order the sift rules below leave them
// (an item equal to its parent stays below it; on a tie between two children the
// right one is taken), not in the order they were added: a user that needs arrival
// order breaks ties in its compare function, as the delayed-event queue does.
//
// Not thread-safe: the user guards it (the queue holds its lock around every call).

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace engine {

class HeapError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <typename T>
class THeap {
public:
    // Negative: first sorts before second; 0: equal; positive: after.
    using CompareFunction = int32_t (*)(const T* first, const T* second);

    // Empty: no slots, no compare function, greatest on top.
    THeap() = default;
    THeap(const THeap&) = delete;
    THeap& operator=(const THeap&) = delete;

    // Installed by the user before the first Add.
    CompareFunction Compare = nullptr;

    uint32_t Capacity() const { return capacity_; }
    uint32_t NextIndex() const { return nextIndex_; }
    bool SmallestFirst() const { return smallestFirst_; }
    uint32_t count() const { return nextIndex_ > 1 ? nextIndex_ - 1 : 0; }
    // The reference in slot i (0 .. Capacity-1); null for an empty slot.
    T* slot(uint32_t i) const { return items_[i]; }

    // Changing the order rebuilds the heap by adding the held items again in slot
    // order (not key order), so the resulting layout is fixed by the slot order.
    void SetSmallestFirst(bool flag) {
        if (flag == smallestFirst_) return;
        std::vector<T*> old(capacity_, nullptr);
        old.swap(items_);
        uint32_t held = count();
        nextIndex_ = 1;
        smallestFirst_ = flag;
        for (uint32_t i = 1; i <= held; ++i) Add(old[i]);
    }

    // Makes room for `items` items held at once, so that Adds up to that count do not
    // allocate; the slot array only grows. May throw std::bad_alloc.
    void Reserve(uint32_t items) {
        EnsureCapacity(items < 4 ? 4 : items + 1);
        if (nextIndex_ == 0) nextIndex_ = 1;
    }

    // Throws HeapError("Compare function required for this operation") and changes
    // nothing when no compare function is installed; may throw std::bad_alloc when
    // the slot array grows.
    void Add(T* item) {
        if (Compare == nullptr) throw HeapError("Compare function required for this operation");
        if (capacity_ == 0) {
            EnsureCapacity(4);
            nextIndex_ = 1;
        }
        if (nextIndex_ == capacity_) EnsureCapacity(2 * capacity_);
        items_[nextIndex_] = item;
        SiftUp();
        ++nextIndex_;
    }

    // The item on top, or null.
    T* Peek() const { return capacity_ == 0 ? nullptr : items_[1]; }

    // Removes and returns the item on top, or null when empty. Never allocates.
    T* ExtractTop() noexcept {
        if (nextIndex_ <= 1) return nullptr;
        --nextIndex_;
        uint32_t last = nextIndex_;
        T* top = items_[1];
        items_[1] = items_[last];
        items_[last] = nullptr;
        SiftDown();
        return top;
    }

private:
    // The slot array only grows; new slots are empty.
    void EnsureCapacity(uint32_t n) {
        if (n <= capacity_) return;
        items_.resize(n, nullptr);
        capacity_ = n;
    }

    bool precedes(const T* a, const T* b) const {
        int32_t c = Compare(a, b);
        return smallestFirst_ ? c < 0 : c > 0;
    }

    void Exchange(uint32_t i, uint32_t j) {
        T* t = items_[i];
        items_[i] = items_[j];
        items_[j] = t;
    }

    // The new item is in slot NextIndex.
    void SiftUp() {
        uint32_t k = nextIndex_;
        while (k > 1) {
            uint32_t p = k / 2;
            if (!precedes(items_[k], items_[p])) break;  // equal stays below its parent
            Exchange(k, p);
            k = p;
        }
    }

    // The item to place is in slot 1; items occupy slots 1 .. NextIndex-1.
    void SiftDown() {
        uint32_t n = nextIndex_ - 1;
        uint32_t i = 1;
        for (;;) {
            uint32_t c = 2 * i;
            if (c > n) return;
            // The left child only when it strictly precedes the right one.
            if (c + 1 <= n && !precedes(items_[c], items_[c + 1])) ++c;
            if (!precedes(items_[c], items_[i])) return;
            Exchange(i, c);
            i = c;
        }
    }

    uint32_t capacity_ = 0;
    uint32_t nextIndex_ = 0;  // slot of the next item; slot 0 is never used
    std::vector<T*> items_;   // `Items`: capacity_ slots
    bool smallestFirst_ = false;
};

}  // namespace engine
