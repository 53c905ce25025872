// The audio work of the live program, apart from JACK: one block of audio with the MIDI that
// arrived during it, each message applied at its own frame. Runs on the audio thread, so it
// allocates nothing, takes no lock and makes no system call.
#pragma once

#include <cstdint>

class SweepPlugin;

// One MIDI message as JACK gives it: its frame within the block and its bytes (a longer one,
// system exclusive, is of no use to the effect and keeps only its first three).
struct LiveMidiEvent {
    uint32_t frame = 0;
    uint32_t size = 0;
    uint8_t data[3] = {};
};

// The effect of one message on the core: a program change 0..31 selects that program, a
// controller of the map sets its parameter; everything else, on any channel, changes nothing.
void applyMidi(SweepPlugin& core, const LiveMidiEvent& event);

// The block in pieces between the messages' frames, through the core's own processing, as the
// plug-in editions split a block at their hosts' automation. Messages out of order or beyond
// the block apply where the block has got to, never earlier.
void processLive(SweepPlugin& core, const float* const* inputs, float* const* outputs,
                 uint32_t frames, const LiveMidiEvent* events, uint32_t count);
