#include "relay/app/settings_file.h"

#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "maps/ini_image.h"

namespace noterelay {

namespace {

constexpr const char* kInSection = "MidiInDevices";
constexpr const char* kOutSection = "MidiOutDevices";
constexpr const char* kMapperSection = "Mapper";
constexpr const char* kInKey = "MidiPortIn1";
constexpr std::array<const char*, 4> kOutKeys{"MidiPortOut1", "MidiPortOut2", "MidiPortOut3",
                                              "MidiPortOut4"};
constexpr const char* kMapperKey = "LastUsedMapper";

}  // namespace

RelaySettings readSettings(const std::string& path) {
    const maps::IniImage ini = maps::IniImage::fromFile(path);
    RelaySettings s;
    s.midiIn = ini.readInteger(kInSection, kInKey, 0);
    for (size_t i = 0; i < kOutKeys.size(); ++i) {
        s.midiOut[i] = ini.readInteger(kOutSection, kOutKeys[i], 0);
    }
    if (auto mapper = ini.value(kMapperSection, kMapperKey)) s.lastUsedMapper = *mapper;
    return s;
}

void writeSettings(const std::string& path, const RelaySettings& settings) {
    maps::IniImage ini = maps::IniImage::fromFile(path);
    ini.setInteger(kInSection, kInKey, settings.midiIn);
    for (size_t i = 0; i < kOutKeys.size(); ++i) {
        ini.setInteger(kOutSection, kOutKeys[i], settings.midiOut[i]);
    }
    ini.setValue(kMapperSection, kMapperKey, settings.lastUsedMapper);
    // A folder that cannot be made shows up as the write's own error.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    ini.writeFile(path);
}

QString defaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ormel/MidiPortSettings.ini");
}

QString defaultMappersFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Ormel/Mappers");
}

}  // namespace noterelay
