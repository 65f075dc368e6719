// modRegistry against the real registry of a fresh Wine prefix. Every case
// works below its own key of HKCU\Software\GlyphaneTest, which the fixture
// removes again.
#include "platform/modRegistry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/read_only_key.h"
#include "win/unique.h"

namespace {

// Checks the registry helpers for trimming, reading, writing and deleting through real keys, and
// compares their answers with what the registry then holds. The fixture gives a case its own key,
// named after the test, and compares the next free handle before and after the body, so a helper
// that leaves a key open fails the case. put_raw and get_raw go straight to the API for states
// that the helpers do not write or would hide. Two plain tests come first: one proves the handle
// probe itself, the other is a table of strings that touches no registry.
const wchar_t root[] = L"Software\\GlyphaneTest";

// The value that the next handle would get. Wine counts no handles
// (GetProcessHandleCount gives 0) but hands out the lowest free slot, so a
// key left open shows as a different next handle.
HANDLE next_handle() {
    HANDLE value;
    {
        // The inner scope closes the event before the function returns, so its slot is free again
        // and a second call gives the same value. The result is a closed handle, fit for comparing
        // and nothing else.
        win::unique_handle probe(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        value = probe.get();
    }
    return value;
}

// SetUp deletes the key but does not make it, so a case starts with path_ missing and its first
// write has to create it.
class ModRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // Copying char by char into wide characters is enough because a test's name is a plain
        // ASCII identifier.
        path_ = std::wstring(root) + L"\\" + std::wstring(name.begin(), name.end());
        // Also opens and keeps advapi32's own handle of HKEY_CURRENT_USER.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        handle_before_ = next_handle();
    }
    // Runs after the test body has ended, so the keys held by its local unique_hkey objects are
    // closed by now and do not count as left open.
    void TearDown() override {
        // Checked before the fixture opens anything of its own.
        EXPECT_EQ(handle_before_, next_handle()) << "a handle was left open";
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }

    // Stores exactly these bytes, so that cases can hold data that the
    // module itself would never write.
    void put_raw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        win::unique_hkey key;
        // Creates the key or opens the one that is there, so a case may call this repeatedly. A
        // failed ASSERT leaves only this helper; the test body goes on.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), bytes));
    }

    // The value's type and bytes as the registry holds them.
    bool get_raw(const std::wstring& path, const wchar_t* name, DWORD& type,
                 std::vector<BYTE>& data) {
        win::unique_hkey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query passes no buffer and learns type and size; the second, below, fetches
        // the bytes. With a size of 0 there is nothing to fetch, and data stays empty.
        LONG rc = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size);
        data.assign(size, 0);
        if (rc == ERROR_SUCCESS && size)
            rc = RegQueryValueExW(key.get(), name, nullptr, &type, data.data(), &size);
        return rc == ERROR_SUCCESS;
    }

    std::wstring path_;
    HANDLE handle_before_ = nullptr;
};

// The fixture's check that no key stays open rests on this probe.
TEST(NextHandle, SeesAnOpenKey) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\GlyphaneTest\\Nothing");
    const HANDLE before = next_handle();
    win::unique_hkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()));
    EXPECT_NE(before, next_handle());
    // Closing the key must give its slot back, or the probe would also report keys that were
    // closed properly.
    key.reset();
    EXPECT_EQ(before, next_handle());
}

// Trimming takes at most one backslash from each end: three in a row leave one, and a single one
// leaves the empty string without being counted twice. Inner doubles and forward slashes stay as
// they are.
TEST(TrimKeyPath, StripsOneBackslashAtEachEnd) {
    struct row {
        const wchar_t* in;
        const wchar_t* out;
    };
    const row rows[] = {
        {L"", L""},
        {L"\\", L""},
        {L"\\\\", L""},
        {L"Software\\Patchou\\MsgPlus2", L"Software\\Patchou\\MsgPlus2"},
        {L"\\Software\\Patchou", L"Software\\Patchou"},
        {L"Software\\Patchou\\", L"Software\\Patchou"},
        {L"\\Software\\", L"Software"},
        {L"\\\\Software\\\\", L"\\Software\\"},
        {L"\\\\\\", L"\\"},
        {L"Software\\\\Patchou", L"Software\\\\Patchou"},
        {L"/Software/", L"/Software/"},
        {L"a", L"a"},
    };
    for (const row& r : rows)
        EXPECT_EQ(std::wstring(r.out), trim_key_path(r.in)) << "trim_key_path(\"" << r.in << "\")";
}

