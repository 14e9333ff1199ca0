// Any bytes through the INI image alone: parsed, looked up, changed and written back.
// What the writer produces parses to the same sections and lines and writes the same
// bytes again; every lookup finds the last section and the last line of its name.

#include <string>

#include "fuzz/fuzz_input.h"
#include "maps/ini_image.h"
#include "maps/int_text.h"

namespace {

using maps::IniImage;

bool sameLine(const IniImage::Line& a, const IniImage::Line& b) {
    return a.key == b.key && a.value == b.value && a.hasEquals == b.hasEquals;
}

bool sameImage(const IniImage& a, const IniImage& b) {
    if (a.sections().size() != b.sections().size()) return false;
    for (size_t s = 0; s < a.sections().size(); ++s) {
        const IniImage::Section& x = a.sections()[s];
        const IniImage::Section& y = b.sections()[s];
        if (x.name != y.name || x.lines.size() != y.lines.size()) return false;
        for (size_t i = 0; i < x.lines.size(); ++i) {
            if (!sameLine(x.lines[i], y.lines[i])) return false;
        }
    }
    return true;
}

// Checks the lookups of a bounded number of names against a plain scan, so that a
// large input stays fast.
void checkLookups(const IniImage& image) {
    const maps::CaseInsensitiveEqual equal;
    const auto& sections = image.sections();
    const size_t checked = std::min<size_t>(sections.size(), 16);
    for (size_t s = 0; s < checked; ++s) {
        int found = image.findSection(sections[s].name);
        FUZZ_REQUIRE(found >= static_cast<int>(s));
        for (size_t later = static_cast<size_t>(found) + 1; later < sections.size(); ++later) {
            FUZZ_REQUIRE(!equal(sections[later].name, sections[s].name));
        }
        const auto& lines = sections[static_cast<size_t>(found)].lines;
        const size_t keys = std::min<size_t>(lines.size(), 16);
        for (size_t i = 0; i < keys; ++i) {
            if (!lines[i].hasEquals) continue;
            size_t last = i;
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (lines[j].hasEquals && equal(lines[j].key, lines[i].key)) last = j;
            }
            auto value = image.value(static_cast<size_t>(found), lines[i].key);
            FUZZ_REQUIRE(value && *value == lines[last].value);
            auto number = maps::parseIntText(*value);
            FUZZ_REQUIRE(image.readInteger(sections[s].name, lines[i].key, 12345) ==
                         number.value_or(12345));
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
    if (!image.sections().empty()) {
        const std::string name = image.sections().front().name;
        image.setInteger(name, "60", -7);
        FUZZ_REQUIRE(image.readInteger(name, "60", 0) == -7);
        IniImage changed = IniImage::fromText(image.toText());
        FUZZ_REQUIRE(changed.readInteger(name, "60", 0) == -7);
        FUZZ_REQUIRE(changed.toText() == image.toText());
    }
    return 0;
}
