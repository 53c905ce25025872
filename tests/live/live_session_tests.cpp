// The live program under a session manager: a stand-in for one, written with liblo, announces
// nothing but answers as the protocol has it, opens the program in a session folder, has it
// save, shows and hides its window, and ends it; a stranger's messages are ignored.
#include "LiveWindowRig.h"
#include "plugin/SweepPlugin.h"

#include <lo/lo.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace livetest;

// One message as the stand-in received it.
struct Heard {
    std::string path, types;
    std::vector<std::string> strings;
};

// The manager's side: a UDP server of its own, and what it has heard, in order.
class StandInManager {
public:
    StandInManager() {
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, [](int, const char*, const char*) {});
        if (server_)
            lo_server_add_method(server_, nullptr, nullptr, &StandInManager::onMessage, this);
    }
    ~StandInManager() {
        if (client_) lo_address_free(client_);
        if (server_) lo_server_free(server_);
    }
    StandInManager(const StandInManager&) = delete;
    StandInManager& operator=(const StandInManager&) = delete;

    bool ok() const { return server_ != nullptr; }
    // By address, not by the machine's name as liblo gives it: a machine whose name is not in
    // its hosts file (a fresh container, a build root) could not reach itself by it.
    std::string url() const {
        return "osc.udp://127.0.0.1:" + std::to_string(lo_server_get_port(server_)) + "/";
    }
    // Waits (a limited time) for a message to path, handling everything before it.
    const Heard* await(const std::string& path, double seconds = 20) {
        const Heard* found = nullptr;
        waitFor(
            [&] {
                while (lo_server_recv_noblock(server_, 10) > 0) {
                }
                for (std::size_t k = seen_; k < heard_.size() && !found; ++k)
                    if (heard_[k].path == path) {
                        found = &heard_[k];
                        seen_ = k + 1;
                    }
                return found != nullptr;
            },
            seconds);
        return found;
    }
    lo_address client() const { return client_; }
    // To the program, from the address it announced from.
    template <class... Args> void send(const char* path, const char* types, Args... args) {
        lo_send_from(client_, server_, LO_TT_IMMEDIATE, path, types, args...);
    }

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc,
                         lo_message message, void* self) {
        auto& m = *static_cast<StandInManager*>(self);
        Heard h{path, types, {}};
        for (int i = 0; i < argc; ++i) {
            // liblo packs its arguments as they came, not aligned for an int.
            int32_t number = 0;
            if (types[i] == 'i') std::memcpy(&number, argv[i], sizeof number);
            h.strings.push_back(types[i] == 's'
                                    ? std::string(reinterpret_cast<const char*>(argv[i]))
                                    : std::to_string(number));
        }
        if (h.path == "/nsm/server/announce" && !m.client_) {
            lo_address source = lo_message_get_source(message);
            m.client_ =
                lo_address_new(lo_address_get_hostname(source), lo_address_get_port(source));
        }
        m.heard_.push_back(std::move(h));
        return 0;
    }
    lo_server server_ = nullptr;
    lo_address client_ = nullptr;
    std::vector<Heard> heard_;
    std::size_t seen_ = 0;
};

