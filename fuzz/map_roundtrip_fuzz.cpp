// Any bytes read as a map, written back and read again: what the writer produces reads
// back as the same map and writes the same bytes again, writing once more changes
// nothing, and every section the writer did not write keeps its lines. The writer
// works section by section; a whole map per input would cost about a hundred times as
// much, so only the map sections the input holds are written, and one more picked by
// the input (a new one when the input lacks it). Whole maps are replayed from
// tests/corpus-large/map_roundtrip/.

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/map_file.h"

namespace {

struct Place {
    int column;
    int channel;
};

void writeSections(maps::IniImage& image, const maps::MapTable& table,
                   const std::vector<Place>& places) {
    for (const Place& p : places) maps::writeMapSection(image, table, p.column, p.channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const maps::IniImage original = maps::IniImage::fromText(fuzz::asText(data, size));
    maps::IniImage image = maps::IniImage::fromText(fuzz::asText(data, size));

    // Static: 64 KiB tables on the stack cost ASan more than the reads.
    static const maps::MapTable fresh = maps::MapTable::newMap();
    static maps::MapTable table;
    static maps::MapTable back;
    table = fresh;
    maps::readMapImage(image, table);

    // What gets written: the map sections the input holds, and the one picked.
    const int picked = static_cast<int>(size % (maps::kColumnCount * maps::kChannelCount));
    std::vector<Place> places;
    std::vector<int> writtenSections;  // where they are in the image before writing
    bool pickedIsNew = false;
    for (int i = 0; i < maps::kColumnCount * maps::kChannelCount; ++i) {
        const Place p{1 + i / maps::kChannelCount, i % maps::kChannelCount};
        const int section = image.findSection(maps::mapSectionName(p.column, p.channel));
        if (section < 0 && i != picked) continue;
        places.push_back(p);
        if (section >= 0) writtenSections.push_back(section);
        pickedIsNew = pickedIsNew || section < 0;
    }

    writeSections(image, table, places);
    const std::string written = image.toText();

    maps::IniImage again = maps::IniImage::fromText(written);
    back = fresh;
    maps::readMapImage(again, back);
    // memcmp: the table's own == is a loop whose every step the fuzzer traces.
    FUZZ_REQUIRE(std::memcmp(&back, &table, sizeof table) == 0);
    FUZZ_REQUIRE(again.toText() == written);
    writeSections(again, table, places);
    FUZZ_REQUIRE(again.toText() == written);

    // No section is lost or added but the new one; the others keep every line.
    FUZZ_REQUIRE(image.sectionCount() == original.sectionCount() + (pickedIsNew ? 1 : 0));
    for (size_t s = 0; s < original.sectionCount(); ++s) {
        FUZZ_REQUIRE(image.sectionName(s) == original.sectionName(s));
        if (std::find(writtenSections.begin(), writtenSections.end(), static_cast<int>(s)) !=
            writtenSections.end()) {
            continue;
        }
        FUZZ_REQUIRE(image.lineCount(s) == original.lineCount(s));
        for (size_t i = 0; i < original.lineCount(s); ++i) {
            FUZZ_REQUIRE(fuzz::sameLine(image.line(s, i), original.line(s, i)));
        }
    }
    return 0;
}
