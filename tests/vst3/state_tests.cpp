// The component's state: it round-trips whole, through any stream a host hands over, and any
// damaged state is refused with the format's error, leaving the instance as it was.
#include "Vst3Rig.h"
#include "dsp/ParameterIndex.h"
#include "plugin/SweepState.h"
#include "vst3/Vst3Parameters.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace swirlvst3;
using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the machine's own byte order: 0x01020304 becomes 04 03 02 01.
// The buffer must already reach at + 4, as indexing does not grow it.
void putWord(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The float's bit pattern is stored, not its value converted to an integer: 1.5f is 0x3FC00000 and
// lands as 00 00 C0 3F.
void putFloat(Bytes& b, std::size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putWord(b, at, bits);
}

// A damaged state that a careless writer could still have given a right checksum.
void reseal(Bytes& b) {
    // The sum covers the bytes before kChecksumAt, so this has to come after the last edit to
    // them. With the sum right again, a refusal must come from the check on the damaged field
    // itself.
    putWord(b, sweepstate::kChecksumAt, sweepstate::crc32(b.data(), sweepstate::kChecksumAt));
}

// What a state holds: the sweep positions are not in it, they move on.
std::vector<double> controllerValues(vst3host::Plugin& p) {
    std::vector<double> v;
    for (vst3::ParamID id = 0; id < kFirstSweepId; ++id)
        v.push_back(p.normalized(id));
    return v;
}

// An instance that is not fresh: another program, edits, bypass on.
Bytes editedState(Vst3Rig& rig) {
    rig->selectProgram(4);
    rig->queueChange(kResonance, 0.8);
    rig->queueChange(kFilter2, 0.25);
    // One third has no exact binary form, so a value rounded differently on saving and loading
    // would show.
    rig->queueChange(kNumFilter, 1.0 / 3.0);
    rig->queueChange(kBypassId, 1.0);
    const float silence[16] = {};
    float out[2][16];
    const float* in[2] = {silence, silence};
    float* o[2] = {out[0], out[1]};
    // Queued changes travel with a process call, so a short silent block has to run before the
    // state is read.
    EXPECT_EQ(rig->process(in, o, 16), vst3::kResultOk);
    return rig->state();
}

TEST(Vst3State, RoundTripsThroughAnyStream) {
    Vst3Rig a;
    ASSERT_TRUE(a.ok());
    const Bytes saved = editedState(a);
    // A fatal check, because the comparison below and the slice of saved further down rely on this
    // length.
    ASSERT_EQ(saved.size(), kComponentStateBytes);
    EXPECT_EQ(std::memcmp(saved.data(), "KSWs", 4), 0);

    // Whole, and a few bytes per read as some hosts' streams deliver.
    for (int32_t readLimit : {1 << 30, 7, 1}) {
        // A new instance for each limit, so that nothing left by an earlier load can make a later
        // one look right.
        Vst3Rig b;
        ASSERT_TRUE(b.ok());
        // The first limit is far above the state's size and leaves reads whole; 7 ends a piece
        // inside a 4-byte word, and 1 splits every word.
        ASSERT_EQ(b->setState(saved, readLimit), vst3::kResultOk) << readLimit;
        EXPECT_EQ(b->state(), saved) << readLimit;
        EXPECT_EQ(controllerValues(b.plugin()), controllerValues(a.plugin())) << readLimit;
        EXPECT_EQ(b->normalized(kProgramId), programToNormalized(4));
        EXPECT_EQ(b->normalized(kBypassId), 1.0);
        EXPECT_FLOAT_EQ(static_cast<float>(b->normalized(kFilter2)), 0.25f);
    }

    // The core's state alone, without the bypass switch, loads with bypass off.
    Vst3Rig c;
    ASSERT_TRUE(c.ok());
    // The bypass block follows the core's state, so this prefix drops it. saved was taken with
    // bypass on, so a result of 0.0 shows that the switch is not carried in the core's part.
    const Bytes core(saved.begin(), saved.begin() + kSweepStateBytes);
    ASSERT_EQ(c->setState(core), vst3::kResultOk);
    EXPECT_EQ(c->normalized(kBypassId), 0.0);
    const Bytes again = c->state();
    // Only the core's part is compared, since core has no bypass block to match.
    EXPECT_EQ(Bytes(again.begin(), again.begin() + kSweepStateBytes), core);
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
};

TEST(Vst3State, DamagedStatesAreRefusedAndChangeNothing) {
    Vst3Rig source;
    ASSERT_TRUE(source.ok());
    const Bytes good = editedState(source);
    const Damage damages[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"cut inside the core's state", [](Bytes& b) { b.resize(1000); }},
        {"one byte long", [](Bytes& b) { b.push_back(0); }},
        {"twice over", [](Bytes& b) { b.insert(b.end(), b.begin(), b.end()); }},
        {"foreign magic", [](Bytes& b) { b[0] = 'X'; }},
        {"a newer version",
         [](Bytes& b) {
             // The version is the word at byte 4, after the four magic bytes; the length follows
             // at 8 and the selected program at 12.
             putWord(b, 4, sweepstate::kVersion + 1);
             reseal(b);
         }},
        {"a wrong length word",
         [](Bytes& b) {
             putWord(b, 8, 100);
             reseal(b);
         }},
        {"a flipped bit in a value", [](Bytes& b) { b[16 + 24 + 2] ^= 0x10; }},
        {"a flipped checksum", [](Bytes& b) { b[sweepstate::kChecksumAt] ^= 1; }},
        {"program 32 selected",
         [](Bytes& b) {
             // Programs count from 0 to 31, so 32 is the first number out of range.
             putWord(b, 12, 32);
             reseal(b);
         }},
        {"a value above 1",
         [](Bytes& b) {
             // The first program starts at byte 16 with a 24-byte name, and its values follow as
             // 4-byte floats in parameter order, which puts Mix at 16 + 24 + 4 * kMix.
             putFloat(b, 16 + 24 + 4 * kMix, 1.5f);
             reseal(b);
         }},
        {"a NaN value",
         [](Bytes& b) {
             // This is the bit pattern of a quiet NaN. Every ordered comparison with it is false,
             // so a check that only asks for below 0 or above 1 would let it through.
             putWord(b, 16 + 24, 0x7FC00000u);
             reseal(b);
         }},
        {"an unterminated name",
         [](Bytes& b) {
             // Filling all 24 bytes leaves no room for the closing zero, and reading the name as a
             // C string would run on into the values.
             std::memset(&b[16], 'A', 24);
             reseal(b);
         }},
        {"foreign bypass magic", [](Bytes& b) { b[kSweepStateBytes] = 'x'; }},
        {"bypass neither on nor off", [](Bytes& b) { b[kSweepStateBytes + 4] = 2; }},
    };
    for (const Damage& d : damages) {
        Vst3Rig rig;
        ASSERT_TRUE(rig.ok());
        // Program 9 and this LFO setting differ from what the source saved, so even a partly
        // applied state would show in the comparisons below.
        rig->selectProgram(9);
        rig->queueChange(kLfoFreq, 0.125);
        const float silence[8] = {};
        float out[2][8];
        const float* in[2] = {silence, silence};
        float* o[2] = {out[0], out[1]};
        ASSERT_EQ(rig->process(in, o, 8), vst3::kResultOk);
        const Bytes before = rig->state();
        const auto values = controllerValues(rig.plugin());

        Bytes bad = good;
        d.apply(bad);
        vst3host::MemoryStream* stream = new vst3host::MemoryStream(bad);
        EXPECT_EQ(rig->component()->setState(stream), vst3::kInvalidArgument) << d.what;
        // The component's read may have moved the position. Without the rewind the controller
        // could refuse the stream merely for having no bytes left, whatever the damage.
        stream->seek(0, vst3::IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(rig->controller()->setComponentState(stream), vst3::kInvalidArgument) << d.what;
        stream->release();
        // Both halves are compared: the component through its saved bytes, the controller through
        // its normalized values.
        EXPECT_EQ(rig->state(), before) << d.what;
        EXPECT_EQ(controllerValues(rig.plugin()), values) << d.what;
    }
}

TEST(Vst3State, StreamsThatFailAreErrorsNotStates) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    const Bytes before = rig->state();
    EXPECT_EQ(rig->component()->setState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(rig->component()->getState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(rig->controller()->setComponentState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(rig->state(), before);
}

} // namespace
