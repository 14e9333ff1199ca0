#pragma once
// What NoteRelay and NoteGrid share about files and windows on the desktop: where
// maps live, how a file name turns into the bytes the map library opens and back, the
// busy cursor of a command, and where a window first appears.

#include <QString>
#include <string>

class QWidget;

namespace ui {

// The folder where both programs look for maps first: Documents/Ormel/Mappers.
QString defaultMappersFolder();

// The per-user place of NoteRelay's settings file: <config>/Ormel/MidiPortSettings.ini
// ($XDG_CONFIG_HOME, by default ~/.config, on Linux; %APPDATA% on Windows). NoteGrid
// reads it too.
QString relaySettingsPath();
// NoteGrid's own settings beside it: <config>/Ormel/NoteGrid.ini.
QString noteGridSettingsPath();

// A file name as the map library takes it (on Linux the locale's encoding, as the C
// library opens names; on Windows UTF-8, which the library turns into the UTF-16
// name), with native separators; and back. Both programs convert every map
// and settings path with these, so each opens the file the other wrote.
std::string fileNameBytes(const QString& name);
QString fileNameText(const std::string& bytes);

// The program's busy cursor for the length of a command, whatever way it ends.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Moves `window` so that its frame is centred on its screen's free area, or on
// `over`'s frame when given.
void centreWindow(QWidget& window, const QWidget* over = nullptr);

// Moves `window` just below `anchor`'s frame, or above it where the screen has no room
// below; either way inside the screen's free area, so no part of it is cut off.
void placeBelow(QWidget& window, const QWidget& anchor);

}  // namespace ui
