// The README's main command, run as a new user runs it: in a fresh copy of the sources, with
// nothing built, from the copy's top folder.
#include "PngRead.h"
#include "RenderTestSupport.h"

#include "Spectrogram.h"

using namespace rendertest;

namespace {

class ReadmeCommand : public TempDirTest {};

TEST_F(ReadmeCommand, RendersTheDemoAndItsSpectrogramFromAFreshCopy) {
    // What a clone holds: the tracked files, and here also the ones not yet committed; no
    // build folder.
    const fs::path source = SWIRLGATE_SOURCE_DIR;
    const fs::path copy = dir / "swirlgate";
    fs::create_directories(copy);
    const Outcome ls = runProgram(
        "/usr/bin/git", {"-C", source.string(), "ls-files", "-z", "-c", "-o", "--exclude-standard"},
        dir);
    if (ls.status != 0) GTEST_SKIP() << "git cannot list the sources: " << ls.err;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < ls.out.size();) {
        const std::size_t end = ls.out.find('\0', at);
        const fs::path rel = ls.out.substr(at, end - at);
        at = end + 1;
        if (!fs::is_regular_file(source / rel) && !fs::is_symlink(source / rel)) continue;
        fs::create_directories((copy / rel).parent_path());
        fs::copy(source / rel, copy / rel, fs::copy_options::copy_symlinks);
        ++copied;
    }
    ASSERT_GT(copied, 10u);
    ASSERT_FALSE(fs::exists(copy / "build"));

    // A new user has no registry entry of ours in the environment.
    unsetenv("SWIRLGATE_REGISTRY_DIR");
    const Outcome run = runProgram("/bin/bash", {"scripts/render"}, copy);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The shipped bank was found: the plug-in showed no message.
    EXPECT_EQ(run.err.find("Load Error"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wrote swirlgate-demo.wav and swirlgate-demo.png"), std::string::npos)
        << run.err;

    const Audio demo = readAudio(copy / "swirlgate-demo.wav");
    ASSERT_EQ(demo.rate, 44100);
    ASSERT_EQ(demo.channels.size(), 2u);
    EXPECT_EQ(demo.frames(), 441000u);
    for (const auto& ch : demo.channels) {
        EXPECT_GT(rms(ch), 0.01);
        float peak = 0.0f;
        for (float v : ch) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, 1.0f);
    }
    const Picture pic = readPng((copy / "swirlgate-demo.png").string());
    EXPECT_EQ(pic.width, spectrogram::imageWidth());
    EXPECT_EQ(pic.height, spectrogram::imageHeight(2));
}

} // namespace
