// What proves a file ours, on the built files and on damaged copies: bytes
// that anyone may have written are parsed, so no cut or bent offset may
// read outside them or be taken for ours.
#include "platform/plugin_file.h"

#include "platform/version_resource.h"
#include "win/unique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> read_file(const char* variable) {
    const char* path = std::getenv(variable);
    std::ifstream in(path ? path : "", std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that end where a page that no one may read begins, so that a read
// past them faults instead of landing in the heap unseen.
class fenced_bytes {
  public:
    explicit fenced_bytes(size_t capacity) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        readable_ = (capacity + page_ - 1) / page_ * page_;
        region_.reset(
            VirtualAlloc(nullptr, readable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        fenced_ = region_ && VirtualProtect(static_cast<BYTE*>(region_.get()) + readable_, page_,
                                            PAGE_NOACCESS, &old);
    }
    bool ready() const { return fenced_; }

    // The first size bytes of from, ending at the fence.
    BYTE* place(const BYTE* from, size_t size) {
        BYTE* at = static_cast<BYTE*>(region_.get()) + readable_ - size;
        std::memcpy(at, from, size);
        return at;
    }

  private:
    win::unique_virtual region_;
    size_t page_ = 0, readable_ = 0;
    bool fenced_ = false;
};

TEST(FencedBytes, AReadPastTheEndFaults) {
    const BYTE bytes[] = {1, 2, 3};
    fenced_bytes fence(sizeof bytes);
    ASSERT_TRUE(fence.ready());
    const BYTE* at = fence.place(bytes, sizeof bytes);
    EXPECT_EQ(at[2], 3);
    MEMORY_BASIC_INFORMATION after{};
    ASSERT_NE(VirtualQuery(at + sizeof bytes, &after, sizeof after), 0u);
    EXPECT_EQ(after.Protect, static_cast<DWORD>(PAGE_NOACCESS));
}

struct PluginFiles : ::testing::Test {
    std::vector<BYTE> plugin = read_file("PLUGIN_DLL");
    std::vector<BYTE> installer = read_file("INSTALLER_EXE");
    std::vector<BYTE> foreign_installer = read_file("FOREIGN_INSTALLER_EXE");
    std::vector<BYTE> other_program = read_file("HOSTSIM_EXE");
    payload ours{};

    void SetUp() override {
        for (const auto* f : {&plugin, &installer, &foreign_installer, &other_program})
            ASSERT_FALSE(f->empty()) << "a built file is missing";
        ours.data = plugin.data();
        ours.size = static_cast<DWORD>(plugin.size());
    }
};

TEST_F(PluginFiles, TellOursFromOthers) {
    // A payload of other bytes: the plug-in is still ours by its version.
    const BYTE other_bytes[] = {'M', 'Z'};
    const payload other_payload{other_bytes, sizeof other_bytes};
    const struct {
        const char* name;
        const std::vector<BYTE>* bytes;
        const payload* against;
        bool plugin, installer;
    } cases[] = {
        {"the plug-in", &plugin, &ours, true, false},
        {"the plug-in of another release", &plugin, &other_payload, true, false},
        {"our installer", &installer, &ours, false, true},
        {"our installer, carrying another release", &installer, &other_payload, false, true},
        {"an installer whose CUSTOM 101 is no plug-in", &foreign_installer, &ours, false, false},
        {"another program", &other_program, &ours, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_our_plugin(*c.bytes, *c.against), c.plugin) << c.name;
        EXPECT_EQ(is_our_installer(*c.bytes, *c.against), c.installer) << c.name;
    }
}

// Cut before the end of the plug-in inside, the installer is no installer
// of ours (what follows the plug-in, the other resources, may go: the copy
// is ours, damaged); and reading it stays inside the bytes.
TEST_F(PluginFiles, CutInstallersAreNotOurs) {
    const auto inside =
        std::search(installer.begin(), installer.end(), plugin.begin(), plugin.end());
    ASSERT_NE(inside, installer.end());
    const size_t plugin_end = static_cast<size_t>(inside - installer.begin()) + plugin.size();
    std::vector<size_t> lengths;
    for (size_t length = 0; length < plugin_end; length += plugin_end / 97 + 1)
        lengths.push_back(length);
    // Around the headers, byte by byte, and just short of the plug-in's end.
    for (size_t length = 0; length < 1024; ++length)
        lengths.push_back(length);
    lengths.push_back(plugin_end - 1);
    fenced_bytes fence(installer.size());
    ASSERT_TRUE(fence.ready());
    for (size_t length : lengths) {
        const BYTE* cut = fence.place(installer.data(), length);
        EXPECT_FALSE(is_our_installer(cut, length, ours)) << "cut at " << length;
    }
}

// Every 32-bit word of the headers bent to values that point anywhere:
// never a read outside the bytes (each bent copy ends at a page no one may
// read), and never a bent copy taken for what it is not: another program or
// another installer for ours, the plug-in for an installer or the installer
// for the plug-in. Bent, ours may stay ours: many words of the headers are
// read by no one.
TEST_F(PluginFiles, BentHeadersStayInside) {
    const DWORD bent[] = {0, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x00010000};
    const struct {
        const char* name;
        const std::vector<BYTE>* bytes;
        bool may_be_plugin, may_be_installer;
    } cases[] = {
        {"the plug-in", &plugin, true, false},
        {"our installer", &installer, false, true},
        {"an installer whose CUSTOM 101 is no plug-in", &foreign_installer, false, false},
        {"another program", &other_program, false, false},
    };
    for (const auto& c : cases) {
        const size_t size = c.bytes->size();
        fenced_bytes fence(size);
        ASSERT_TRUE(fence.ready()) << c.name;
        BYTE* copy = fence.place(c.bytes->data(), size);
        const size_t headers = size < 1024 ? size : 1024;
        int plugins = 0, installers = 0;
        for (size_t at = 0; at + 4 <= headers; at += 4)
            for (DWORD value : bent) {
                std::memcpy(copy + at, &value, 4);
                const bool plugin_now = is_our_plugin(copy, size, ours);
                const bool installer_now = is_our_installer(copy, size, ours);
                if (!c.may_be_plugin) {
                    EXPECT_FALSE(plugin_now) << c.name << " bent at " << at << " to " << value;
                }
                if (!c.may_be_installer) {
                    EXPECT_FALSE(installer_now) << c.name << " bent at " << at << " to " << value;
                }
                plugins += plugin_now;
                installers += installer_now;
                std::memcpy(copy + at, c.bytes->data() + at, 4);
            }
        // Bends that break what the proof reads must count: ours bent is
        // not always ours.
        const int bends = static_cast<int>(headers / 4 * (sizeof bent / sizeof bent[0]));
        if (c.may_be_plugin) {
            EXPECT_LT(plugins, bends) << c.name;
        }
        if (c.may_be_installer) {
            EXPECT_LT(installers, bends) << c.name;
        }
    }
}

TEST_F(PluginFiles, PluginVersionIsTheDllsOwn) {
    const char* path = std::getenv("PLUGIN_DLL");
    std::wstring windows = L"Z:";
    for (const char* p = path; *p; ++p)
        windows += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    const std::wstring expected = file_version(windows);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(plugin_version(ours), expected);
    const BYTE not_a_module[] = "not a module";
    EXPECT_EQ(plugin_version(payload{not_a_module, sizeof not_a_module}), L"");
}

} // namespace
