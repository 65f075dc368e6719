// Which plug-in directories the installer takes, and the plug-in path it
// makes of them, with the prefix's own path rules.
#include "platform/path_anatomy.h"
#include "platform/plugin_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds locate_plugin tables of directories and checks either the normalised directory and the
// plug-in file below it, or the number and text of the refusal. An outcome that tests false means
// the directory was taken; otherwise it carries number and description. The last test checks
// root_length, which measures the root of a path, on its own. narrow only serves messages and
// comparisons: it cuts each wide character to a char, which is enough because the paths here are
// ASCII.
std::string narrow(const std::wstring& s) {
    return std::string(s.begin(), s.end());
}

// The expected file is not listed: the loop derives it by adding "\glyZarvik.dll" to expected_dir.
struct accepted_case {
    const char* name;
    std::wstring dir;
    std::wstring expected_dir;
};

TEST(PluginPath, AbsoluteDirectoriesGiveTheNormalisedPath) {
    // 15 characters and 150 times "\." make 315, beyond MAX_PATH, yet the directory is accepted:
    // the length that counts is that of the normalised path.
    const std::wstring dots = [] {
        std::wstring s = L"C:\\Plus\\Plugins";
        for (int i = 0; i < 150; ++i)
            s += L"\\.";
        return s;
    }();
    // The result never ends in a backslash, not even for a drive root: "C:" and "\glyZarvik.dll"
    // then join with a single separator.
    const accepted_case cases[] = {
        {"drive", L"C:\\Plugins", L"C:\\Plugins"},
        {"trailing backslash", L"C:\\Plugins\\", L"C:\\Plugins"},
        {"two trailing backslashes", L"C:\\Plugins\\\\", L"C:\\Plugins"},
        {"slashes", L"C:/Host Dir/Plugins/", L"C:\\Host Dir\\Plugins"},
        {"drive root", L"C:\\", L"C:"},
        {"dot steps beyond MAX_PATH", dots, L"C:\\Plus\\Plugins"},
        {"dot-dot", L"C:\\Host\\..\\Plugins", L"C:\\Plugins"},
        {"share", L"\\\\server\\share\\Plugins", L"\\\\server\\share\\Plugins"},
        {"share root", L"\\\\server\\share", L"\\\\server\\share"},
        {"literal drive", L"\\\\?\\C:\\Plugins", L"\\\\?\\C:\\Plugins"},
        {"literal share", L"\\\\?\\UNC\\server\\share\\Plugins",
         L"\\\\?\\UNC\\server\\share\\Plugins"},
        {"volume", L"\\\\?\\Volume{3f2504e0-4f89-11d3-9a0c-0305e82c3301}\\Plugins",
         L"\\\\?\\Volume{3f2504e0-4f89-11d3-9a0c-0305e82c3301}\\Plugins"},
    };
    for (const auto& c : cases) {
        plugin_location where;
        const outcome bad = locate_plugin(c.dir, where);
        // An ASSERT, since where is only worth reading after success; bad is dereferenced only
        // when it holds a refusal.
        ASSERT_FALSE(bad) << c.name << ": refused with " << bad->number;
        EXPECT_EQ(narrow(c.expected_dir), narrow(where.dir)) << c.name;
        EXPECT_EQ(narrow(c.expected_dir + L"\\glyZarvik.dll"), narrow(where.file)) << c.name;
    }
}

struct refused_case {
    const char* name;
    std::wstring dir;
    long number;
};

