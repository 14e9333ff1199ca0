/*
 * Counts the usable map values in an INI image, lists those outside their column's range, and
 * words the result for the user. A checked load reads the file once and uses that one image both
 * to fill the table and to check it, so the two agree on what the file held. Values out of range
 * are reported but still loaded.
 */
#include "maps/map_check.h"

#include <filesystem>

#include "maps/file_path.h"
#include "maps/int_text.h"
#include "maps/map_file.h"

namespace maps {

MapCheck checkMapImage(const IniImage& image) {
    MapCheck check;
    // Sections are looked up once per column and channel, not again for each of the 128 notes; -1
    // marks an absent one.
    int sections[kColumnCount][kChannelCount];
    for (int c = 1; c <= kColumnCount; ++c) {
        for (int k = 0; k < kChannelCount; ++k) {
            sections[c - 1][k] = image.findSection(mapSectionName(c, k));
        }
    }
    // Columns are the innermost loop, though the file is grouped by column, so that findings come
    // out in channel, note, column order without sorting.
    for (int k = 0; k < kChannelCount; ++k) {
        for (int n = 0; n < kNoteCount; ++n) {
            const std::string key = std::to_string(n);
            for (int c = 1; c <= kColumnCount; ++c) {
                const int section = sections[c - 1][k];
                if (section < 0) continue;
                auto text = image.value(static_cast<size_t>(section), key);
                if (!text) continue;
                const std::optional<int32_t> v = parseIntText(*text);
                if (!v) continue;  // a load leaves such a value as it was
                ++check.entries;
                const ColumnInfo& info = columnInfo(c);
                if (*v < info.lowest || *v > info.highest) {
                    check.outOfRange.push_back(MapFinding{k, n, c, *v});
                }
            }
        }
    }
    return check;
}

MapCheck readMapFileChecked(std::string_view name, MapTable& table) {
    const std::string fileName = mapFileName(name);
    std::error_code error;
    // Asked separately because fromFile gives an empty image for a missing file, which looks the
    // same as an existing file with nothing in it.
    const bool exists = std::filesystem::exists(filePath(fileName), error);
    // The whole file is read before the table is touched: a read error changes nothing.
    const IniImage image = IniImage::fromFile(fileName);
    readMapImage(image, table);
    MapCheck check = checkMapImage(image);
    // A failed existence query also yields false, so the error is tested too: only a definite
    // absence counts as missing.
    check.missing = !exists && !error;
    return check;
}

std::string findingText(const MapFinding& f) {
    const ColumnInfo& info = columnInfo(f.column);
    return "Channel " + std::to_string(f.channel + 1) + ", note " + std::to_string(f.note) + ": " +
           std::string(info.header) + " = " + std::to_string(f.value) + ", allowed " +
           std::to_string(info.lowest) + " to " + std::to_string(info.highest);
}

std::string mapWarning(std::string_view fileName, const MapCheck& check) {
    const size_t sep = fileName.find_last_of("\\/");
    const std::string shown(sep == std::string_view::npos ? fileName : fileName.substr(sep + 1));
    // Must come before the entries test, since a missing file has zero entries as well.
    if (check.missing) return shown + ": no such file";
    if (check.entries == 0) return shown + ": no map entries";
    const size_t bad = check.outOfRange.size();
    if (bad == 0) return {};
    return shown + ": " + std::to_string(bad) + (bad == 1 ? " value" : " values") + " out of range";
}

}  // namespace maps
