#pragma once
// The subcommands of `notemap`. Each takes the words after its name and returns the
// process's exit code: 0 success, 1 a finding (check), 2 a usage or file error.

#include <string>
#include <vector>

#include "relay/engine/map_set.h"
#include "relay/engine/mapping.h"

namespace notemap {

using Args = std::vector<std::string>;

int cmdNew(const Args& args);
int cmdShow(const Args& args);
int cmdCheck(const Args& args);
int cmdPlay(const Args& args);
int cmdDevices(const Args& args);
int cmdRelay(const Args& args);

// Prints "notemap: <message>" on stderr and returns 2.
int fail(const std::string& message);

// A map set from the command line: --set FILE[,FILE...] --switch-channel N, and
// --program K, the entry in use from the start (else the first that names a file).
struct MapSetOptions {
    engine::MapSetList list;
    bool set = false;      // --set was given
    bool channel = false;  // --switch-channel was given
    bool program = false;  // --program was given
};

// When args[i] is --set, --switch-channel or --program: takes its value (moving i onto
// it) and returns true; `error` then says what is wrong with the value, if anything.
bool takeMapSetOption(const Args& args, size_t& i, MapSetOptions& options, std::string& error);
// "" when --set and --switch-channel were given together or not at all, and --program
// only with them, else the error.
std::string checkMapSetOptions(const MapSetOptions& options);

// When args[i] is --controllers: takes its value, "follow" (the default: control change,
// pitch bend, pressure and program change go where their channel's notes go) or "slot1"
// (unchanged to slot 1), moving i onto it, and returns true; `error` then says what is
// wrong with the value, if anything.
bool takeControllersOption(const Args& args, size_t& i, engine::ChannelMessages& rule,
                           std::string& error);

}  // namespace notemap
