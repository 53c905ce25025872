// The Win32 stand-ins: the registry over its text store, the message box and Windows paths.
#include "TestSupport.h"

#include "platform/win32/MessageSink.h"
#include "platform/win32/RegistryStore.h"
#include "platform/win32/Win32Api.h"
#include "platform/win32/WindowsPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

constexpr char kKey[] = "SOFTWARE\\brindlemark\\Swirlgate1";

class StandIn : public ::testing::Test {
protected:
    support::TempDir dir;
    const std::string store = dir / "store";
    // Members are built in declaration order, so dir has to come before store, and store before
    // this line, which takes its characters.
    support::ScopedEnv registryEnv{registry::kDirVariable, store.c_str()};

    // The variable already names the store when this runs; the folder must exist before writeStore
    // can put a file in it.
    void SetUp() override { std::filesystem::create_directories(store); }
    void writeStore(const std::string& text) { support::writeText(store + "/registry.reg", text); }

    // The value's data as RegQueryValueExA gives it into a buffer of `room` bytes filled with
    // '#', the result code and the size it reports.
    struct Query {
        LONG result;
        DWORD size;
        std::string buffer;
    };
    Query query(const char* value, DWORD room, const char* key = kKey) {
        HKEY k = nullptr;
        // The result of the open goes straight into q. If it fails, the caller gets that code with
        // size 0 and an empty buffer, so a missing key and a missing value are both read from
        // result.
        Query q{RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k), 0, {}};
        if (q.result != ERROR_SUCCESS) return q;
        std::string buffer(room, '#');
        // The size goes in as the room available and comes back as the size the call reports,
        // which may be larger than the room.
        q.size = room;
        q.result = RegQueryValueExA(k, value, nullptr, nullptr,
                                    reinterpret_cast<LPBYTE>(buffer.data()), &q.size);
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
        q.buffer = buffer;
        return q;
    }
};