TEST_F(ModRegistry, GetRegStringReadsWhatIsStored) {
    const wchar_t text[] = L"C:\\Program Files\\Host Plugins";
    const wchar_t no_end[] = {L'a', L'b', L'c'};
    const wchar_t empty[] = L"";
    const char ansi_bytes[] = "xyz";
    put_raw(L"Dir", REG_SZ, text, sizeof text);
    // Six bytes, three characters and no null: a reader that took the last character for the
    // terminator would return "ab".
    put_raw(L"NoTerminator", REG_SZ, no_end, sizeof no_end);
    put_raw(L"Empty", REG_SZ, empty, sizeof empty);
    // No data at all, unlike Empty above, which holds one null character. The table expects the
    // fallback here and the empty string there.
    put_raw(L"ZeroBytes", REG_SZ, nullptr, 0);
    put_raw(L"Binary", REG_BINARY, text, sizeof text);
    // Half a wide character, so the value exists but holds no whole one; the result is the empty
    // string, not the fallback.
    put_raw(L"OneByte", REG_BINARY, ansi_bytes, 1);
    put_raw(L"", REG_SZ, L"unnamed", sizeof L"unnamed");
    put_raw(L"Blanks", REG_SZ, L"   ", sizeof L"   ");

    struct row {
        const char* what;
        std::wstring key;
        const wchar_t* name;
        const wchar_t* expected;
    };
    const std::wstring k = path_;
    const row rows[] = {
        {"a string with its terminator", k, L"Dir", text},
        {"data without a terminator keeps its last character", k, L"NoTerminator", L"abc"},
        {"the empty string is no missing value", k, L"Empty", L""},
        {"zero bytes give the fallback", k, L"ZeroBytes", L"fallback"},
        {"the type is not examined", k, L"Binary", text},
        {"a lone byte is no character", k, L"OneByte", L""},
        {"blanks are a value", k, L"Blanks", L"   "},
        {"the empty name is the default value", k, L"", L"unnamed"},
        {"\"*\" is the default value", k, L"*", L"unnamed"},
        {"a missing value gives the fallback", k, L"Missing", L"fallback"},
        {"a missing key gives the fallback", k + L"\\Missing", L"Dir", L"fallback"},
        {"a leading backslash is dropped", L"\\" + k, L"Dir", text},
        {"a trailing backslash is dropped", k + L"\\", L"Dir", text},
        {"both are dropped", L"\\" + k + L"\\", L"Dir", text},
        {"two at the front name another key", L"\\\\" + k, L"Dir", L"fallback"},
    };
    // The fallback text is stored nowhere, so getting it back can only mean that no value was
    // taken.
    for (const row& r : rows)
        EXPECT_EQ(std::wstring(r.expected),
                  GetRegString(HKEY_CURRENT_USER, r.key, r.name, L"fallback"))
            << r.what;
}

TEST_F(ModRegistry, StarReachesTheDefaultValueNotAValueNamedStar) {
    // A null name is the API's way to the default value. With a real value named "*" beside it,
    // the two texts show which one was read.
    put_raw(nullptr, REG_SZ, L"default", sizeof L"default");
    put_raw(L"*", REG_SZ, L"star", sizeof L"star");
    EXPECT_EQ(L"default", GetRegString(HKEY_CURRENT_USER, path_, L"*", L""));

    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, path_, L"*", L"written"));
    EXPECT_EQ(L"written", GetRegString(HKEY_CURRENT_USER, path_, L"", L""));
    DWORD type = 0;
    std::vector<BYTE> data;
    // Read raw, because GetRegString turns "*" into the default value and cannot reach this one.
    // The size tells them apart: "star" takes 10 bytes with its null, "written" would take 16.
    ASSERT_TRUE(get_raw(path_, L"*", type, data));
    EXPECT_EQ(sizeof L"star", data.size()) << "the value named \"*\" is untouched";
}

