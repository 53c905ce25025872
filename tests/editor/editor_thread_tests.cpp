// Parameter changes from other threads while the window's thread opens, idles and closes the
// editor. Meant for the ThreadSanitizer build (scripts/test runs it there), where a control
// touched from the wrong thread, or after close, is reported.
#include "EditorRig.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

TEST(EditorThreads, AutomationAndAudioWhileTheWindowOpensIdlesAndCloses) {
    EditorRig rig;
    std::atomic<bool> stop{false};
    std::atomic<int> automated{0};
    std::thread automation([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> index(-1, kNumParams); // careless hosts too
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!stop.load()) {
            rig.effect.setParameter(index(random), value(random));
            // What a program change does to the editor: the flag cleared, then every value
            // twice. (The real setProgram also turns the sweeps, which is the audio thread's
            // business and not under test here.)
            if (automated.fetch_add(1) % 500 == 0) {
                rig.effect.editorRefreshed.store(false);
                for (int pass = 0; pass < 2; ++pass)
                    for (int32_t k = 0; k < kNumParams; ++k)
                        rig.effect.setParameter(k, value(random));
            }
        }
    });
    std::thread audio([&] {
        while (!stop.load())
            rig.runAudio(1);
    });

    for (int cycle = 0; cycle < 40; ++cycle) {
        OffscreenWindow& window = rig.open();
        for (int i = 0; i < 5; ++i) {
            rig.editor().idle();
            // Whatever the other threads did, idle leaves each row showing one reading.
            for (int32_t k = 0; k < kNumParams; ++k)
                ASSERT_EQ(rig.editor().slider(k)->getValue(), rig.editor().display(k)->getValue());
        }
        static_cast<void>(window.screen().pixel(100, 100));
        rig.editor().close();
        rig.editor().idle();
    }
    stop.store(true);
    automation.join();
    audio.join();
    EXPECT_GT(automated.load(), 0);
}

} // namespace
