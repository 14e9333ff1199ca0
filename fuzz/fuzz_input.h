#pragma once
// What the fuzz targets share: the input as text, one way to stop on a broken rule,
// what makes two INI lines the same, and the map sections' names.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "maps/ini_image.h"
#include "maps/map_file.h"

namespace fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A rule the code under test broke: libFuzzer keeps the input as a crash.
#define FUZZ_REQUIRE(condition)                                                               \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

inline bool sameLine(const maps::IniImage::LineView& a, const maps::IniImage::LineView& b) {
    return a.key == b.key && a.value == b.value && a.hasEquals == b.hasEquals;
}

// "Col 1, Chan0" ... "Col 8, Chan15" (column 1-8, channel index 0-15), made once: the
// map targets look up all 128 for every input.
inline const std::string& mapSection(int column, int channel) {
    static const auto names = [] {
        std::array<std::string, maps::kColumnCount * maps::kChannelCount> n;
        for (int c = 1; c <= maps::kColumnCount; ++c) {
            for (int k = 0; k < maps::kChannelCount; ++k) {
                n[static_cast<size_t>((c - 1) * maps::kChannelCount + k)] =
                    maps::mapSectionName(c, k);
            }
        }
        return n;
    }();
    return names[static_cast<size_t>((column - 1) * maps::kChannelCount + channel)];
}

}  // namespace fuzz
