#pragma once
// Map sets: up to 128 map files, entry k chosen by program change k on the switch
// channel. Every map of a set is read when the set is chosen, so that a switch on
// the MIDI input thread is one pointer swap to a table already in memory.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "maps/map_table.h"

namespace engine {

constexpr int kMapSetEntries = 128;

// A set as the user lists it.
struct MapSetList {
    std::vector<std::string> files;  // entry k is files[k]; "" is no entry; at most 128
    int switchChannel = 0;           // 1-16; 0 is off
    // The entry put in use when the set is chosen, if it holds a map: the program last
    // used, so that a new start or an edited list goes on where the player left off.
    // Any other value starts with the first entry that holds a map.
    int program = 0;

    bool operator==(const MapSetList&) const = default;
};

// A set read into memory. Immutable once built, so the MIDI thread may read it
// without a lock while the window thread holds it.
class MapSet {
public:
    // Reads every listed file (its extension made ".map") over a copy of `base`, as a
    // load does over the map in use: keys a file lacks keep `base`'s values. A file
    // named twice is read once. Throws maps::FileError("Cannot open file ...") for a
    // file that is missing or cannot be read, and std::invalid_argument for a list of
    // more than 128 entries or a switch channel outside 0-16. Window thread.
    static std::unique_ptr<const MapSet> read(const MapSetList& list, const maps::MapTable& base);

    // The channel index (0-15) whose program changes switch; -1 when off.
    int switchChannelIndex() const noexcept { return switchChannelIndex_; }
    // The table of entry `program` (0-127), or nullptr when it has none.
    const maps::MapTable* entry(int program) const noexcept {
        return program >= 0 && program < kMapSetEntries ? entries_[static_cast<size_t>(program)]
                                                        : nullptr;
    }
    // The first entry whose table is `map`, or -1 when `map` is none of the set's.
    int entryOf(const maps::MapTable* map) const noexcept;
    // The entry to put in use when the set is chosen: list().program when it holds a
    // map, else the first entry that does; -1 when no entry does.
    int startEntry() const noexcept;
    const MapSetList& list() const noexcept { return list_; }

private:
    MapSet() = default;

    MapSetList list_;
    int switchChannelIndex_ = -1;
    std::array<const maps::MapTable*, kMapSetEntries> entries_{};
    std::vector<std::unique_ptr<const maps::MapTable>> tables_;  // what entries_ points to
};

}  // namespace engine
