#pragma once
// MIDI messages as people read them: one decoder for the MIDI monitor window and
// `notemap relay --verbose`. Allocates; never for the real-time threads.

#include <cstdint>
#include <string>

#include "relay/engine/monitor.h"

namespace engine {

// "C4" for note 60, "C-1" for 0, "G9" for 127; sharps as "#".
std::string noteName(int note);

// Channel and decoded text: "Ch 1  Note On C4 (60) vel 100", "Ch 16 Control 7 = 90",
// "Ch 2  Program 5 \"Chorused Piano\"", "Ch 1  Pitch Bend +512"; other channel
// messages as "Ch 1  " and their bytes in hex, system messages as their bytes alone.
std::string describeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2);

// "In", "Out 2 at once", "Out 2 queued", "Out 2 closing", "Out 2 panic".
std::string routeText(const MonitorRecord& record);

// One monitor line: the tick, where it came from or went, the decoded message, and
// "(refused by the device)" for a send the device refused.
std::string monitorLine(const MonitorRecord& record);

// "3 events dropped for lack of memory, 1 send refused by a device, ..." for the
// counters that are not zero; empty when all are.
std::string troubleText(const TroubleCounts& counts);

}  // namespace engine
