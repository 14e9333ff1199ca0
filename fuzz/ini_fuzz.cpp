// Any bytes through the INI image and the map reader and writer: no crash, and what
// the writer produces reads back as the same map and writes the same bytes again.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maps/ini_image.h"
#include "maps/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    maps::IniImage image = maps::IniImage::fromText(text);
    (void)image.readInteger("Col 1, Chan0", "60", 0);

    maps::MapTable table = maps::MapTable::newMap();
    maps::readMapImage(image, table);

    maps::writeMapImage(image, table);
    std::string written = image.toText();

    maps::IniImage again = maps::IniImage::fromText(written);
    maps::MapTable back;
    maps::readMapImage(again, back);
    if (!(back == table)) std::abort();
    if (again.toText() != written) std::abort();
    return 0;
}
