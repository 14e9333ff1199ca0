#pragma once
// NoteRelay's four output slots as its settings file names their devices, for the
// Port column's tooltips. NoteRelay writes that file when it ends, perhaps while
// NoteGrid runs: it is read again whenever it changed.

#include <QDateTime>
#include <QString>
#include <array>

#include "relay/midi/midi_system.h"
#include "relay/midi/short_message.h"

namespace notegrid {

class RelayPorts {
public:
    // `settingsPath`: NoteRelay's settings file; empty: no names. `midi` (which outlives
    // this) names the virtual output and, for a file from before names were kept, the
    // devices by their numbers.
    RelayPorts(engine::MidiSystem& midi, QString settingsPath);

    // The device of slot 1-4 as NoteRelay names it ("synthB:in", "(not used)"); empty
    // for another slot number, and while there is no settings file or it cannot be
    // read. Window thread.
    QString deviceName(int slot);

private:
    void readIfChanged();

    engine::MidiSystem& midi_;
    const QString path_;
    // The file as last read: none, or when it was modified and how large it was.
    bool read_ = false;
    QDateTime modified_;
    qint64 size_ = -1;
    std::array<QString, engine::kSlotCount> names_;
};

}  // namespace notegrid
