#pragma once
// Note names as musicians read them: middle C, note 60, is C4. On channel 10, General
// MIDI's percussion channel, a key is named by its sound too.

#include <QString>

namespace notegrid {

// "C-1" for 0, "C4" for 60, "G9" for 127; sharps as "#". Empty outside 0-127.
QString noteName(int note);

// "60 C4": the note number, then its name.
QString noteLabel(int note);

// General MIDI's percussion sound of key 35-81 ("Acoustic Snare" for 38); empty for
// any other key.
QString percussionName(int key);

// The note column's text for a note arriving on channel index `channel` (0-15): its
// label, and on channel 10 its percussion sound where it has one ("38 D2 Acoustic
// Snare").
QString noteLabel(int note, int channel);

}  // namespace notegrid
