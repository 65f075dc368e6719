// The DLL's resources read back: the version block through the version API
// and, for the order of its entries, walked by hand; resource languages.
#include "com_support.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace comtest;

std::vector<BYTE> version_block() {
    std::wstring path = dll_path();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

// One node of the block: WORD length, WORD value length, WORD type, key,
// padding to 32 bits, value, padding, children.
struct node {
    std::wstring key;
    const BYTE* value;
    WORD value_length; // in WCHARs for text nodes, bytes otherwise
    WORD type;
    std::vector<node> children;
};

size_t align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

node parse(const BYTE* base, size_t offset, size_t end) {
    node n;
    auto word = [&](size_t at) { return *reinterpret_cast<const WORD*>(base + at); };
    WORD length = word(offset);
    n.value_length = word(offset + 2);
    n.type = word(offset + 4);
    size_t at = offset + 6;
    const wchar_t* key = reinterpret_cast<const wchar_t*>(base + at);
    n.key = key;
    at = align4(at + (n.key.size() + 1) * sizeof(wchar_t));
    n.value = base + at;
    at = align4(at + (n.type == 1 ? n.value_length * sizeof(wchar_t) : n.value_length));
    size_t stop = offset + length;
    if (stop > end)
        stop = end;
    while (at + 6 <= stop) {
        WORD child_length = word(at);
        if (child_length == 0)
            break;
        n.children.push_back(parse(base, at, stop));
        at = align4(at + child_length);
    }
    return n;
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
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);
    EXPECT_EQ(DWORD(VOS__WINDOWS32), fixed->dwFileOS);
    EXPECT_EQ(DWORD(VFT_DLL), fixed->dwFileType);
}

TEST(VersionBlock, StringTableEntriesInOrder) {
    std::vector<BYTE> block = version_block();
    ASSERT_FALSE(block.empty());
    node root = parse(block.data(), 0, block.size());
    EXPECT_EQ(L"VS_VERSION_INFO", root.key);

    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"CompanyName", L"Zarvik"},     {L"ProductName", L"GlyPhane"},
        {L"FileVersion", L"1.00.0009"},  {L"ProductVersion", L"1.00.0009"},
        {L"InternalName", L"glyZarvik"}, {L"OriginalFilename", L"glyZarvik.dll"},
        {L"OLESelfRegister", L""},
    };
    const node* tables = nullptr;
    const node* vars = nullptr;
    for (const node& child : root.children) {
        if (child.key == L"StringFileInfo")
            tables = &child;
        else if (child.key == L"VarFileInfo")
            vars = &child;
    }
    ASSERT_NE(nullptr, tables);
    ASSERT_EQ(1u, tables->children.size());
    const node& table = tables->children[0];
    EXPECT_EQ(L"040904B0", table.key);
    ASSERT_EQ(std::size(expected), table.children.size());
    for (size_t i = 0; i < table.children.size(); ++i) {
        const node& entry = table.children[i];
        EXPECT_EQ(expected[i].first, entry.key) << "entry " << i;
        std::wstring value;
        if (entry.value_length)
            value = reinterpret_cast<const wchar_t*>(entry.value);
        EXPECT_EQ(expected[i].second, value) << escaped(entry.key);
    }

    ASSERT_NE(nullptr, vars);
    ASSERT_EQ(1u, vars->children.size());
    EXPECT_EQ(L"Translation", vars->children[0].key);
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
    EXPECT_EQ(std::wstring(L""), std::wstring(length ? text : L""));
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
    reinterpret_cast<std::vector<LANGID>*>(out)->push_back(language);
    return TRUE;
}

std::vector<LANGID> languages_of(HMODULE module, const wchar_t* type, const wchar_t* name) {
    std::vector<LANGID> found;
    EnumResourceLanguagesW(module, type, name, collect_language,
                           reinterpret_cast<LONG_PTR>(&found));
    return found;
}

TEST(Resources, TypeLibraryIsNeutralAndVersionIsUsEnglish) {
    win::unique_hmodule module(
        LoadLibraryExW(dll_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module);
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)},
              languages_of(module.get(), L"TYPELIB", MAKEINTRESOURCEW(1)));
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
              languages_of(module.get(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)));
}

} // namespace
