// Any bytes through the map reader and the map writer: what the writer produces
// reads back as the same map and writes the same bytes again. Slow (a whole map is
// written for every input), so it gets the smallest share of a campaign.

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    maps::IniImage image = maps::IniImage::fromText(fuzz::asText(data, size));

    maps::MapTable table = maps::MapTable::newMap();
    maps::readMapImage(image, table);

    maps::writeMapImage(image, table);
    std::string written = image.toText();

    maps::IniImage again = maps::IniImage::fromText(written);
    maps::MapTable back;
    maps::readMapImage(again, back);
    FUZZ_REQUIRE(back == table);
    FUZZ_REQUIRE(again.toText() == written);
    return 0;
}