TEST_F(StandIn, QueryGivesTheTextAndItsTerminatorOrTheSizeItNeeds) {
    writeStore("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n"
               "\"path\"=\"/opt/vst\"\n");
    // "/opt/vst" is 8 characters, so 9 bytes is the least that holds it with its terminator; the
    // next query offers 8.
    Query fits = query("path", 9);
    EXPECT_EQ(fits.result, ERROR_SUCCESS);
    EXPECT_EQ(fits.size, 9u);
    // The explicit length keeps the terminator in the comparison; without it the string would stop
    // before the zero.
    EXPECT_EQ(fits.buffer, std::string("/opt/vst\0", 9));

    Query tooSmall = query("path", 8);
    EXPECT_EQ(tooSmall.result, ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall.size, 9u);
    EXPECT_EQ(tooSmall.buffer, std::string(8, '#')) << "the buffer is left as it was";

    EXPECT_EQ(query("PATH", 64).result, ERROR_SUCCESS) << "names compare without case";
    EXPECT_EQ(query("missing", 64).result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query("path", 64, "SOFTWARE\\brindlemark\\Other").result, ERROR_FILE_NOT_FOUND);

    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD size = 0, type = REG_NONE;
    // With no data buffer the call just reports size and type, and succeeds although size came in
    // as 0.
    EXPECT_EQ(RegQueryValueExA(k, "path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE) << "a closed handle is refused";
}

TEST_F(StandIn, MachineKeysAreReadOnlyAsForAUserWhoIsNoAdministrator) {
    writeStore("[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n\"path\"=\"/x\"\n");
    HKEY k = nullptr;
    // KEY_ALL_ACCESS includes the right to write, which is what gets refused; the same key opens
    // with KEY_READ below.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &k), ERROR_ACCESS_DENIED);
    EXPECT_EQ(k, nullptr);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // The store has a line for the deepest key alone, so this parent exists through that path, and
    // its different case must not matter.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\BRINDLEMARK", 0, KEY_READ, &k),
              ERROR_SUCCESS)
        << "a parent of a stored key exists";
    HKEY sub = nullptr;
    // The name is taken relative to the open key k, not to a root.
    EXPECT_EQ(RegOpenKeyExA(k, "Swirlgate1", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(StandIn, StoreLinesThatAreNotEntriesAreIgnored) {
    // Up to the overlong name, the lines are headers or things to skip: a comment, junk, another
    // root, a dword, a missing closing quote. The "Path" and "other" entries that follow must
    // still be found under the right key.
    writeStore("Windows Registry Editor Version 5.00\r\n"
               "; a comment\r\n"
               "garbage line without meaning\n"
               "[HKEY_CURRENT_USER\\SOFTWARE\\brindlemark\\Swirlgate1]\n"
               "\"path\"=\"/from/another/root\"\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n"
               "\"path\"=dword:00000001\n"
               "\"path\"=\"unterminated\n"
               "\"" +
               std::string(5000, 'x') +
               "\"=\"too long a line\"\n"
               "  \"Path\" = \"C:\\\\Program Files\\\\VST \\\"quoted\\\"\"  \n"
               "\"other\"=\"" +
               std::string(300, 'o') + "\"\n");
    Query q = query("path", 64);
    ASSERT_EQ(q.result, ERROR_SUCCESS);
    // The store text has doubled backslashes and backslashed quotes; reading undoes both, and
    // drops the spaces around name, equals sign and value.
    EXPECT_STREQ(q.buffer.c_str(), "C:\\Program Files\\VST \"quoted\"");
    Query other = query("other", 400);
    EXPECT_EQ(other.result, ERROR_SUCCESS);
    EXPECT_EQ(other.size, 301u);
}

TEST_F(StandIn, WithoutTheVariableTheUserStoreComesBeforeTheSystemOnes) {
    // The null value takes away the variable the fixture set, so the lookup falls back to the XDG
    // folders.
    support::ScopedEnv noDir(registry::kDirVariable, nullptr);
    const std::string user = dir / "config", system1 = dir / "xdg1", system2 = dir / "xdg2";
    support::ScopedEnv home("XDG_CONFIG_HOME", user.c_str());
    // The relative entry in the middle is missing from the expected list, while the absolute ones
    // keep their order.
    const std::string dirs = system1 + ":relative/ignored:" + system2;
    support::ScopedEnv configDirs("XDG_CONFIG_DIRS", dirs.c_str());
    EXPECT_EQ(registry::storeFiles(),
              (std::vector<std::string>{user + "/swirlgate/registry.reg",
                                        system1 + "/swirlgate/registry.reg",
                                        system2 + "/swirlgate/registry.reg"}));

    std::string error;
    // Written first to the last file in the list: the query has to pass over two stores that do
    // not exist yet. The folders are not there either, so setting a value must create them.
    ASSERT_TRUE(registry::setStringValue(system2 + "/swirlgate/registry.reg", kKey, "path",
                                         "/system", error));
    EXPECT_STREQ(query("path", 64).buffer.c_str(), "/system");
    // The system value stays in place, so this shows the earlier store winning, and that the
    // previous answer was not kept.
    ASSERT_TRUE(
        registry::setStringValue(user + "/swirlgate/registry.reg", kKey, "path", "/user", error));
    EXPECT_STREQ(query("path", 64).buffer.c_str(), "/user");
}

TEST_F(StandIn, SettingAValueKeepsEveryOtherLine) {
    const std::string file = store + "/registry.reg";
    writeStore("REGEDIT4\n; kept\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"a\"=\"1\"\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n\"path\"=\"/old\"\n"
               "\"keep\"=\"yes\"\n");
    std::string error;
    ASSERT_TRUE(registry::setStringValue(file, kKey, "path", "/new \"one\"", error)) << error;
    EXPECT_EQ(support::readText(file),
              "REGEDIT4\n; kept\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"a\"=\"1\"\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\brindlemark\\Swirlgate1]\n"
              "\"path\"=\"/new \\\"one\\\"\"\n\"keep\"=\"yes\"\n");
    EXPECT_STREQ(query("path", 64).buffer.c_str(), "/new \"one\"");
    // An entry takes one line of the store, so a value with a line break is refused.
    EXPECT_FALSE(registry::setStringValue(file, kKey, "path", "two\nlines", error));
}

TEST(MessageBoxStandIn, RecordsEveryMessageInOrderForOtherProcessesToRead) {
    support::TempDir dir;
    const std::string log = dir / "log";
    support::ScopedEnv env(messagesink::kFileVariable, log.c_str());
    EXPECT_EQ(
        MessageBoxA(nullptr, "first\nline\twith tab \\ back", "Caption", MB_ICONERROR | MB_OK),
        IDOK);
    // The address of dir merely serves as an owner window that is not null, recorded as true
    // below; the null caption comes back as "Error".
    EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(&dir), "second", nullptr, MB_OK), IDOK);
    const std::vector<messagesink::Message> got = messagesink::read(log);
    EXPECT_EQ(got, (std::vector<messagesink::Message>{
                       {false, 0x10, "Caption", "first\nline\twith tab \\ back"},
                       {true, 0, "Error", "second"}}));
}

TEST(WindowsPathStandIn, BackslashesBecomeSlashesAndStringsJoin) {
    support::TempDir dir;
    support::writeText(dir / "file", "x");
    std::string windows = dir.path().string() + "\\file";
    std::FILE* f = openWindowsPath(windows.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    char buffer[16] = "abc";
    // The joined text needs 8 of the 16 bytes, terminator included, and the call returns its first
    // argument.
    EXPECT_EQ(lstrcatA(buffer, "\\def"), buffer);
    EXPECT_STREQ(buffer, "abc\\def");
    EXPECT_EQ(lstrcatA(nullptr, "x"), nullptr);
}

} // namespace
