// --set FILE[,FILE...], --switch-channel N, --program K and --controllers follow|slot1,
// shared by `play` and `relay`.

#include <charconv>

#include "tools/notemap/commands.h"

namespace notemap {

// Returning true means only that the word was one of these options; a bad value returns true as
// well and is still stored, so the caller has to look at `error` before using `options`. On false,
// nothing has been touched.
bool takeMapSetOption(const Args& args, size_t& i, MapSetOptions& options, std::string& error) {
    const std::string& option = args[i];
    if (option != "--set" && option != "--switch-channel" && option != "--program") return false;
    if (i + 1 >= args.size()) {
        error = option + " needs a value";
        return true;
    }
    const std::string& value = args[++i];
    if (option == "--set") {
        // Entry k is the k-th name; an empty name (",,") leaves entry k empty.
        options.list.files.clear();
        // Runs once per comma and once more for the tail: "a,,b" gives "a", "" and "b", "a," gives
        // "a" and "", and an empty value gives one empty entry.
        for (size_t start = 0;;) {
            const size_t comma = value.find(',', start);
            // Without a further comma the count is npos - start, which substr cuts down to the
            // rest of the value.
            options.list.files.push_back(value.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        options.set = true;
        if (options.list.files.size() > engine::kMapSetEntries) {
            error = "--set: at most 128 maps (programs 0-127)";
        }
    } else if (option == "--program") {
        int program = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, program, 10);
        // from_chars stops at the first character that is no digit, so the `ptr != end` test is
        // what refuses "12x"; a number too big for int shows up in `ec`.
        if (value.empty() || ec != std::errc() || ptr != end || program < 0 ||
            program >= engine::kMapSetEntries) {
            error = "--program " + value + ": expected a program 0-127";
        }
        options.list.program = program;
        options.program = true;
    } else {
        int channel = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, channel, 10);
        if (value.empty() || ec != std::errc() || ptr != end || channel < 1 || channel > 16) {
            error = "--switch-channel " + value + ": expected a channel 1-16";
        }
        options.list.switchChannel = channel;
        options.channel = true;
    }
    return true;
}

// A missing or unknown value leaves `rule` as the caller set it.
bool takeControllersOption(const Args& args, size_t& i, engine::ChannelMessages& rule,
                           std::string& error) {
    if (args[i] != "--controllers") return false;
    if (i + 1 >= args.size()) {
        error = "--controllers needs a value";
        return true;
    }
    const std::string& value = args[++i];
    if (value == "follow") {
        rule = engine::ChannelMessages::followNotes;
    } else if (value == "slot1") {
        rule = engine::ChannelMessages::toSlot1;
    } else {
        error = "--controllers " + value + ": expected follow or slot1";
    }
    return true;
}

// Meant for after the last argument, since the options may come in any order.
std::string checkMapSetOptions(const MapSetOptions& options) {
    if (options.set && !options.channel) return "--set needs --switch-channel N (1-16)";
    if (options.channel && !options.set) return "--switch-channel needs --set FILE[,FILE...]";
    if (options.program && !options.set) return "--program needs --set FILE[,FILE...]";
    return "";
}

}  // namespace notemap
