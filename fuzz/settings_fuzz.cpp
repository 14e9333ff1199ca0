// Any bytes as NoteRelay's settings file: read, written back and read again gives
// the same settings. And settings written into such a file read back as they were
// written: a map name can never change the device numbers.

#include <cstring>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "relay/app/settings_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using noterelay::RelaySettings;
    const std::string_view text = fuzz::asText(data, size);
    maps::IniImage image = maps::IniImage::fromText(text);

    const RelaySettings read = noterelay::readSettingsImage(image);
    maps::IniImage same = maps::IniImage::fromText(text);
    noterelay::writeSettingsImage(same, read);
    FUZZ_REQUIRE(noterelay::readSettingsImage(maps::IniImage::fromText(same.toText())) == read);

    // Settings made of the input's first bytes and, as the map name, the rest.
    RelaySettings chosen;
    int32_t numbers[5] = {};
    const size_t head = std::min(size, sizeof numbers);
    std::memcpy(numbers, data, head);
    chosen.midiIn = numbers[0];
    for (size_t i = 0; i < 4; ++i) chosen.midiOut[i] = numbers[i + 1];
    chosen.lastUsedMapper = std::string(text.substr(head));
    noterelay::writeSettingsImage(image, chosen);
    const RelaySettings back =
        noterelay::readSettingsImage(maps::IniImage::fromText(image.toText()));
    FUZZ_REQUIRE(back.midiIn == chosen.midiIn);
    FUZZ_REQUIRE(back.midiOut == chosen.midiOut);
    // A name that an INI line can hold comes back whole; one with a line break or a
    // NUL comes back as no map.
    const std::string& name = chosen.lastUsedMapper;
    const bool oneLine = name.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
    const bool trimmed = name.empty() || (static_cast<unsigned char>(name.front()) > 32 &&
                                          static_cast<unsigned char>(name.back()) > 32);
    if (!oneLine) FUZZ_REQUIRE(back.lastUsedMapper.empty());
    if (oneLine && trimmed) FUZZ_REQUIRE(back.lastUsedMapper == name);
    return 0;
}
