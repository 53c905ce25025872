/*
 * Turns bank descriptions into byte images and pairs each image with what a loader should leave
 * behind. A builder starts out regular, a case then changes a few of its fields, and the image is
 * written word by word in either byte order. The expected programs are worked out from the same
 * chunks, so a changed value or name moves both sides together. A builder must be finished before
 * its case is added, since the table takes a copy at that moment.
 */
#include "BankFixtures.h"

#include <cstring>

namespace fixtures {

using namespace bankformat;

namespace {

void put(std::vector<uint8_t>& out, uint32_t word, Order order) {
    uint8_t b[4];
    if (order == Order::file)
        putBigEndian(b, word);
    else
        std::memcpy(b, &word, 4);
    out.insert(out.end(), b, b + 4);
}

uint32_t bitsOf(float v) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    return w;
}

float floatOf(uint32_t w) {
    float v = 0;
    std::memcpy(&v, &w, 4);
    return v;
}

// Reads through at, so a chunk with fewer values than the loader takes throws here instead of
// giving a made-up expectation. The case with 10 values therefore builds its first program by
// hand.
Values firstValues(const std::vector<float>& v) {
    Values out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = v.at(i);
    return out;
}

std::vector<std::optional<Loaded>> loadedPrograms(const Builder& b, std::size_t count) {
    std::vector<std::optional<Loaded>> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(loadedFrom(b.chunks.at(i)));
    return out;
}

} // namespace

std::vector<uint8_t> Builder::image(Order order) const {
    std::vector<uint8_t> out;
    put(out, magic, order);
    put(out, 0, order); // byteSize is not read; fill it in below
    put(out, kind, order);
    put(out, static_cast<uint32_t>(version), order);
    put(out, static_cast<uint32_t>(fxID), order);
    put(out, 1, order);
    put(out, static_cast<uint32_t>(numPrograms.value_or(static_cast<int32_t>(chunks.size()))),
        order);
    out.resize(kBankHeaderSize, 0);
    for (const Chunk& c : chunks) {
        const auto count =
            static_cast<uint32_t>(c.numParams.value_or(static_cast<int32_t>(c.values.size())));
        put(out, c.magic, order);
        // A chunk's size leaves out its first two words: 56 bytes of header less 8 is 48, and 14
        // values add 56 to make 104.
        put(out, static_cast<uint32_t>(48 + 4 * c.values.size()), order);
        put(out, c.kind, order);
        put(out, 1, order);
        put(out, static_cast<uint32_t>(c.fxID), order);
        put(out, 1, order);
        put(out, count, order);
        const std::size_t nameAt = out.size();
        out.resize(nameAt + kNameFieldSize, 0);
        // The field is already zero, so a shorter name ends in zeros, while one of 28 bytes or
        // more leaves no terminator.
        std::memcpy(out.data() + nameAt, c.name.data(), std::min(c.name.size(), kNameFieldSize));
        for (float v : c.values)
            put(out, bitsOf(v), order);
    }
    const auto byteSize = static_cast<uint32_t>(out.size() - 8);
    std::vector<uint8_t> size;
    put(size, byteSize, order);
    std::memcpy(out.data() + kByteSizeAt, size.data(), 4);
    // Cutting comes after the size is filled in, so a cut image still states its full length. The
    // minimum keeps a cut beyond the end from growing the image.
    if (cutTo) out.resize(std::min(*cutTo, out.size()));
    return out;
}

// Steps of 1/512 are exact in a float, so values can be compared bit by bit. Program 0 runs from
// 1/512 to 13/512 and program 31 ends at 416/512, or 0.8125; apart from Mix, no two programs share
// a value.
std::vector<float> distinctValues(int program) {
    std::vector<float> v;
    for (int i = 0; i < 13; ++i)
        v.push_back(static_cast<float>(program * 13 + i + 1) / 512.0f);
    v.push_back(0.25f); // Mix, which the plug-in must not take
    return v;
}

Chunk regularChunk(int program) {
    Chunk c;
    c.name = "Bank " + std::to_string(program + 1);
    c.values = distinctValues(program);
    return c;
}

Builder regularBank(int programs) {
    Builder b;
    for (int i = 0; i < programs; ++i)
        b.chunks.push_back(regularChunk(i));
    return b;
}

// Works out the name as a loader should keep it: cut to the 28-byte field, then at the first zero
// byte, then to 23 characters. With no zero byte find gives npos, and the minimum picks 23.
Loaded loadedFrom(const Chunk& chunk) {
    Loaded l;
    const std::string field = chunk.name.substr(0, kNameFieldSize);
    l.name = field.substr(0, std::min(field.find('\0'), std::size_t{23}));
    l.values = firstValues(chunk.values);
    return l;
}

