#pragma once
// The named temporary files of an atomic write: ".NAME.tmp-PID-N-STAMP" beside the
// file NAME, where PID is the writing process. A writer killed half-way leaves its
// file behind; the next write of the same file removes those whose writer is gone.

#include <filesystem>

namespace maps {

// A temporary file for the write of `target` by process `pid`; `n` and `stamp` tell
// apart the writes of one process.
std::filesystem::path tempFileFor(const std::filesystem::path& target, unsigned long pid,
                                  unsigned n, unsigned long stamp);

// Removes the temporary files of `target` (beside it) whose writer `writerMayRun` knows
// to be gone (given the PID from the file's name). Anything it cannot read or remove
// stays.
void removeStaleTempFiles(const std::filesystem::path& target,
                          bool (*writerMayRun)(unsigned long pid));

}  // namespace maps
