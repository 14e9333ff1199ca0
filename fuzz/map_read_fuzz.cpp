// Any bytes read as a map over two different tables: every value the text provides
// lands in both, every other value keeps what its table held.

#include <string>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/int_text.h"
#include "maps/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const maps::IniImage image = maps::IniImage::fromText(fuzz::asText(data, size));

    // Static: three 64 KiB tables on the stack cost ASan more than the reads.
    static const maps::MapTable fresh = maps::MapTable::newMap();
    static const maps::MapTable zero;
    static maps::MapTable overNew;
    static maps::MapTable overZero;
    overNew = fresh;
    maps::readMapImage(image, overNew);
    overZero = zero;
    maps::readMapImage(image, overZero);

    for (int c = 1; c <= maps::kColumnCount; ++c) {
        for (int k = 0; k < maps::kChannelCount; ++k) {
            for (int n = 0; n < maps::kNoteCount; ++n) {
                const int32_t a = overNew.get(c, k, n);
                const int32_t b = overZero.get(c, k, n);
                FUZZ_REQUIRE(a == b || (a == fresh.get(c, k, n) && b == 0));
            }
        }
    }

    // One place picked by the input, looked up by hand.
    const int c = 1 + static_cast<int>(size % maps::kColumnCount);
    const int k = static_cast<int>(size / 8 % maps::kChannelCount);
    for (int n : {0, 60, 127}) {
        auto text = image.value(maps::mapSectionName(c, k), std::to_string(n));
        auto number = text ? maps::parseIntText(*text) : std::nullopt;
        FUZZ_REQUIRE(overZero.get(c, k, n) == number.value_or(0));
    }
    return 0;
}
