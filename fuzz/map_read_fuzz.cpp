// Any bytes read as a map over two different tables: every value the text provides
// lands in both, every other value keeps what its table held.

#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/int_text.h"
#include "maps/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const maps::IniImage image = maps::IniImage::fromText(fuzz::asText(data, size));

    // Static: four 64 KiB tables on the stack cost ASan more than the reads.
    static const maps::MapTable fresh = maps::MapTable::newMap();
    static const maps::MapTable zero;
    static maps::MapTable overNew;
    static maps::MapTable overZero;
    overNew = fresh;
    maps::readMapImage(image, overNew);
    overZero = zero;
    maps::readMapImage(image, overZero);

    // One place picked by the input, looked up by hand.
    const int c = 1 + static_cast<int>(size % maps::kColumnCount);
    const int k = static_cast<int>(size / 8 % maps::kChannelCount);
    for (int n : {0, 60, 127}) {
        auto text = image.value(maps::mapSectionName(c, k), std::to_string(n));
        auto number = text ? maps::parseIntText(*text) : std::nullopt;
        FUZZ_REQUIRE(overZero.get(c, k, n) == number.value_or(0));
    }

    // In the sections the text holds, each value is the file's in both tables or each
    // table's own; it is then put back, so that both tables must now equal what they
    // started as (one memcmp each, instead of a loop the fuzzer traces step by step).
    for (int col = 1; col <= maps::kColumnCount; ++col) {
        for (int ch = 0; ch < maps::kChannelCount; ++ch) {
            if (image.findSection(maps::mapSectionName(col, ch)) < 0) continue;
            for (int n = 0; n < maps::kNoteCount; ++n) {
                const int32_t a = overNew.get(col, ch, n);
                const int32_t b = overZero.get(col, ch, n);
                FUZZ_REQUIRE(a == b || (a == fresh.get(col, ch, n) && b == 0));
                overNew.set(col, ch, n, fresh.get(col, ch, n));
                overZero.set(col, ch, n, 0);
            }
        }
    }
    FUZZ_REQUIRE(std::memcmp(&overNew, &fresh, sizeof fresh) == 0);
    FUZZ_REQUIRE(std::memcmp(&overZero, &zero, sizeof zero) == 0);
    return 0;
}
