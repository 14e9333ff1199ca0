/*
 * Converts UTF-8 names to native paths for the existence check and the Windows open; elsewhere
 * fopen gets the bytes directly.
 */
#include "maps/file_path.h"

#include <string>
#include <system_error>

namespace maps {

std::filesystem::path filePath(std::string_view name) {
#if defined(_WIN32)
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(std::string(name));
#endif
}

std::FILE* openFile(std::string_view name, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(filePath(name).c_str(), wideMode.c_str());
#else
    // The copy supplies the terminating NUL, which a string_view need not have.
    return std::fopen(std::string(name).c_str(), mode);
#endif
}

bool fileExists(std::string_view name) {
    // With an error code passed, a failed query returns another type, such as none, instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::status(filePath(name), ec).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace maps
