#include "relay/session/settings_ini.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "maps/file_path.h"

namespace noterelay {

namespace {

constexpr const char* kInSection = "MidiInDevices";
constexpr const char* kOutSection = "MidiOutDevices";
constexpr const char* kMapperSection = "Mapper";
constexpr const char* kInKey = "MidiPortIn1";
constexpr std::array<const char*, engine::kSlotCount> kOutKeys{"MidiPortOut1", "MidiPortOut2",
                                                               "MidiPortOut3", "MidiPortOut4"};
constexpr const char* kInNameKey = "MidiPortIn1Name";
constexpr std::array<const char*, engine::kSlotCount> kOutNameKeys{
    "MidiPortOut1Name", "MidiPortOut2Name", "MidiPortOut3Name", "MidiPortOut4Name"};
constexpr const char* kMapperKey = "LastUsedMapper";
constexpr const char* kMapSetSection = "MapSet";
constexpr const char* kSwitchChannelKey = "SwitchChannel";
constexpr const char* kProgramKey = "Program";
constexpr const char* kOptionsSection = "Options";
constexpr const char* kControllersKey = "Controllers";
constexpr const char* kControllersFollow = "follow";
constexpr const char* kControllersSlot1 = "slot1";

// "Map0" ... "Map127", made once: every read and write looks up all of them.
const std::string& mapKey(size_t entry) {
    static const auto keys = [] {
        std::array<std::string, engine::kMapSetEntries> k;
        for (size_t i = 0; i < k.size(); ++i) k[i] = "Map" + std::to_string(i);
        return k;
    }();
    return keys[entry];
}

// A name with a line break or a NUL would end its line early, and the rest would read
// as lines of their own, device numbers even: such a name is not remembered.
std::string oneLine(const std::string& name) {
    const bool fits = name.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
    return fits ? name : std::string();
}

}  // namespace

RelaySettings readSettingsImage(const maps::IniImage& ini) {
    RelaySettings s;
    s.midiIn = ini.readInteger(kInSection, kInKey, 0);
    if (auto name = ini.value(kInSection, kInNameKey)) s.midiInName = *name;
    for (size_t i = 0; i < kOutKeys.size(); ++i) {
        s.midiOut[i] = ini.readInteger(kOutSection, kOutKeys[i], 0);
        if (auto name = ini.value(kOutSection, kOutNameKeys[i])) s.midiOutName[i] = *name;
    }
    if (auto mapper = ini.value(kMapperSection, kMapperKey)) s.lastUsedMapper = *mapper;
    const int32_t channel = ini.readInteger(kMapSetSection, kSwitchChannelKey, 0);
    s.mapSet.switchChannel = channel >= 1 && channel <= 16 ? channel : 0;
    // Files from before have no program: the set starts with its first entry.
    const int32_t program = ini.readInteger(kMapSetSection, kProgramKey, 0);
    s.mapSet.program = program >= 0 && program < engine::kMapSetEntries ? program : 0;
    const int setSection = ini.findSection(kMapSetSection);
    for (size_t k = 0; setSection >= 0 && k < engine::kMapSetEntries; ++k) {
        auto file = ini.value(static_cast<size_t>(setSection), mapKey(k));
        if (!file || file->empty()) continue;
        s.mapSet.files.resize(k + 1);
        s.mapSet.files[k] = *file;
    }
    if (auto rule = ini.value(kOptionsSection, kControllersKey)) {
        s.controllersToSlot1 = *rule == kControllersSlot1;
    }
    return s;
}

RelaySettings readSettings(const std::string& path) {
    return readSettingsImage(maps::IniImage::fromFile(path));
}

void writeSettingsImage(maps::IniImage& ini, const RelaySettings& settings) {
    ini.setInteger(kInSection, kInKey, settings.midiIn);
    ini.setValue(kInSection, kInNameKey, oneLine(settings.midiInName));
    for (size_t i = 0; i < kOutKeys.size(); ++i) {
        ini.setInteger(kOutSection, kOutKeys[i], settings.midiOut[i]);
    }
    // After the numbers, so a file from before keeps its lines and gains the names.
    for (size_t i = 0; i < kOutKeys.size(); ++i) {
        ini.setValue(kOutSection, kOutNameKeys[i], oneLine(settings.midiOutName[i]));
    }
    ini.setValue(kMapperSection, kMapperKey, oneLine(settings.lastUsedMapper));
    const engine::MapSetList& set = settings.mapSet;
    if (ini.findSection(kMapSetSection) >= 0 || !set.files.empty() || set.switchChannel != 0 ||
        set.program != 0) {
        ini.setInteger(kMapSetSection, kSwitchChannelKey, set.switchChannel);
        ini.setInteger(kMapSetSection, kProgramKey, set.program);
        const size_t setSection = ini.ensureSection(kMapSetSection);
        for (size_t k = 0; k < engine::kMapSetEntries; ++k) {
            const std::string& key = mapKey(k);
            // Entries the list no longer has are emptied, not left to come back; an
            // entry that is empty now and was not there stays unwritten.
            const std::string file = k < set.files.size() ? oneLine(set.files[k]) : "";
            if (!file.empty() || ini.value(setSection, key)) ini.setValue(setSection, key, file);
        }
    }
    // Written once it was changed, so that a file stays as it was while the default holds.
    if (ini.findSection(kOptionsSection) >= 0 || settings.controllersToSlot1) {
        ini.setValue(kOptionsSection, kControllersKey,
                     settings.controllersToSlot1 ? kControllersSlot1 : kControllersFollow);
    }
}

void writeSettings(const std::string& path, const RelaySettings& settings) {
    maps::IniImage ini = maps::IniImage::fromFile(path);
    writeSettingsImage(ini, settings);
    // A folder that cannot be made shows up as the write's own error.
    const std::filesystem::path folder = maps::filePath(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    ini.writeFile(path);
}

}  // namespace noterelay
