/*
 * Builds display texts for notes in layers: number plus computed name, then the percussion sound
 * where the channel calls for one.
 */
#include "editor/note_name.h"

#include "relay/midi/gm_names.h"

namespace notegrid {

QString noteName(int note) {
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    // Must precede the lookup: -1 % 12 is -1, an index before the table.
    if (note < 0 || note > 127) return {};
    // Octave -1 holds notes 0-11, so 60 is C4.
    return QString::fromLatin1(kNames[note % 12]) + QString::number(note / 12 - 1);
}

QString noteLabel(int note) {
    return QString::number(note) + QLatin1Char(' ') + noteName(note);
}

QString percussionName(int key) {
    return QString::fromLatin1(engine::gmPercussionName(key));
}

QString noteLabel(int note, int channel) {
    const QString sound =
        channel == engine::kGMPercussionChannelIndex ? percussionName(note) : QString();
    // Other channels and unnamed keys both leave the sound empty, so no trailing space is added.
    return sound.isEmpty() ? noteLabel(note) : noteLabel(note) + QLatin1Char(' ') + sound;
}

}  // namespace notegrid
