// The DLL's resources read back: the version block through the version API
// and, for the order of its entries, walked by hand; resource languages.
#include "com_support.h"

#include <gtest/gtest.h>

#include "tests/support/resources.h"
#include "tests/support/version_block.h"

#include <utility>

namespace {

using namespace comtest;
using testsupport::languages_of;

// Reads the DLL's version block and resource languages and compares them with fixed expectations.
// The version tests each fetch their own block, which comes back empty when it can't be read, so
// they assert on that before anything else. What VerQueryValueW returns, and the value pointers of
// the parsed nodes, point into the block, so it has to outlive them. The language test loads the
// module instead.
std::vector<BYTE> version_block() {
    return testsupport::version_block(dll_path());
}

TEST(VersionBlock, FixedPart) {
    std::vector<BYTE> block = version_block();
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), size);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000009u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000009u, fixed->dwProductVersionLS);
    // Only the flag bits that the mask declares valid count.
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);
    EXPECT_EQ(DWORD(VOS__WINDOWS32), fixed->dwFileOS);
    EXPECT_EQ(DWORD(VFT_DLL), fixed->dwFileType);
}

TEST(VersionBlock, StringTableEntriesInOrder) {
    std::vector<BYTE> block = version_block();
    ASSERT_FALSE(block.empty());
    testsupport::version_node root = testsupport::parse_version_block(block);
    EXPECT_EQ(L"VS_VERSION_INFO", root.key);

    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"CompanyName", L"Zarvik"},     {L"ProductName", L"GlyPhane"},
        {L"FileVersion", L"1.00.0009"},  {L"ProductVersion", L"1.00.0009"},
        {L"InternalName", L"glyZarvik"}, {L"OriginalFilename", L"glyZarvik.dll"},
        {L"OLESelfRegister", L""},
    };
    const testsupport::version_node* tables = testsupport::child_named(root, L"StringFileInfo");
    const testsupport::version_node* vars = testsupport::child_named(root, L"VarFileInfo");
    EXPECT_EQ(2u, root.children.size()) << "StringFileInfo and VarFileInfo, nothing else";
    ASSERT_NE(nullptr, tables);
    ASSERT_EQ(1u, tables->children.size());
    const testsupport::version_node& table = tables->children[0];
    EXPECT_EQ(L"040904B0", table.key);
    // Fatal, because the loop indexes the expected pairs by the position of each entry.
    ASSERT_EQ(std::size(expected), table.children.size());
    for (size_t i = 0; i < table.children.size(); ++i) {
        const testsupport::version_node& entry = table.children[i];
        EXPECT_EQ(expected[i].first, entry.key) << "entry " << i;
        EXPECT_EQ(expected[i].second, entry.text()) << escaped(entry.key);
    }

    ASSERT_NE(nullptr, vars);
    ASSERT_EQ(1u, vars->children.size());
    EXPECT_EQ(L"Translation", vars->children[0].key);
    // The value is binary, so its length is in bytes: 4 for two WORDs. They repeat the table's key
    // 040904B0, as 0x0409 is the language and 0x04B0 is 1200, the code page.
    ASSERT_EQ(4, vars->children[0].value_length);
    const WORD* translation = reinterpret_cast<const WORD*>(vars->children[0].value);
    EXPECT_EQ(0x0409, translation[0]);
    EXPECT_EQ(1200, translation[1]);
}

TEST(VersionBlock, ReadableThroughTheVersionApi) {
    std::vector<BYTE> block = version_block();
    ASSERT_FALSE(block.empty());
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(L"glyZarvik.dll"), std::wstring(text));
    EXPECT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister",
                               reinterpret_cast<void**>(&text), &length));
    // An empty entry may come back with length 0, and then the text pointer is not read.
    EXPECT_EQ(std::wstring(L""), std::wstring(length ? text : L""));
}

TEST(Resources, TypeLibraryIsNeutralAndVersionIsUsEnglish) {
    // Mapped as data, so the resources can be read without running the DLL's entry point.
    win::unique_hmodule module(
        LoadLibraryExW(dll_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module);
    // Comparing whole vectors also fails if the resource exists in a second language or not at
    // all.
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)},
              languages_of(module.get(), L"TYPELIB", MAKEINTRESOURCEW(1)));
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
              languages_of(module.get(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)));
}

} // namespace
