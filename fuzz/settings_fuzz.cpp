// Any bytes as NoteRelay's settings file: read, written back and read again gives
// the same settings. And settings written into such a file read back as they were
// written: a map or device name can never change the device numbers.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "relay/session/settings_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using noterelay::RelaySettings;
    const std::string_view text = fuzz::asText(data, size);
    maps::IniImage image = maps::IniImage::fromText(text);

    const RelaySettings read = noterelay::readSettingsImage(image);
    maps::IniImage same = maps::IniImage::fromText(text);
    noterelay::writeSettingsImage(same, read);
    FUZZ_REQUIRE(noterelay::readSettingsImage(maps::IniImage::fromText(same.toText())) == read);

    // Settings made of the input's first bytes and, as the map and device names, the
    // rest (cut into pieces for the devices).
    RelaySettings chosen;
    int32_t numbers[5] = {};
    const size_t head = std::min(size, sizeof numbers);
    std::memcpy(numbers, data, head);
    chosen.midiIn = numbers[0];
    for (size_t i = 0; i < 4; ++i) chosen.midiOut[i] = numbers[i + 1];
    chosen.lastUsedMapper = std::string(text.substr(head));
    const std::string_view rest = text.substr(head);
    const size_t piece = rest.size() / 5;
    chosen.midiInName = std::string(rest.substr(0, piece));
    for (size_t i = 0; i < 4; ++i)
        chosen.midiOutName[i] = std::string(rest.substr(piece * (i + 1)));
    chosen.mapSet.files = {chosen.lastUsedMapper, "x"};
    chosen.mapSet.switchChannel = 16;
    noterelay::writeSettingsImage(image, chosen);
    const RelaySettings back =
        noterelay::readSettingsImage(maps::IniImage::fromText(image.toText()));
    FUZZ_REQUIRE(back.midiIn == chosen.midiIn);
    FUZZ_REQUIRE(back.midiOut == chosen.midiOut);
    // A name that an INI line can hold comes back whole; one with a line break or a
    // NUL comes back as no name.
    auto sameName = [](const std::string& name, const std::string& got) {
        const bool oneLine = name.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
        const bool trimmed = name.empty() || (static_cast<unsigned char>(name.front()) > 32 &&
                                              static_cast<unsigned char>(name.back()) > 32);
        if (!oneLine) FUZZ_REQUIRE(got.empty());
        if (oneLine && trimmed) FUZZ_REQUIRE(got == name);
    };
    sameName(chosen.lastUsedMapper, back.lastUsedMapper);
    sameName(chosen.midiInName, back.midiInName);
    for (size_t i = 0; i < 4; ++i) sameName(chosen.midiOutName[i], back.midiOutName[i]);
    chosen.mapSet.files = {chosen.lastUsedMapper, "x"};
    chosen.mapSet.switchChannel = 16;
    return 0;
}