TEST_F(ModRegistry, SetRegStringCreatesTheWholeChain) {
    const std::wstring deep = path_ + L"\\SOFTWARE\\Patchou\\MsgPlus2\\RegisteredPlugins";
    // Neither path_ nor anything below it exists yet, so this one call has to make five levels,
    // with a backslash to trim at both ends.
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"\\" + deep + L"\\", L"Glyphane By Zarvik",
                             L"glyphane.plug"));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(get_raw(deep, L"Glyphane By Zarvik", type, data));
    EXPECT_EQ(DWORD(REG_SZ), type);
    const wchar_t expected[] = L"glyphane.plug";
    // 13 characters and the null make 28 bytes. This has to be an ASSERT: the memcmp below reads
    // that many bytes from data.
    ASSERT_EQ(sizeof expected, data.size()) << "the text and one terminating null";
    EXPECT_EQ(0, memcmp(expected, data.data(), data.size()));

    // An existing key is opened, and its value replaced.
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, deep, L"Glyphane By Zarvik", L"other"));
    EXPECT_EQ(L"other", GetRegString(HKEY_CURRENT_USER, deep, L"Glyphane By Zarvik", L""));
}

TEST_F(ModRegistry, RoundTripKeepsTheText) {
    const std::wstring texts[] = {
        L"",
        L"C:\\Program Files\\Messenger Plus! 2\\Plugins",
        L"trailing backslash\\",
        L" blanks around ",
        // Greek, Cyrillic and CJK: not in the ANSI code page of the prefix.
        L"C:"
        L"\\\u03a0\u03c1\u03cc\u03b3\u03c1\u03b1\u03bc\u03bc\u03b1\\\u041f\u043b\u0430\u0433\u0438"
        L"\u043d\u044b\\\u63d2\u4ef6",
    };
    int n = 0;
    for (const std::wstring& text : texts) {
        const std::wstring name = L"v" + std::to_wstring(n++);
        ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, path_, name, text));
        // For the empty text the fallback matters: a value stored with zero bytes would come back
        // as "fallback", so this also shows that the terminator is written.
        EXPECT_EQ(text, GetRegString(HKEY_CURRENT_USER, path_, name, L"fallback"))
            << "value " << n - 1;
    }
}

// Opens the key for the helper of the same name in testsupport, which takes a handle. The handle
// is closed on return, so it does not upset the check in TearDown.
bool make_read_only(const std::wstring& path) {
    win::unique_hkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.put()) !=
        ERROR_SUCCESS)
        return false;
    return testsupport::make_read_only(key.get()) == ERROR_SUCCESS;
}

TEST_F(ModRegistry, ReadOnlyKeyIsReadButNotWritten) {
    const std::wstring locked = path_ + L"\\Locked";
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, locked, L"PluginDir", L"C:\\Plugins"));
    ASSERT_TRUE(make_read_only(locked));
    win::unique_hkey probe;
    // Proves the precondition first: were full access still granted, the refused write below would
    // show nothing about the module.
    const LONG full =
        RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_ALL_ACCESS, probe.put());
    probe.reset();
    ASSERT_EQ(ERROR_ACCESS_DENIED, full) << "the key must refuse full access for this case";

    // Reading must work without write access, so a GetRegString that asked for full access would
    // return "fb" here.
    EXPECT_EQ(L"C:\\Plugins", GetRegString(HKEY_CURRENT_USER, locked, L"PluginDir", L"fb"));

    // Cleared so that an error left by an earlier call cannot pass for the one SetRegString has to
    // set.
    SetLastError(0);
    EXPECT_FALSE(SetRegString(HKEY_CURRENT_USER, locked, L"PluginDir", L"C:\\Other"));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError()) << "the caller can tell why";
    EXPECT_EQ(L"C:\\Plugins", GetRegString(HKEY_CURRENT_USER, locked, L"PluginDir", L"fb"));
}

