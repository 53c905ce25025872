// The default bank as each instance loads it: registry, file, checks and messages.
#include "BankFixtures.h"
#include "TestSupport.h"

#include "platform/win32/MessageSink.h"
#include "platform/win32/RegistryStore.h"
#include "platform/win32/Win32Api.h"
#include "plugin/ParameterTable.h"
#include "vst2/SweepEffect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

namespace {

using fixtures::Loaded;
using messagesink::Message;

const Message kRegistryFailed{false, MB_ICONERROR | MB_OK, "KSW Swirlgate: Load Error",
                              "KSW Swirlgate registry key could not be opened.\n"
                              "Please backup your settings and reinstall KSW Swirlgate."};
const Message kFileNotOpened{false, MB_ICONERROR | MB_OK, "KSW Swirlgate: Load Error",
                             "KSW Swirlgate preset file ksw-swirlgate-def.fxb could not be "
                             "opened.\nPlease backup and reinstall KSW Swirlgate."};
const Message kCorrupted{false, MB_ICONERROR | MB_OK, "KSW Swirlgate: Load Error",
                         "Preset file ksw-swirlgate-def.fxb is corrupted."};

// There is no default, so compilers can warn when a new message is left out; corrupted leaves the
// switch for the final return.
Message textOf(fixtures::Message m) {
    switch (m) {
    case fixtures::registryFailed:
        return kRegistryFailed;
    case fixtures::fileNotOpened:
        return kFileNotOpened;
    case fixtures::corrupted:
        break;
    }
    return kCorrupted;
}

// Reports VST 2.4 as 2400 and answers 0 to the rest, which is all the host these tests need.
intptr_t VSTCALLBACK hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// With no folder from the registry the loader looks in the root folder, so a bank there would
// change what a test without a usable entry sees.
bool rootBankExists() {
    return std::filesystem::exists("/ksw-swirlgate-def.fxb");
}

// Each test gets its own registry store, bank folder and message log.
class Loader : public ::testing::Test {
protected:
    // Members are made in this order and destroyed in reverse: the paths need dir, the settings
    // need the paths, and the environment is restored before the folder goes.
    support::TempDir dir;
    const std::string store = dir / "registry";
    const std::string folder = dir / "bank";
    const std::string log = dir / "messages";
    support::ScopedEnv registryEnv{registry::kDirVariable, store.c_str()};
    support::ScopedEnv logEnv{messagesink::kFileVariable, log.c_str()};

    void SetUp() override { std::filesystem::create_directories(folder); }

    void setRegistryPath(const std::string& value) {
        std::string error;
        ASSERT_TRUE(registry::setStringValue(store + "/registry.reg", bankformat::kRegistryKey,
                                             bankformat::kRegistryValue, value, error))
            << error;
    }
    void writeBank(const std::string& where, const std::vector<uint8_t>& bytes) {
        support::writeFile(where + "/ksw-swirlgate-def.fxb", bytes);
    }
    // The bank is loaded while the effect is constructed, so registry and file must be ready
    // before this call. The old log is removed first, so messages() reports on the newest instance
    // alone.
    std::unique_ptr<SweepEffect> create() {
        std::filesystem::remove(log);
        return std::make_unique<SweepEffect>(hostCallback);
    }
    std::vector<Message> messages() const { return messagesink::read(log); }
};

std::vector<Message> texts(const std::vector<fixtures::Message>& ms) {
    std::vector<Message> out;
    for (auto m : ms)
        out.push_back(textOf(m));
    return out;
}

// Compares bits rather than values, since some expected values are raw words of the file read as
// floats: a NaN matches itself, and 0 differs from -0.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks the unlisted programs too: an entry that is empty or past the end of the list means the
// program must still equal a newly made one. With 5 entries, programs 5 to 31 are held to the
// fresh values.
void expectPrograms(const SweepEffect& effect, const std::vector<std::optional<Loaded>>& expected) {
    const SweepProgram fresh;
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        SCOPED_TRACE(std::string("program ") + std::to_string(p));
        const SweepProgram& got = effect.core().program(p);
        const auto i = static_cast<std::size_t>(p);
        if (i < expected.size() && expected[i]) {
            EXPECT_STREQ(got.name, expected[i]->name.c_str());
            for (int32_t k = 0; k < kMix; ++k)
                EXPECT_TRUE(
                    sameBits(got.value(k), expected[i]->values[static_cast<std::size_t>(k)]))
                    << kParameterTable[static_cast<std::size_t>(k)].name << " is " << got.value(k);
        } else {
            EXPECT_STREQ(got.name, "Default");
            for (int32_t k = 0; k < kMix; ++k)
                EXPECT_TRUE(sameBits(got.value(k), fresh.value(k)))
                    << kParameterTable[static_cast<std::size_t>(k)].name << " is " << got.value(k);
        }
        // Mix is 1 in both cases, although the regular chunks hold 0.25 for it.
        EXPECT_EQ(got.value(kMix), 1.0f);
    }
}

// Program 0 is current, and every current value is program 0's.
void expectProgramZeroCurrent(SweepEffect& effect) {
    EXPECT_EQ(effect.getProgram(), 0);
    for (int32_t k = 0; k < kNumParams; ++k) {
        // kNumFilter is left out because the effect reads it back in steps, while the program
        // keeps the value as loaded.
        if (k != kNumFilter) {
            EXPECT_TRUE(sameBits(effect.getParameter(k), effect.core().program(0).value(k))) << k;
        }
    }
}

TEST_F(Loader, EachBankLeavesItsProgramsAndMessages) {
    setRegistryPath(folder);
    for (const fixtures::Case& c : fixtures::loaderCases()) {
        SCOPED_TRACE(c.label);
        writeBank(folder, c.bank.image());
        auto effect = create();
        EXPECT_EQ(messages(), texts(c.messages));
        expectPrograms(*effect, c.programs);
        expectProgramZeroCurrent(*effect);
    }
}

