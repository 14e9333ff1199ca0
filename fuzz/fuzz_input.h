#pragma once
// What the fuzz targets share: the input as text, one way to stop on a broken rule,
// and what makes two INI lines the same.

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

}  // namespace fuzz
