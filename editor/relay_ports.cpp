#include "editor/relay_ports.h"

#include <QFileInfo>
#include <exception>
#include <string>
#include <vector>

#include "relay/session/settings_ini.h"
#include "relay/session/slot_names.h"
#include "ui/desktop_files.h"

namespace notegrid {

RelayPorts::RelayPorts(engine::MidiSystem& midi, QString settingsPath)
    : midi_(midi), path_(std::move(settingsPath)) {}

QString RelayPorts::deviceName(int slot) {
    if (slot < 1 || slot > int(names_.size())) return {};
    readIfChanged();
    return names_[static_cast<size_t>(slot - 1)];
}

void RelayPorts::readIfChanged() {
    if (path_.isEmpty()) return;
    const QFileInfo file(path_);
    const bool exists = file.isFile();
    const QDateTime modified = exists ? file.lastModified() : QDateTime();
    const qint64 size = exists ? file.size() : -1;
    if (read_ && modified == modified_ && size == size_) return;
    read_ = true;
    modified_ = modified;
    size_ = size;
    names_ = {};
    // Without a file NoteRelay has not chosen its devices yet: nothing to name.
    if (!exists) return;
    noterelay::RelaySettings settings;
    try {
        settings = noterelay::readSettings(ui::fileNameBytes(path_));
    } catch (const std::exception&) {
        return;  // a file that cannot be read names nothing; NoteRelay says why
    }
    const std::string virtualOutput = midi_.defaultOutputName();
    std::vector<std::string> outputs;
    bool listed = false;
    for (size_t i = 0; i < names_.size(); ++i) {
        // Only a file from before names were kept needs the list.
        if (!listed && settings.midiOut[i] >= 0 && settings.midiOutName[i].empty()) {
            outputs = midi_.outputNames();
            listed = true;
        }
        names_[i] = QString::fromStdString(
            noterelay::slotDeviceName(settings, int(i) + 1, virtualOutput, outputs));
    }
}

}  // namespace notegrid