TEST(PluginPath, RefusedDirectoriesHaveTheirOwnNumbers) {
    // "C:\" and the plug-in's "\glyZarvik.dll" take 17 of the 259.
    const std::wstring longest = L"C:\\" + std::wstring(242, L'a');
    // Paths that depend on a current drive or directory are refused as relative, and so are UNC
    // forms without both server and share. The "\\?\" prefix earns no extra length: 7 characters,
    // 240 more and the 14 of "\glyZarvik.dll" make 261, over the limit of 259.
    const refused_case cases[] = {
        {"empty", L"", no_plugin_dir},
        {"quotation mark", L"C:\\Host\"Dir", unsafe_plugin_dir},
        {"line feed", L"C:\\Host\nDir", unsafe_plugin_dir},
        {"bare name", L"Plugins", relative_plugin_dir},
        {"dot", L".\\Plugins", relative_plugin_dir},
        {"dot-dot", L"..\\Plugins", relative_plugin_dir},
        {"drive-relative", L"C:Plugins", relative_plugin_dir},
        {"drive alone", L"C:", relative_plugin_dir},
        {"root of the current drive", L"\\Plugins", relative_plugin_dir},
        {"slash root", L"/Plugins", relative_plugin_dir},
        {"digit for a drive", L"1:\\Plugins", relative_plugin_dir},
        {"server alone", L"\\\\server", relative_plugin_dir},
        {"server and separator", L"\\\\server\\", relative_plugin_dir},
        {"no server", L"\\\\\\share", relative_plugin_dir},
        {"device", L"\\\\.\\C:\\Plugins", relative_plugin_dir},
        {"literal name", L"\\\\?\\Plugins", relative_plugin_dir},
        {"literal with slashes", L"\\\\?\\C:/Plugins", relative_plugin_dir},
        {"literal share without share", L"\\\\?\\UNC\\server", relative_plugin_dir},
        {"slashed literal", L"//?/C:/Plugins", relative_plugin_dir},
        {"one character too long", longest + L"a", plugin_path_too_long},
        {"248 characters", L"C:\\" + std::wstring(245, L'a'), plugin_path_too_long},
        {"300 characters", L"C:\\" + std::wstring(297, L'C'), plugin_path_too_long},
        {"40000 characters", L"C:\\" + std::wstring(40000, L'a'), plugin_path_too_long},
        {"long share", L"\\\\server\\share\\" + std::wstring(240, L'a'), plugin_path_too_long},
        {"long literal", L"\\\\?\\C:\\" + std::wstring(240, L'a'), plugin_path_too_long},
    };
    for (const auto& c : cases) {
        plugin_location where;
        const outcome bad = locate_plugin(c.dir, where);
        ASSERT_TRUE(bad) << c.name << ": accepted as " << narrow(where.file);
        EXPECT_EQ(c.number, bad->number) << c.name;
        EXPECT_FALSE(bad->description.empty()) << c.name;
    }

    plugin_location where;
    // The other side of the limit: 245 characters and 14 give exactly 259, which leaves room for
    // the null in a MAX_PATH buffer. One more is refused in the table above.
    ASSERT_FALSE(locate_plugin(longest, where));
    EXPECT_EQ(size_t{MAX_PATH - 1}, where.file.size());
}

TEST(PluginPath, DescriptionsSayWhatIsWrong) {
    plugin_location where;
    const outcome relative = locate_plugin(L"Plugins", where);
    ASSERT_TRUE(relative);
    EXPECT_NE(std::wstring::npos, relative->description.find(L"not a full path"));
    // The text has to repeat the directory as it was given, so the user can see which one was
    // meant.
    EXPECT_NE(std::wstring::npos, relative->description.find(L": Plugins"));

    const outcome long_dir = locate_plugin(L"C:\\" + std::wstring(300, L'a'), where);
    ASSERT_TRUE(long_dir);
    EXPECT_NE(std::wstring::npos,
              long_dir->description.find(L"too long for a host to load a plug-in from"));
    // The number is the length of the whole plug-in path, not of the directory: 3 + 300 + 14 =
    // 317.
    EXPECT_NE(std::wstring::npos, long_dir->description.find(L"317 characters"));
}

} // namespace

// Where the first step below the root starts: what the removal walks its
// held folders from, and what makes a directory a full path.
TEST(PathAnatomy, RootLength) {
    // The root includes the separator after it where there is one, so "\\server\share" gives 14
    // and with a folder below it 15. Zero means no full path. A volume needs that separator, a
    // share does not, and the "\\?\" forms count only when written with backslashes throughout.
    const struct {
        std::wstring path;
        size_t root;
    } cases[] = {
        {L"C:\\Host\\Plugins", 3},
        {L"c:/Host", 3},
        {L"C:\\", 3},
        {L"\\\\server\\share\\Plugins", 15},
        {L"\\\\server\\share", 14},
        {L"//server/share/Plugins", 15},
        {L"\\\\?\\C:\\Plugins", 7},
        {L"\\\\?\\UNC\\server\\share\\Plugins", 21},
        {L"\\\\?\\Volume{0123}\\Plugins", 17},
        {L"\\\\?\\C:/Plugins", 0},
        {L"\\\\?\\UNC\\server", 0},
        {L"\\\\?\\Volume{0123}", 0},
        {L"\\\\.\\C:\\Plugins", 0},
        {L"//?/C:/Plugins", 0},
        {L"\\\\server", 0},
        {L"\\\\server\\\\share", 0},
        {L"C:Plugins", 0},
        {L"\\Plugins", 0},
        {L"Plugins", 0},
        {L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(root_length(c.path), c.root);
    }
}