class LiveSessionTest : public LiveWindowRig {
protected:
    int32_t savedProgram(const fs::path& file) {
        SweepPlugin core;
        const std::string bytes = rendertest::slurp(file);
        if (!core.loadState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            return -1;
        return core.currentProgram();
    }
};

TEST_F(LiveSessionTest, OpensSavesShowsHidesAndQuitsOnTheManagersWord) {
    if (unusable()) return;
    StandInManager manager;
    ASSERT_TRUE(manager.ok());
    live = std::make_unique<Child>(
        std::vector<std::string>{SWIRLGATE_LIVE_PROGRAM},
        rendertest::Env{{"LSAN_OPTIONS", "suppressions=" SWIRLGATE_LIBJACK_SUPPRESSIONS},
                        {"JACK_DEFAULT_SERVER", server},
                        {"JACK_NO_START_SERVER", "1"},
                        {"XDG_CONFIG_HOME", (dir / "config").string()},
                        {"NSM_URL", manager.url()}},
        dir / "live.log");

    const Heard* announce = manager.await("/nsm/server/announce");
    ASSERT_NE(announce, nullptr) << liveSaid();
    ASSERT_EQ(announce->types, "sssiii");
    EXPECT_EQ(announce->strings[0], "KSW Swirlgate");
    EXPECT_NE(announce->strings[1].find(":optional-gui:"), std::string::npos);
    EXPECT_EQ(announce->strings[2], "swirlgate");
    manager.send("/reply", "ssss", "/nsm/server/announce", "Welcome", "stand-in",
                 ":server-control:");

    const std::string id = clientName("nTEST");
    const fs::path instance = dir / "session" / ("swirlgate." + id);
    manager.send("/nsm/client/open", "sss", instance.c_str(), "A Session", id.c_str());
    const Heard* opened = manager.await("/reply");
    ASSERT_NE(opened, nullptr) << liveSaid();
    EXPECT_EQ(opened->strings[0], "/nsm/client/open");
    // The client id is the JACK client's name, so the manager's connections find it again.
    EXPECT_TRUE(hasPort(id + ":midi_in"));
    ASSERT_NE(manager.await("/nsm/client/gui_is_shown"), nullptr);
    Window window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = findTopLevel()) != 0 && mapped(window); }, 20));

    manager.send("/nsm/client/hide_optional_gui", "");
    ASSERT_NE(manager.await("/nsm/client/gui_is_hidden"), nullptr);
    EXPECT_TRUE(waitFor([&] { return !mapped(window); }, 10));
    manager.send("/nsm/client/show_optional_gui", "");
    ASSERT_NE(manager.await("/nsm/client/gui_is_shown"), nullptr);
    EXPECT_TRUE(waitFor([&] { return mapped(window); }, 10));

    // One program on, then a save from a stranger, which is ignored, and the manager's.
    key(window, XK_Page_Up);
    const fs::path file = instance / "live.state";
    lo_server stranger = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    ASSERT_NE(stranger, nullptr);
    lo_send_from(manager.client(), stranger, LO_TT_IMMEDIATE, "/nsm/client/save", "");
    lo_server_free(stranger);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(file)) << "a stranger's save was obeyed";
    manager.send("/nsm/client/save", "");
    const Heard* saved = manager.await("/reply");
    ASSERT_NE(saved, nullptr) << liveSaid();
    EXPECT_EQ(saved->strings[0], "/nsm/client/save");
    EXPECT_EQ(savedProgram(file), 1);

    // The close box hides the window in a session rather than quitting.
    key(window, XK_Page_Up);
    pressCloseBox(window);
    ASSERT_NE(manager.await("/nsm/client/gui_is_hidden"), nullptr);
    EXPECT_TRUE(live->running());

    // Ended by the manager without a save: what was saved stays, the later change is not kept.
    live->signal(SIGTERM);
    EXPECT_EQ(live->wait(20), 0) << liveSaid();
    EXPECT_EQ(savedProgram(file), 1);
}

// What goes wrong in a session is said to the manager too, and ends the program.
TEST(LiveSession, ARefusalOrAMissingServerEndsItWithOneLine) {
    const fs::path dir =
        fs::temp_directory_path() / ("swirlgate-live-nsm-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "no JACK server");
        StandInManager manager;
        ASSERT_TRUE(manager.ok());
        Child live({SWIRLGATE_LIVE_PROGRAM, "--no-gui"},
                   {{"LSAN_OPTIONS", "suppressions=" SWIRLGATE_LIBJACK_SUPPRESSIONS},
                    {"JACK_DEFAULT_SERVER", "swirlgate-no-such-server-" + std::to_string(getpid())},
                    {"JACK_NO_START_SERVER", "1"},
                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                    {"NSM_URL", manager.url()}},
                   dir / "live.log", {"DISPLAY"});
        ASSERT_NE(manager.await("/nsm/server/announce"), nullptr);
        if (refuse) {
            manager.send("/error", "sis", "/nsm/server/announce", -4, "not welcome here");
        } else {
            manager.send("/reply", "ssss", "/nsm/server/announce", "Welcome", "stand-in", "");
            manager.send("/nsm/client/open", "sss", (dir / "instance").c_str(), "S", "nX");
            const Heard* error = manager.await("/error");
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->strings[0], "/nsm/client/open");
        }
        EXPECT_EQ(live.wait(20), 1);
        const std::string said = rendertest::slurp(dir / "live.log");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(refuse ? "not welcome here" : "JACK server"), std::string::npos)
            << said;
    }
    fs::remove_all(dir);
}

} // namespace
