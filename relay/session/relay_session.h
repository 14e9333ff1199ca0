#pragma once
// One run of the relay as NoteRelay's window and `notemap relay` both hold it: the engine,
// the settings that choose its devices, map and map set, what each device slot shows,
// and the look at the devices while the clock runs. No Qt here: the window adds menus
// and boxes, the command line its options and printing. Window (or main) thread only;
// what the engine runs on the MIDI and clock threads is the engine's.

#include <array>
#include <string>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/session/settings_ini.h"

namespace noterelay {

// What the input (slot 0) or an output slot (1-4) shows.
struct SlotStatus {
    enum class State {
        notUsed,  // kept closed on purpose
        closed,   // the clock is stopped
        open,
        missing,  // should be open but is not: it could not be opened, went away, or no
                  // device has its name or number
    };
    State state = State::notUsed;
    // The device as the user knows it: the remembered name, the virtual output's name, the
    // name its number has in the device list, or "device 3" where the list has no such
    // number. Empty when not used.
    std::string name;
    bool isVirtual = false;  // the virtual output (an output slot only)
};

class RelaySession {
public:
    static constexpr int kDevices = engine::kSlotCount + 1;  // the input and the slots

    // The engine on `midi`, with every device field at its default.
    explicit RelaySession(engine::MidiSystem& midi);

    engine::NoteRelayEngine& engine() noexcept { return engine_; }
    const engine::NoteRelayEngine& engine() const noexcept { return engine_; }
    engine::MidiSystem& midi() noexcept { return engine_.midi(); }

    // Puts the settings' devices, map file and controller rule into the engine and keeps
    // their map set listed (chooseMapSet puts it in use). Opens and loads nothing.
    void apply(const RelaySettings& settings);
    // What the engine holds now as settings, with the map set as listed and the program
    // in use as the one to go on with. Not used and the virtual output keep no name.
    RelaySettings settings();
    // Writes settings() to the file at `path` (UTF-8). Throws maps::FileError, leaving
    // the file as it was.
    void save(const std::string& path);

    // The map set as listed (active or not), with the program it goes on with.
    const engine::MapSetList& mapSetList() const noexcept { return mapSetList_; }
    // Reads the set's maps and makes it active, the program last used (the active set's
    // program in use, else the listed one's) in use; then lists it. Throws as
    // engine::NoteRelayEngine::chooseMapSet does; nothing changes then.
    void chooseMapSet(const engine::MapSetList& list);
    // Keeps the active set's program in use in the list, to go on with when the set is
    // chosen again (a new load, the next start).
    void noteMapSetProgram();
    // Loads the map file `file` (a load leaves a map set inactive; its program is kept).
    // Throws as FillMapperArrays does; a failed load keeps the map in use, but the file
    // name stays `file`, as the map's caption says.
    void loadMap(const std::string& file);

    // What the input (0) or slot 1-4 shows, `names` being the MIDI system's input list
    // for the input and its output list for a slot.
    SlotStatus slotStatus(int slot, const std::vector<std::string>& names);
    // All five, asking the MIDI system for each list once.
    std::array<SlotStatus, kDevices> status();
    // Whether the input or any slot is open.
    bool anyOpen();

    // While the clock runs, about a second apart: the devices that went away or came back
    // (see engine::NoteRelayEngine::pollDevices).
    std::vector<engine::DeviceEvent> pollDevices() { return engine_.pollDevices(); }

private:
    engine::NoteRelayEngine engine_;
    engine::MapSetList mapSetList_;
};

}  // namespace noterelay
