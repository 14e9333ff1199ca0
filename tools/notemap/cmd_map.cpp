// notemap new, show and check: maps as files.

#include <iostream>
#include <string>

#include "maps/file_path.h"
#include "maps/int_text.h"
#include "maps/map_check.h"
#include "maps/map_file.h"
#include "tools/notemap/commands.h"

namespace notemap {

namespace {

// Prints one channel as tab-separated text: a header row, then one row per note that starts with
// the note number. `channel` counts from 0 here, while the command line and the headings count
// from 1, so callers convert first.
void printChannel(const maps::MapTable& table, int channel) {
    std::string out;
    // Only a size estimate, 128 rows of about 40 characters; a longer table still fits, as the
    // string grows.
    out.reserve(128 * 40);
    out += maps::kNoteColumnHeader;
    // Columns count from 1 to kColumnCount inclusive, unlike notes and channels, which start at 0.
    // The row loop below must visit them in the same order, or values end up under the wrong
    // header.
    for (int c = 1; c <= maps::kColumnCount; ++c) {
        out += '\t';
        out += maps::columnInfo(c).header;
    }
    out += '\n';
    for (int n = 0; n < maps::kNoteCount; ++n) {
        out += std::to_string(n);
        for (int c = 1; c <= maps::kColumnCount; ++c) {
            out += '\t';
            out += std::to_string(table.get(c, channel, n));
        }
        out += '\n';
    }
    std::cout << out;
}

}  // namespace

// Takes FILE and --force in either order. An empty argument leaves `file` empty, so on its own it
// ends in the usage message.
int cmdNew(const Args& args) {
    bool force = false;
    std::string file;
    for (const std::string& a : args) {
        if (a == "--force") {
            force = true;
        } else if (!a.empty() && a[0] == '-') {
            return fail("new: unknown option '" + a + "'");
        } else if (file.empty()) {
            file = a;
        } else {
            return fail("new: one FILE expected");
        }
    }
    if (file.empty()) return fail("new: usage: notemap new FILE [--force]");
    // Resolved once, so that the existence check, the write and the messages all concern the same
    // name.
    std::string name = maps::mapFileName(file);
    // A typo must not wipe out a map someone worked on.
    if (!force && maps::fileExists(name)) {
        return fail("new: " + name + " already exists (--force writes the new map over it)");
    }
    maps::writeMapFile(name, maps::MapTable::newMap());
    std::cout << "Wrote " << name << "\n";
    return 0;
}

int cmdShow(const Args& args) {
    std::string file;
    std::string channel = "1";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--channel") {
            if (i + 1 >= args.size()) return fail("show: --channel needs a value (1-16 or all)");
            // Steps past the value, which would otherwise be taken as FILE in the next round.
            channel = args[++i];
        } else if (a.rfind("--channel=", 0) == 0) {
            // "--channel=" is 10 characters long, so "--channel=12" leaves "12".
            channel = a.substr(10);
        } else if (!a.empty() && a[0] == '-') {
            return fail("show: unknown option '" + a + "'");
        } else if (file.empty()) {
            file = a;
        } else {
            return fail("show: one FILE expected");
        }
    }
    if (file.empty()) return fail("show: usage: notemap show FILE [--channel N|all]");
    // 0 means all channels; it is free for that because accepted numbers start at 1. With
    // "--channel 10", `only` is 10 and table channel 9 is printed.
    int only = 0;
    if (channel != "all") {
        auto n = maps::parseIntText(channel);
        if (!n || *n < 1 || *n > 16) return fail("show: channel must be 1 to 16 or all");
        only = *n;
    }
    // Read over a new map, as the editor opens a file: what the file lacks stays new.
    maps::MapTable table = maps::MapTable::newMap();
    maps::readMapFile(file, table);
    if (only) {
        printChannel(table, only - 1);
    } else {
        for (int ch = 0; ch < maps::kChannelCount; ++ch) {
            std::cout << "Channel " << ch + 1 << "\n";
            printChannel(table, ch);
        }
    }
    return 0;
}

// Prints its findings to standard output and reports the verdict through the return value, so a
// script can test it without reading the text.
int cmdCheck(const Args& args) {
    if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
        return fail("check: usage: notemap check FILE");
    }
    std::string name = maps::mapFileName(args[0]);
    if (!maps::fileExists(name)) return fail("check: " + name + " does not exist");
    // The reader needs a table to fill; only the returned check is used afterwards.
    maps::MapTable table = maps::MapTable::newMap();
    const maps::MapCheck check = maps::readMapFileChecked(name, table);
    for (const maps::MapFinding& finding : check.outOfRange) {
        std::cout << maps::findingText(finding) << "\n";
    }
    // A file without entries is no map at all (a typo, or some other file): NoteRelay
    // would drop every note.
    if (check.entries == 0) std::cout << maps::mapWarning(name, check) << "\n";
    // 0 needs both conditions: a file with five entries, one of them out of range, returns 1, and
    // so does a file with no entries and no findings.
    return check.outOfRange.empty() && check.entries != 0 ? 0 : 1;
}

}  // namespace notemap
