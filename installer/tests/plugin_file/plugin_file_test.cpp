// What proves a file ours, on the built files and on damaged copies: bytes
// that anyone may have written are parsed, so no cut or bent offset may
// read outside them or be taken for ours.
#include "platform/plugin_file.h"

#include "platform/version_resource.h"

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

struct files : ::testing::Test {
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

TEST_F(files, tell_ours_from_others) {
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
TEST_F(files, cut_installers_are_not_ours) {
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
    for (size_t length : lengths) {
        std::vector<BYTE> cut(installer.begin(), installer.begin() + length);
        EXPECT_FALSE(is_our_installer(cut, ours)) << "cut at " << length;
    }
}

// Every 32-bit word of the headers bent to values that point anywhere:
// never a read outside the bytes.
TEST_F(files, bent_headers_stay_inside) {
    const DWORD bent[] = {0, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x00010000};
    const size_t headers = installer.size() < 1024 ? installer.size() : 1024;
    for (size_t at = 0; at + 4 <= headers; at += 4)
        for (DWORD value : bent) {
            std::vector<BYTE> copy = installer;
            std::memcpy(&copy[at], &value, 4);
            (void)is_our_installer(copy, ours);
            (void)is_our_plugin(copy, ours);
        }
}

TEST_F(files, plugin_version_is_the_dll_s) {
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
