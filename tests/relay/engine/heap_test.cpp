// THeap: order of equal keys, growth of the slot array, the two orders.

#include "relay/engine/heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::HeapError;
using engine::THeap;

// Drives a max/min heap of caller-owned pointers through its public calls and pins the exact
// extraction order and slot layout, not just sorted output. Items carry a key to compare and a
// name that tells equal keys apart, so drained names spell the order as a string. A compare
// function has to be set before the first Add, and the items have to stay where they are while the
// heap holds their addresses.
struct Item {
    int key;
    char name;
};

// Ignores the name, so equal keys give 0 and their order is left to the heap. Comparing instead of
// subtracting avoids int overflow for far-apart keys.
int32_t compareKeys(const Item* a, const Item* b) {
    return a->key > b->key ? 1 : (a->key < b->key ? -1 : 0);
}

// Adds the items in order and extracts until empty; returns the names.
std::string drain(THeap<Item>& heap, std::vector<Item>& items) {
    // Binds by reference because the heap gets the address; a loop copy would leave it with
    // dangling pointers.
    for (Item& it : items) heap.Add(&it);
    std::string out;
    while (Item* it = heap.ExtractTop()) out += it->name;
    return out;
}

struct OrderRow {
    std::vector<Item> items;
    bool smallestFirst;
    std::string expected;
    const char* why;
};

TEST(THeap, ExtractsInTheOrderTheSiftRulesGive) {
    const std::vector<OrderRow> rows = {
        {{{1, 'A'}, {1, 'B'}, {1, 'C'}},
         true,
         "ACB",
         "equal keys: the first, then the rest reversed"},
        {{{1, 'A'}, {1, 'B'}, {1, 'C'}, {1, 'D'}, {1, 'E'}}, true, "AEDCB", "five equal keys"},
        {{{7, 'a'}, {3, 'b'}, {5, 'c'}}, true, "bca", "smallest first: 3, 5, 7"},
        {{{3, 'x'}, {1, 'y'}, {2, 'z'}}, false, "xzy", "greatest first as created: 3, 2, 1"},
        {{{5, 'a'}, {2, 'b'}, {5, 'c'}, {2, 'd'}, {9, 'e'}, {2, 'f'}},
         true,
         "bfdcae",
         "mixed keys keep the heap's own order among equals"},
    };
    for (const OrderRow& row : rows) {
        THeap<Item> heap;
        heap.Compare = compareKeys;
        heap.SetSmallestFirst(row.smallestFirst);
        // The row is const and Add takes a non-const pointer, hence a copy, which lives until the
        // drain is over.
        std::vector<Item> items = row.items;
        EXPECT_EQ(drain(heap, items), row.expected) << row.why;
    }
}

TEST(THeap, StartsEmptyAndGivesNoneWhenEmpty) {
    THeap<Item> heap;
    EXPECT_EQ(heap.Capacity(), 0u);
    EXPECT_EQ(heap.NextIndex(), 0u);
    EXPECT_FALSE(heap.SmallestFirst());
    EXPECT_EQ(heap.Peek(), nullptr);
    EXPECT_EQ(heap.ExtractTop(), nullptr);

    // Set only now: the empty Peek and ExtractTop above need no compare function.
    heap.Compare = compareKeys;
    Item a{1, 'a'};
    heap.Add(&a);
    EXPECT_EQ(heap.Peek(), &a);
    EXPECT_EQ(heap.ExtractTop(), &a);
    EXPECT_EQ(heap.Peek(), nullptr) << "slot 1 is cleared when the last item leaves";
    EXPECT_EQ(heap.ExtractTop(), nullptr);
}

TEST(THeap, AddWithoutCompareFailsAndChangesNothing) {
    THeap<Item> heap;
    Item a{1, 'a'};
    try {
        heap.Add(&a);
        FAIL() << "Add without a compare function must fail";
    } catch (const HeapError& e) {
        EXPECT_STREQ(e.what(), "Compare function required for this operation");
    }
    // Capacity still 0 shows that the failed Add did not even allocate the slot array.
    EXPECT_EQ(heap.Capacity(), 0u);
    EXPECT_EQ(heap.NextIndex(), 0u);
}

TEST(THeap, CapacityStartsAtFourAndDoublesWhenFullAndNeverShrinks) {
    THeap<Item> heap;
    heap.Compare = compareKeys;
    // Sized up front so that no element moves while the heap points to it; element 0 stays unused.
    std::vector<Item> items(20);
    // capacity after the n-th Add (n = 1..17)
    const uint32_t expected[] = {4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32, 32};
    // Items start at slot 1, so capacity 4 holds three: the 4th Add grows it to 8, the 8th to 16,
    // the 16th to 32.
    for (uint32_t n = 1; n <= 17; ++n) {
        items[n] = Item{static_cast<int>(n), 'x'};
        heap.Add(&items[n]);
        EXPECT_EQ(heap.Capacity(), expected[n - 1]) << "after " << n << " items";
        for (uint32_t s = heap.NextIndex(); s < heap.Capacity(); ++s) {
            EXPECT_EQ(heap.slot(s), nullptr) << "slot " << s << " beyond the items is empty";
        }
    }
    while (heap.ExtractTop() != nullptr) {
    }
    EXPECT_EQ(heap.Capacity(), 32u);
    EXPECT_EQ(heap.slot(1), nullptr);
}

TEST(THeap, SetSmallestFirstReAddsInSlotOrderOnlyWhenTheOrderChanges) {
    THeap<Item> heap;
    heap.Compare = compareKeys;
    std::vector<Item> items = {{1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'd'}};
    for (Item& it : items) heap.Add(&it);
    // Greatest first: slots hold d, c, b, a (4 at the top).
    ASSERT_EQ(heap.slot(1), &items[3]);
    // Saved before the switch, as re-adding follows this slot order (4, 3, 2, 1), not the order of
    // the first Adds.
    const std::vector<Item*> before = {heap.slot(1), heap.slot(2), heap.slot(3), heap.slot(4)};

    heap.SetSmallestFirst(false);  // already false
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(heap.slot(s), before[s - 1]) << "unchanged";

    heap.SetSmallestFirst(true);
    // Re-adding the slots in order into an empty heap with the new order.
    THeap<Item> expected;
    expected.Compare = compareKeys;
    expected.SetSmallestFirst(true);
    for (Item* it : before) expected.Add(it);
    EXPECT_EQ(heap.Capacity(), 8u);
    EXPECT_EQ(heap.NextIndex(), 5u);
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(heap.slot(s), expected.slot(s)) << "slot " << s;
    std::string out;
    while (Item* it = heap.ExtractTop()) out += it->name;
    EXPECT_EQ(out, "abcd");
}

}  // namespace
