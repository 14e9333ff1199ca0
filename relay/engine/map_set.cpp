/*
 * Turns the user's list of map files into tables in memory and finds entries among them. Reading
 * checks the list's limits first, then gives each distinct file one table that tables_ owns;
 * entries_ holds plain pointers to those tables, null where the list names no file. The two
 * lookups only scan these pointers, so they change nothing and open no file.
 */
#include "relay/engine/map_set.h"

#include <map>
#include <stdexcept>

#include "maps/file_path.h"
#include "maps/ini_image.h"
#include "maps/map_file.h"

namespace engine {

std::unique_ptr<const MapSet> MapSet::read(const MapSetList& list, const maps::MapTable& base) {
    if (list.files.size() > kMapSetEntries) {
        throw std::invalid_argument("A map set holds at most 128 maps");
    }
    if (list.switchChannel < 0 || list.switchChannel > 16) {
        throw std::invalid_argument("The switch channel is 1-16 or off");
    }
    std::unique_ptr<MapSet> set(new MapSet);
    set->list_ = list;
    set->switchChannelIndex_ = list.switchChannel - 1;
    // Keyed by the name after mapFileName, so listings that it turns into one name share one
    // table.
    std::map<std::string, const maps::MapTable*> byName;
    for (size_t k = 0; k < list.files.size(); ++k) {
        if (list.files[k].empty()) continue;
        const std::string name = maps::mapFileName(list.files[k]);
        auto known = byName.find(name);
        if (known == byName.end()) {
            // A load passes over a missing file in silence; a set names its files
            // on purpose, so one that is missing is an error, not an entry that
            // silently keeps the map in use.
            if (!maps::fileExists(name)) throw maps::FileError("Cannot open file " + name);
            auto table = std::make_unique<maps::MapTable>(base);
            maps::readMapFile(name, *table);
            set->tables_.push_back(std::move(table));
            // The pointer is to the table itself, which stays put when tables_ grows and moves its
            // owners.
            known = byName.emplace(name, set->tables_.back().get()).first;
        }
        set->entries_[k] = known->second;
    }
    return set;
}

int MapSet::entryOf(const maps::MapTable* map) const noexcept {
    if (map == nullptr) return -1;
    for (int k = 0; k < kMapSetEntries; ++k) {
        if (entries_[static_cast<size_t>(k)] == map) return k;
    }
    return -1;
}

int MapSet::startEntry() const noexcept {
    // entry() checks the range, so a program outside 0-127 falls through to the search.
    if (entry(list_.program) != nullptr) return list_.program;
    for (int k = 0; k < kMapSetEntries; ++k) {
        if (entries_[static_cast<size_t>(k)] != nullptr) return k;
    }
    return -1;
}

}  // namespace engine
