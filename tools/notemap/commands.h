#pragma once
// The subcommands of `notemap`. Each takes the words after its name and returns the
// process's exit code: 0 success, 1 a finding (check), 2 a usage or file error.

#include <string>
#include <vector>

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

}  // namespace notemap
