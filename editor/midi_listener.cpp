#include "editor/midi_listener.h"

#include <QTimer>
#include <algorithm>

#include "relay/midi/short_message.h"

namespace notegrid {

namespace {

// How often the window looks for notes: quick enough that the grid seems to follow at
// once, rare enough to cost nothing while nobody plays.
constexpr int kLookIntervalMs = 20;
// Our end of the connection, as patchbays show it.
constexpr const char* kClientName = "NoteGrid In";

}  // namespace

MidiListener::MidiListener(engine::MidiSystem& midi, QObject* parent)
    : QObject(parent), midi_(midi), timer_(new QTimer(this)) {
    timer_->setInterval(kLookIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { takeNotes(); });
}

MidiListener::~MidiListener() = default;

std::vector<std::string> MidiListener::inputNames() {
    return midi_.inputNames();
}

MidiListener::Result MidiListener::listenTo(const std::string& name) {
    // Closed before the next opens: the ring has one producer at a time.
    input_.reset();
    timer_->stop();
    // What the old input played has no place to show any more.
    for (Played old{}; played_.pop(old);) {
    }
    if (name.empty()) return Result::none;
    const std::vector<std::string> names = midi_.inputNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) return Result::missing;
    input_ = midi_.openInputNamed(name, kClientName,
                                  [this](uint32_t message) noexcept { heard(message); });
    if (!input_) return Result::cannotOpen;
    timer_->start();
    return Result::listening;
}

void MidiListener::heard(uint32_t message) noexcept {
    const engine::ShortMessage m = engine::unpackShortMessage(message);
    // A note-on with velocity 0 is a note-off.
    if (engine::statusKind(m.status) != 0x90 || m.data2 == 0) return;
    played_.push(Played{static_cast<uint8_t>(engine::statusChannel(m.status)),
                        static_cast<uint8_t>(m.data1 & 0x7F)});
}

void MidiListener::takeNotes() {
    Played played{};
    bool any = false;
    for (Played next{}; played_.pop(next);) {
        played = next;
        any = true;
    }
    if (any) emit notePlayed(played.channel, played.note);
}

}  // namespace notegrid
