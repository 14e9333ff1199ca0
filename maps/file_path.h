#pragma once
// File names are held as UTF-8 text throughout (as the command line and the windows
// give them); this turns one into what the file system takes.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace maps {

// The bytes themselves on Linux; on Windows the UTF-16 name that the UTF-8 text
// spells, which the narrow (ANSI code page) calls cannot reach.
std::filesystem::path filePath(std::string_view name);

// std::fopen for a name held as UTF-8 (`mode` in ASCII, as "rb").
std::FILE* openFile(std::string_view name, const char* mode);

// Whether anything (a file, a folder) exists under that name. False only when nothing
// is there: a name that cannot be examined (a loop of symbolic links, a folder that
// may not be read) counts as there, so that opening it says why it cannot be read.
bool fileExists(std::string_view name);

}  // namespace maps
