// Any bytes through the INI image alone: parsed, looked up, changed and written back.
// What the writer produces parses to the same sections and lines and writes the same
// bytes again; every lookup finds the last section and the last line of its name.

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/int_text.h"

namespace {

using maps::IniImage;

bool sameImage(const IniImage& a, const IniImage& b) {
    if (a.sectionCount() != b.sectionCount()) return false;
    for (size_t s = 0; s < a.sectionCount(); ++s) {
        if (a.sectionName(s) != b.sectionName(s) || a.lineCount(s) != b.lineCount(s)) {
            return false;
        }
        for (size_t i = 0; i < a.lineCount(s); ++i) {
            if (!fuzz::sameLine(a.line(s, i), b.line(s, i))) return false;
        }
    }
    return true;
}

// Checks the lookups of a bounded number of names against a plain scan, so that a
// large input stays fast.
void checkLookups(const IniImage& image) {
    const maps::CaseInsensitiveEqual equal;
    const size_t sections = image.sectionCount();
    const size_t checked = std::min<size_t>(sections, 16);
    for (size_t s = 0; s < checked; ++s) {
        const std::string_view name = image.sectionName(s);
        int found = image.findSection(name);
        FUZZ_REQUIRE(found >= static_cast<int>(s));
        for (size_t later = static_cast<size_t>(found) + 1; later < sections; ++later) {
            FUZZ_REQUIRE(!equal(image.sectionName(later), name));
        }
        const size_t at = static_cast<size_t>(found);
        const size_t lines = image.lineCount(at);
        const size_t keys = std::min<size_t>(lines, 16);
        for (size_t i = 0; i < keys; ++i) {
            const IniImage::LineView line = image.line(at, i);
            if (!line.hasEquals) continue;
            size_t last = i;
            for (size_t j = i + 1; j < lines; ++j) {
                const IniImage::LineView other = image.line(at, j);
                if (other.hasEquals && equal(other.key, line.key)) last = j;
            }
            auto value = image.value(at, line.key);
            FUZZ_REQUIRE(value && *value == image.line(at, last).value);
            auto number = maps::parseIntText(*value);
            FUZZ_REQUIRE(image.readInteger(name, line.key, 12345) == number.value_or(12345));
            // A number the rule reads writes back as decimal text that reads the same.
            if (number) FUZZ_REQUIRE(maps::parseIntText(std::to_string(*number)) == number);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniImage image = IniImage::fromText(fuzz::asText(data, size));
    checkLookups(image);

    const std::string written = image.toText();
    IniImage again = IniImage::fromText(written);
    FUZZ_REQUIRE(sameImage(image, again));
    FUZZ_REQUIRE(again.toText() == written);

    // A value set through the image is what a lookup and the written text give.
    if (image.sectionCount() > 0) {
        const std::string name(image.sectionName(0));
        image.setInteger(name, "60", -7);
        FUZZ_REQUIRE(image.readInteger(name, "60", 0) == -7);
        IniImage changed = IniImage::fromText(image.toText());
        FUZZ_REQUIRE(changed.readInteger(name, "60", 0) == -7);
        FUZZ_REQUIRE(changed.toText() == image.toText());
    }
    return 0;
}
