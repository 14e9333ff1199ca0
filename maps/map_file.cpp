/*
 * Moves a MapTable to and from INI text, with one section per column and channel and the note
 * numbers 0 to 127 as keys. Reading is an overlay: a cell changes only where its section, its key
 * and a parsable value are all present. Writing loads the existing file into an image, sets every
 * cell in it and writes the whole image back, which is how unrelated sections and keys survive.
 */
#include "maps/map_file.h"

#include <array>
#include <charconv>

#include "maps/int_text.h"

namespace maps {

namespace {

// "0" ... "127", made once: every read and write looks up all 128 of them per section.
const std::array<std::string, kNoteCount>& noteKeys() {
    static const std::array<std::string, kNoteCount> keys = [] {
        std::array<std::string, kNoteCount> k;
        for (int n = 0; n < kNoteCount; ++n) k[static_cast<size_t>(n)] = std::to_string(n);
        return k;
    }();
    return keys;
}

}  // namespace

std::string mapFileName(std::string_view name) {
    size_t sep = name.find_last_of("\\:/");
    size_t dot = name.rfind('.');
    // A dot counts only after the last separator. In "my.maps/song" the dot is at 2 and the
    // separator at 7, so the result is "my.maps/song.map"; "song.txt" becomes "song.map".
    bool hasExtension =
        dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
    std::string result(hasExtension ? name.substr(0, dot) : name);
    result += ".map";
    return result;
}

// Made once for the same reason as the note keys.
const std::string& mapSectionName(int column, int channel) {
    static const auto names = [] {
        std::array<std::string, kColumnCount * kChannelCount> n;
        for (int c = 1; c <= kColumnCount; ++c) {
            for (int k = 0; k < kChannelCount; ++k) {
                n[static_cast<size_t>((c - 1) * kChannelCount + k)] =
                    "Col " + std::to_string(c) + ", Chan" + std::to_string(k);
            }
        }
        return n;
    }();
    // Columns count from 1 and channels from 0, so column 2, channel 3 is entry 1 * 16 + 3 = 19.
    // The caller must keep both in range.
    return names[static_cast<size_t>((column - 1) * kChannelCount + channel)];
}

void readMapImage(const IniImage& image, MapTable& table) {
    const auto& keys = noteKeys();
    for (int c = 1; c <= kColumnCount; ++c) {
        for (int k = 0; k < kChannelCount; ++k) {
            int section = image.findSection(mapSectionName(c, k));
            if (section < 0) continue;  // the whole section keeps its values
            for (int n = 0; n < kNoteCount; ++n) {
                auto text = image.value(static_cast<size_t>(section), keys[static_cast<size_t>(n)]);
                if (!text) continue;
                // Column ranges are not applied here: a "To" of 500 is stored as 500. Text that
                // does not parse leaves the cell alone.
                if (auto v = parseIntText(*text)) table.set(c, k, n, *v);
            }
        }
    }
}

void readMapFile(std::string_view name, MapTable& table) {
    // The whole file is read before the table is touched: a read error changes nothing.
    readMapImage(IniImage::fromFile(mapFileName(name)), table);
}

void writeMapSection(IniImage& image, const MapTable& table, int column, int channel) {
    const auto& keys = noteKeys();
    size_t section = image.ensureSection(mapSectionName(column, channel));
    for (int n = 0; n < kNoteCount; ++n) {
        // The longest int32_t text, "-2147483648", has 11 characters, so to_chars always has room
        // and its error code needs no test.
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, table.get(column, channel, n));
        image.setValue(section, keys[static_cast<size_t>(n)],
                       std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    }
}

void writeMapImage(IniImage& image, const MapTable& table) {
    for (int c = 1; c <= kColumnCount; ++c) {
        for (int k = 0; k < kChannelCount; ++k) writeMapSection(image, table, c, k);
    }
}

void writeMapFile(std::string_view name, const MapTable& table) {
    std::string fileName = mapFileName(name);
    // An existing file that cannot be read throws "Cannot open file" here, before anything is
    // written. A missing one gives an empty image, into which all 128 sections are then added.
    IniImage image = IniImage::fromFile(fileName);
    writeMapImage(image, table);
    image.writeFile(fileName);
}

}  // namespace maps
