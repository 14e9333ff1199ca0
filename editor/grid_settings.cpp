#include "editor/grid_settings.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "maps/ini_image.h"

namespace notegrid {

namespace {

constexpr const char* kSection = "MidiInput";
constexpr const char* kDeviceKey = "Device";
constexpr const char* kFollowKey = "Follow";

}  // namespace

GridSettings readGridSettings(const std::string& path) noexcept {
    GridSettings settings;
    try {
        const maps::IniImage ini = maps::IniImage::fromFile(path);
        if (auto device = ini.value(kSection, kDeviceKey)) settings.midiInput = *device;
        settings.followInput = ini.readInteger(kSection, kFollowKey, 0) != 0;
    } catch (...) {
        return GridSettings();
    }
    return settings;
}

void writeGridSettings(const std::string& path, const GridSettings& settings) {
    maps::IniImage ini;
    try {
        ini = maps::IniImage::fromFile(path);
    } catch (const maps::FileError&) {
        // Unreadable: written afresh.
    }
    // A line break would end the line early, and the rest would read as lines of their own.
    const std::string& name = settings.midiInput;
    const bool oneLine = name.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
    ini.setValue(kSection, kDeviceKey, oneLine ? name : std::string());
    ini.setInteger(kSection, kFollowKey, settings.followInput ? 1 : 0);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;  // a folder that cannot be made fails the write
        std::filesystem::create_directories(folder, ignored);
    }
    ini.writeFile(path);
}

}  // namespace notegrid
