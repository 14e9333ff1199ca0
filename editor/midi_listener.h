#pragma once
// What NoteGrid hears: one MIDI input at a time, whose note-ons reach the window's
// thread. The input's thread only drops each note-on into a lock-free ring, never
// waiting for the window; a timer on the window's thread takes them out.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relay/midi/midi_system.h"
#include "relay/midi/spsc_ring.h"

class QTimer;

namespace notegrid {

class MidiListener : public QObject {
    Q_OBJECT
public:
    // `midi` outlives the listener.
    explicit MidiListener(engine::MidiSystem& midi, QObject* parent = nullptr);
    ~MidiListener() override;

    // The inputs as the MIDI system lists them now.
    std::vector<std::string> inputNames();

    enum class Result { none, listening, missing, cannotOpen };
    // Closes the input listened to so far and opens the one listed under `name` (an
    // empty name: none). `missing` when no input has that name now, `cannotOpen` when
    // it would not open; then nothing is open. Window thread.
    Result listenTo(const std::string& name);
    bool listening() const { return input_ != nullptr; }

    // Tells what arrived since the last look. Window thread: a timer calls it while an
    // input is open; tests call it to look at once.
    void takeNotes();

signals:
    // A note-on (velocity above 0) arrived: channel index 0-15 and note. When several
    // came between two looks, only the last is told: the window shows one place.
    void notePlayed(int channel, int note);

private:
    struct Played {
        uint8_t channel;
        uint8_t note;
    };
    // Runs on the MIDI system's input thread (JACK's process thread, RtMidi's): no lock,
    // no allocation, no Qt; a note that finds the ring full is dropped.
    void heard(uint32_t message) noexcept;

    engine::MidiSystem& midi_;
    // 256 notes is over 10 000 a second at the timer's pace: no player fills it.
    engine::SpscRing<Played, 256> played_;
    QTimer* timer_;
    // Last, so that it closes first: its destructor returns once no callback runs, and
    // none may run into a ring that is gone.
    std::unique_ptr<engine::MidiInputDevice> input_;
};

}  // namespace notegrid
