#pragma once
// Where NoteRelay keeps its settings file and where maps usually live; the file
// itself is read and written in relay/settings/settings_ini.h.

#include <QString>

#include "relay/settings/settings_ini.h"
#include "ui/desktop_files.h"

namespace noterelay {

// The per-user place of the settings file: <config>/Ormel/MidiPortSettings.ini
// ($XDG_CONFIG_HOME, by default ~/.config, on Linux). NoteGrid reads it there too.
inline QString defaultSettingsPath() {
    return ui::relaySettingsPath();
}

// Where maps usually live: <Documents>/Ormel/Mappers (NoteGrid creates it).
using ui::defaultMappersFolder;

}  // namespace noterelay
