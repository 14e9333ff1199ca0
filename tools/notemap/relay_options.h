#pragma once
// What `notemap relay` is asked to do: its command line read into options, and the
// devices it names looked up in the MIDI system's lists. Neither opens anything.

#include <cstdint>
#include <string>
#include <vector>

#include "relay/midi/short_message.h"
#include "tools/notemap/commands.h"

namespace notemap {

struct RelayOptions {
    std::string mapName;
    std::string input = "0";  // --in: a device number or name
    // --out, slot 1 first: device numbers or names; slots not named use -1 (the
    // virtual output).
    std::vector<std::string> outputs = std::vector<std::string>(engine::kSlotCount, "-1");
    bool verbose = false;
    MapSetOptions mapSet;
    engine::ChannelMessages controllers = engine::ChannelMessages::followNotes;
};

// Reads the words after "relay". Returns "" and fills `options`, or the error text
// (without the "notemap: " that fail() puts before it).
std::string parseRelayArgs(const Args& args, RelayOptions& options);

// A device given by number or by name: the exact name, or a part of it (any letter
// case) that only one device's name holds. Sets `number` and `name` (empty for a
// number); an error text, listing the devices that fit or all of them, when the name
// fits no device or several. `what` is "input" or "output".
std::string resolveDevice(const std::string& given, const std::vector<std::string>& names,
                          const char* what, int32_t& number, std::string& name);

}  // namespace notemap