// The key needs trimming at both ends and the name is "*", so both have to be translated inside
// the calls; the caller's strings must not show it.
TEST_F(ModRegistry, CallerStringsAreNotChanged) {
    std::wstring key = L"\\" + path_ + L"\\";
    std::wstring name = L"*";
    std::wstring data = L"data";
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, name, data));
    EXPECT_EQ(L"data", GetRegString(HKEY_CURRENT_USER, key, name, data));
    EXPECT_EQ(L"\\" + path_ + L"\\", key);
    EXPECT_EQ(L"*", name);
    EXPECT_EQ(L"data", data);
}

TEST_F(ModRegistry, DeleteRegTreeTakesEverythingBelowAndOnlyThat) {
    // Enough subkeys that deleting them changes the enumeration's indexes.
    const std::wstring tree = path_ + L"\\Tree";
    // Each subkey has a child of its own, so a delete that handles one level only would fail on
    // it.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, tree + L"\\k" + std::to_wstring(i) + L"\\deep",
                                 L"*", L"x"));
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, tree, L"value", L"x"));
    // A sibling of the tree, there to show that the delete does not reach the parent's other keys.
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, path_ + L"\\Beside", L"value", L"stays"));

    ASSERT_TRUE(delete_reg_tree(HKEY_CURRENT_USER, tree));
    EXPECT_FALSE(reg_key_exists(HKEY_CURRENT_USER, tree));
    EXPECT_EQ(L"stays", GetRegString(HKEY_CURRENT_USER, path_ + L"\\Beside", L"value", L""));
    // What is not there counts as deleted; the hive itself is never asked for.
    EXPECT_TRUE(delete_reg_tree(HKEY_CURRENT_USER, tree));
    SetLastError(0);
    // The lone backslash trims to an empty path, which would name HKEY_CURRENT_USER itself, so the
    // call must refuse it and set an error.
    EXPECT_FALSE(delete_reg_tree(HKEY_CURRENT_USER, L"\\"));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(ModRegistry, DeleteRegKeyIfEmptyLeavesAKeyThatHoldsAnything) {
    const struct {
        const char* name;
        const wchar_t* value;  // set in the key, or null
        const wchar_t* subkey; // made below it, or null
        // Both the result expected from the call and whether the key is gone afterwards.
        bool deleted;
    } cases[] = {
        {"empty", nullptr, nullptr, true},
        {"a named value", L"PluginDir", nullptr, false},
        {"the default value", L"*", nullptr, false},
        {"a subkey", nullptr, L"RegisteredPlugins", false},
    };
    for (const auto& c : cases) {
        const std::wstring key = path_ + L"\\" + std::wstring(c.name, c.name + strlen(c.name));
        win::unique_hkey made;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, made.put(), nullptr));
        // Closed before the delete, since Windows keeps a deleted key until its last handle is
        // closed.
        made.reset();
        if (c.value)
            ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, c.value, L"x"));
        if (c.subkey)
            ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key + L"\\" + c.subkey, L"v", L"x"));
        EXPECT_EQ(c.deleted, delete_reg_key_if_empty(HKEY_CURRENT_USER, key)) << c.name;
        EXPECT_EQ(!c.deleted, reg_key_exists(HKEY_CURRENT_USER, key)) << c.name;
        // Reporting false is not enough: the value must still be in the key.
        if (c.value)
            EXPECT_TRUE(reg_value_exists(HKEY_CURRENT_USER, key, c.value)) << c.name;
    }
    // As with delete_reg_tree, a key that was never there counts as deleted.
    EXPECT_TRUE(delete_reg_key_if_empty(HKEY_CURRENT_USER, path_ + L"\\never there"));
}

} // namespace
