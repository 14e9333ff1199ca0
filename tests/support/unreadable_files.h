#pragma once
// Things that can stand under a map's name and still not be read as one, for the window
// tests that check what the user is told about them.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "maps/ini_image.h"

namespace testsupport {

// Whether this system can make that kind: Windows has no FIFOs in its file system, and
// symbolic links there need a privilege that a user rarely has.
inline bool canMakeUnreadable(const std::string& kind) {
#if defined(_WIN32)
    return kind == "folder" || kind == "too large";
#else
    (void)kind;
    return true;
#endif
}

// Makes `path` one of: "folder", "fifo", "too large" (a sparse file one byte over the
// limit), "link loop" (two symbolic links naming each other), "dangling link" (a link
// to a file that does not exist). False when it could not be made.
inline bool makeUnreadable(const std::string& kind, const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (kind == "folder") return fs::create_directory(path, ec);
#if !defined(_WIN32)
    if (kind == "fifo") return ::mkfifo(path.c_str(), 0600) == 0;
#endif
    if (kind == "too large") {
        if (!std::ofstream(path, std::ios::binary)) return false;
        fs::resize_file(path, maps::IniImage::kMaxFileSize + 1, ec);
        return !ec;
    }
    if (kind == "link loop") {
        fs::path other = path;
        other += ".2";
        fs::create_symlink(other, path, ec);
        if (!ec) fs::create_symlink(path, other, ec);
        return !ec;
    }
    if (kind == "dangling link") {
        fs::path gone = path;
        gone += ".gone";
        fs::create_symlink(gone, path, ec);
        return !ec;
    }
    return false;
}

}  // namespace testsupport