std::vector<Case> loaderCases() {
    std::vector<Case> cases;
    auto add = [&](const char* label, Builder b, std::vector<std::optional<Loaded>> programs,
                   std::vector<Message> messages) {
        cases.push_back({label, std::move(b), std::move(programs), std::move(messages)});
    };

    const Builder full = regularBank(32);
    add("regular bank of 32 programs with 14 values each", full, loadedPrograms(full, 32), {});

    const Builder three = regularBank(3);
    add("3 programs declared", three, loadedPrograms(three, 3), {});

    Builder zero = regularBank(4);
    zero.numPrograms = 0;
    add("0 programs declared", zero, {}, {});

    Builder negative = regularBank(4);
    negative.numPrograms = -7;
    add("negative program count", negative, {}, {});

    Builder more = regularBank(40);
    add("40 programs: the first 32 load", more, loadedPrograms(more, 32), {});

    Builder declaredOnly = regularBank(32);
    declaredOnly.numPrograms = 1000;
    add("1000 declared, 32 present: nothing past the 32nd is read", declaredOnly,
        loadedPrograms(declaredOnly, 32), {});

    Builder chunkBank = regularBank(32);
    chunkBank.kind = kChunkBankMagic;
    add("a bank of opaque chunks (FBCh)", chunkBank, {}, {corrupted});

    Builder version2 = regularBank(32);
    version2.version = 2;
    add("header version 2", version2, {}, {corrupted});

    Builder badMagic = regularBank(32);
    badMagic.magic = 0x43636E4Cu; // 'CcnL'
    add("bank chunkMagic wrong", badMagic, {}, {corrupted});

    Builder misspelt = regularBank(32);
    misspelt.chunks[5].kind = 0x4678436Cu; // 'FxCl'
    add("FxCk misspelt in chunk 5", misspelt, loadedPrograms(misspelt, 5), {corrupted});

    Builder chunkMagic5 = regularBank(32);
    chunkMagic5.chunks[5].magic = 0x4363634Bu; // 'CccK'
    add("CcnK misspelt in chunk 5", chunkMagic5, loadedPrograms(chunkMagic5, 5), {corrupted});

    Builder lastValueMissing = regularBank(3);
    // The 13 values that are read are all there, so the program is set; the step over 14 values
    // then ends 4 bytes past the end.
    lastValueMissing.chunks[2].values.pop_back();
    lastValueMissing.chunks[2].numParams = 14;
    add("last chunk declares 14 values and holds 13: applied, then corrupted", lastValueMissing,
        loadedPrograms(lastValueMissing, 3), {corrupted});

    Builder cutInside = regularBank(3);
    // Two whole chunks of 112 bytes and 100 bytes of the third, where a header of 56 and 13 values
    // of 4 would need 108.
    cutInside.cutTo = kBankHeaderSize + 2 * (kChunkHeaderSize + 56) + 100;
    add("third chunk cut inside its first 108 bytes: not applied", cutInside,
        loadedPrograms(cutInside, 2), {corrupted});

    Builder headerOnly = regularBank(3);
    headerOnly.cutTo = kBankHeaderSize;
    add("programs declared, file ends after the header", headerOnly, {}, {corrupted});

    // Values 10..12 of program 0 come from the first three words of the next chunk, and the
    // next chunk still reads as a chunk.
    Builder fewer = regularBank(4);
    // Chunk 0 now takes 56 + 40 = 96 bytes while the read spans 108, so it runs 12 bytes, or three
    // words, into chunk 1.
    fewer.chunks[0].values.resize(10);
    {
        std::vector<std::optional<Loaded>> expected = loadedPrograms(fewer, 0);
        Loaded first;
        first.name = "Bank 1";
        for (int i = 0; i < 10; ++i)
            first.values[static_cast<std::size_t>(i)] =
                fewer.chunks[0].values[static_cast<std::size_t>(i)];
        // These are raw words taken as float bits, not converted numbers: the size 104 becomes a
        // tiny value near 1.5e-43.
        first.values[10] = floatOf(kChunkMagic);
        first.values[11] = floatOf(48 + 4 * 14); // the next chunk's byteSize
        first.values[12] = floatOf(kProgramMagic);
        expected.push_back(first);
        for (std::size_t i = 1; i < 4; ++i)
            expected.push_back(loadedFrom(fewer.chunks[i]));
        add("chunk 0 declares 10 values: 13 read, the next chunk found from the 10", fewer,
            expected, {});
    }

    Builder other = regularBank(32);
    other.fxID = 0x4F746872; // 'Othr'
    for (Chunk& c : other.chunks)
        c.fxID = 0x4F746872;
    add("a bank of another plug-in (other fxID)", other, loadedPrograms(other, 32), {});

    Builder empty;
    empty.cutTo = 0;
    add("an empty file", empty, {}, {corrupted});

    Builder bytes27 = regularBank(32);
    bytes27.cutTo = 27;
    add("a file of 27 bytes", bytes27, {}, {corrupted});

    Builder names = regularBank(3);
    names.chunks[0].name = std::string(28, 'N');                 // no terminator at all
    names.chunks[1].name = "Twenty-five letters long!";          // 25 characters
    names.chunks[2].name = std::string("Short") + '\0' + "junk"; // text after the terminator
    add("long and unterminated names are cut to 23 characters", names, loadedPrograms(names, 3),
        {});

    Builder backwards = regularBank(3);
    // The program is set before the count is used to find the next chunk, so chunk 1 counts as
    // loaded and chunk 2 is not reached.
    backwards.chunks[1].numParams = -14;
    add("a chunk declaring a negative value count: applied, then corrupted", backwards,
        loadedPrograms(backwards, 2), {corrupted});

    Builder huge = regularBank(3);
    // At four bytes each these values take 8589934588 bytes, more than 32 bits can hold; wrapped
    // to 32 bits that would come out as -4 and the walk would stay inside the file.
    huge.chunks[0].numParams = 0x7FFFFFFF;
    add("a chunk declaring 2^31-1 values: applied, then corrupted", huge, loadedPrograms(huge, 1),
        {corrupted});

    return cases;
}

} // namespace fixtures
