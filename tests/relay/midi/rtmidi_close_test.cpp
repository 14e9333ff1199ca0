// Closing an output while JACK's process thread reads its ring buffer. Runs under
// with_jack.sh with LD_PRELOAD=slow_ring_buffer, which keeps every such read under way
// for milliseconds: a device that freed the buffer under the read crashed at once.

#include <gtest/gtest.h>

#include "relay/midi/rtmidi_system.h"

namespace {

using engine::MidiApiKind;
using engine::RtMidiSystem;

TEST(RtMidiOutputClose, ClosingWhileJackReadsTheSentMessagesEndsCleanly) {
    RtMidiSystem system(MidiApiKind::jack);
    ASSERT_EQ(system.api(), MidiApiKind::jack);
    for (int device : {-1, -1, -1, -1, -1}) {
        auto out = system.openOutput(device);
        ASSERT_NE(out, nullptr);
        for (int k = 0; k < 20; ++k) EXPECT_TRUE(out->send(0x90, 60, 100));
        out.reset();
    }
}

}  // namespace