// Images in the machine's own order go through the same walk with no conversion, and mean the
// same as the file-order ones do with it.
TEST_F(Loader, NativeOrderImagesLoadTheSameWithoutSwapping) {
    auto probe = create();
    EXPECT_EQ(SweepPlugin::needsByteSwap(), std::endian::native == std::endian::little);
    for (const fixtures::Case& c : fixtures::loaderCases()) {
        SCOPED_TRACE(c.label);
        // Without a swap the image is in the machine's order, with a swap in file order. On a
        // big-endian machine both are the same bytes and swapping would spoil them, so that half
        // is skipped.
        for (const bool swap : {false, true}) {
            std::vector<uint8_t> image =
                c.bank.image(swap ? fixtures::Order::file : fixtures::Order::native);
            if (swap && std::endian::native == std::endian::big) continue; // same as native
            auto effect = create();
            EXPECT_EQ(effect->core().loadBankImage(image.data(), image.size(), swap), c.messages.empty());
            expectPrograms(*effect, c.programs);
        }
    }
}

TEST_F(Loader, WithoutRegistryEntryBothMessagesAndFreshPrograms) {
    if (rootBankExists()) GTEST_SKIP() << "/ksw-swirlgate-def.fxb exists on this machine";
    writeBank(folder, fixtures::regularBank(32).image()); // present, but nothing points here
    // The order counts: the store is kept between the rounds, so the case with no key must come
    // before the one that creates it.
    for (const bool keyWithoutValue : {false, true}) {
        SCOPED_TRACE(keyWithoutValue ? "key without its value" : "no key");
        if (keyWithoutValue) {
            std::string error;
            ASSERT_TRUE(registry::setStringValue(store + "/registry.reg", bankformat::kRegistryKey,
                                                 "other", "x", error));
        }
        auto effect = create();
        // A failed registry lookup does not end the load; the file is still tried, hence two
        // messages.
        EXPECT_EQ(messages(), (std::vector<Message>{kRegistryFailed, kFileNotOpened}));
        expectPrograms(*effect, {});
        for (int32_t p = 0; p < kNumPrograms; ++p) {
            effect->setProgram(p);
            char name[kVstMaxProgNameLen] = {};
            effect->getProgramName(name);
            // The stored name is plain Default; the number appears only when the name is asked for
            // through the effect.
            EXPECT_EQ(std::string(name), std::string("Default ") + std::to_string(p + 1));
        }
    }
}

// A folder whose name, with its terminator, takes exactly the 200 bytes offered, and one a
// byte longer, which the registry does not hand over at all.
TEST_F(Loader, RegistryValueOfTwoHundredBytesFitsAndOneMoreDoesNot) {
    if (rootBankExists()) GTEST_SKIP() << "/ksw-swirlgate-def.fxb exists on this machine";
    for (const std::size_t length : {std::size_t{199}, std::size_t{200}}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        std::string deep = folder;
        // Grows the path by 17 characters at a time and leaves room for a slash and a last name.
        // From 40 characters to 199, nine rounds reach 193, the slash makes 194 and five letters
        // fill the rest. The starting folder must be shorter than the target.
        while (deep.size() + 20 < length) {
            deep += '/';
            deep += std::string(16, 'd');
        }
        deep += '/';
        deep += std::string(length - deep.size(), 'e');
        ASSERT_EQ(deep.size(), length);
        std::filesystem::create_directories(deep);
        writeBank(deep, fixtures::regularBank(32).image());
        setRegistryPath(deep);

        auto effect = create();
        if (length == 199) {
            EXPECT_EQ(messages(), std::vector<Message>{});
            EXPECT_STREQ(effect->core().program(31).name, "Bank 32");
        } else {
            // The buffer stays zero-filled, so the name alone is looked for in the root folder.
            EXPECT_EQ(messages(), (std::vector<Message>{kRegistryFailed, kFileNotOpened}));
            expectPrograms(*effect, {});
        }
    }
}

TEST_F(Loader, FolderNamedWithWindowsSeparatorsAndTrailingOne) {
    // On Linux a backslash is an ordinary character, so untranslated this value would name a
    // folder that does not exist.
    setRegistryPath(folder + "\\");
    writeBank(folder, fixtures::regularBank(2).image());
    auto effect = create();
    EXPECT_EQ(messages(), std::vector<Message>{});
    EXPECT_STREQ(effect->core().program(1).name, "Bank 2");
}

TEST_F(Loader, BankPathThatIsAFolderIsCorrupted) {
    setRegistryPath(folder);
    // A folder can be opened for reading on Linux, but reading from it fails, so the message is
    // the one for a corrupted file, not an unopened one.
    std::filesystem::create_directories(folder + "/ksw-swirlgate-def.fxb");
    auto effect = create();
    EXPECT_EQ(messages(), std::vector<Message>{kCorrupted});
    expectPrograms(*effect, {});
}

TEST_F(Loader, FileLargerThanSixteenMebibytesIsRefusedUnread) {
    setRegistryPath(folder);
    std::vector<uint8_t> image = fixtures::regularBank(32).image();
    // This makes 16777217 bytes, one over the limit. The bank in front is complete, so without the
    // size check its 32 programs would load and the test would fail.
    image.resize((std::size_t{16} << 20) + 1, 0); // a sound bank followed by padding
    writeBank(folder, image);
    auto effect = create();
    EXPECT_EQ(messages(), std::vector<Message>{kCorrupted});
    expectPrograms(*effect, {});
}

} // namespace
