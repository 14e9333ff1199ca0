/*
 * Names the temporary files of an atomic write and deletes leftover ones beside the same target.
 * Both sides build the same prefix, and the PID comes straight after it so that the cleanup can
 * read it back; a change to the name's layout must be made in both.
 */
#include "maps/temp_files.h"

#include <string>
#include <system_error>

namespace maps {

namespace fs = std::filesystem;

namespace {

// ".NAME.tmp-", in the system's own characters (wide on Windows).
fs::path::string_type tempPrefix(const fs::path& target) {
    fs::path::string_type prefix = fs::path(".").native();
    prefix += target.filename().native();
    prefix += fs::path(".tmp-").native();
    return prefix;
}

fs::path::string_type digitsOf(unsigned long n) {
    return fs::path(std::to_string(n)).native();
}

}  // namespace

fs::path tempFileFor(const fs::path& target, unsigned long pid, unsigned n, unsigned long stamp) {
    fs::path::string_type name = tempPrefix(target);
    name += digitsOf(pid);
    name += fs::path("-").native();
    name += digitsOf(n);
    name += fs::path("-").native();
    name += digitsOf(stamp);
    return target.parent_path() / fs::path(name);
}

void removeStaleTempFiles(const fs::path& target, bool (*writerMayRun)(unsigned long pid)) {
    const fs::path::string_type prefix = tempPrefix(target);
    // A bare file name has an empty parent path, which cannot be opened as a directory.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    // With error codes instead of exceptions, a folder that cannot be listed just ends the
    // cleanup.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path::string_type name = it->path().filename().native();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // The PID: digits up to the next '-'.
        unsigned long pid = 0;
        size_t i = prefix.size();
        // The bound stops pid at 999,999,999 at most, which fits 32 bits.
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100'000'000; ++i) {
            pid = pid * 10 + static_cast<unsigned long>(name[i] - '0');
        }
        // ".song.map.tmp-412-0-77" gives 412; a name without digits there, or without "-" right
        // after them, is left alone.
        if (i == prefix.size() || i == name.size() || name[i] != '-') continue;
        if (!writerMayRun(pid)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace maps
