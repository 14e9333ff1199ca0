/*
 * Holds two constant tables of General MIDI display names and the lookup for one of them. The
 * patch table is exported as a plain array indexed by zero-based program number, so 0 gives
 * "Acoustic Grand Piano" and a reader must keep its index within 0 to 127. The percussion table
 * stays private to this file because its entries start at key 35 rather than 0, and
 * gmPercussionName does that shift and the range check. Both tables are built from string literals
 * and never change, so reading them needs no lock or set-up call. The header has to be included
 * here: its extern declaration gives the const patch table external linkage, which a
 * namespace-scope const lacks by default.
 */
#include "relay/midi/gm_names.h"

#include <cstddef>

namespace engine {

// Worded as NoteRelay has always shown them, also where other lists differ.
const std::array<const char*, 128> kGMPatchNames{
    // 0-7
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Rhodes Piano",
    "Chorused Piano",
    "Harpsichord",
    "Clavinet",
    // 8-15
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    // 16-23
    "Hammond Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    // 24-31
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    // 32-39
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    // 40-47
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    // 48-55
    "String Ensemble 1",
    "String Ensemble 2",
    "SynthStrings 1",
    "SynthStrings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    // 56-63
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    // 64-71
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    // 72-79
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Bottle Blow",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    // 80-87
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope lead)",
    "Lead 4 (chiff lead)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    // 88-95
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    // 96-103
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    // 104-111
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    // 112-119
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    // 120-127
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

namespace {

// The key that entry 0 of the table below stands for. It must change together with the table's
// first name, or every sound shifts to a wrong key. With 47 entries the last key is 35 + 47 - 1 =
// 81. An initializer list that is too short still compiles and leaves null pointers at the end, so
// keep the size and the names in step.
constexpr int kFirstPercussionKey = 35;
// General MIDI Level 1's percussion map, keys 35 to 81.
constexpr std::array<const char*, 47> kGMPercussionNames{
    // 35-39
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    // 40-47
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    // 48-55
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    // 56-63
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    // 64-71
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    // 72-79
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    // 80-81
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

// The returned pointer refers to a string literal: it stays valid for the whole run and the caller
// must not free it. Check for nullptr before building a std::string from it.
const char* gmPercussionName(int key) noexcept {
    // Key 38 becomes entry 3, "Acoustic Snare"; key 34 becomes -1, which is why the entry is kept
    // signed until it has been checked.
    const int entry = key - kFirstPercussionKey;
    // The size is cast to int so that both comparisons are signed. Key 81 gives entry 46 and
    // passes, key 82 gives 47 and is turned away.
    if (entry < 0 || entry >= static_cast<int>(kGMPercussionNames.size())) return nullptr;
    // The entry is known to be 0 to 46 here, so the conversion to an unsigned index cannot wrap.
    return kGMPercussionNames[static_cast<std::size_t>(entry)];
}

}  // namespace engine
