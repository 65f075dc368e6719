// Installer.exe's own resources read back from the built file: the payload,
// the icon group, the version block and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/resources.h"
#include "tests/support/version_block.h"

namespace {

using testsupport::languages_of;

// A Unix path from the environment as Wine's Z: drive sees it.
std::wstring windows_path(const char* variable) {
    // An unset variable gives just "Z:", which no test can load, so it shows up as a failed load
    // and not as a crash on a null pointer.
    const char* unix_path = std::getenv(variable);
    std::wstring path = L"Z:";
    // Each byte becomes one unit without decoding, so /tmp/a.exe gives Z:\tmp\a.exe. The step
    // through unsigned char keeps bytes from 0x80 up from being sign-extended.
    for (const char* p = unix_path ? unix_path : ""; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

std::wstring installer_path() {
    return windows_path("INSTALLER_EXE");
}

// Resource types as wide names: the RT_ macros follow UNICODE, which this
// build does not define.
const wchar_t* const rt_icon = MAKEINTRESOURCEW(3);
const wchar_t* const rt_group_icon = MAKEINTRESOURCEW(14);
const wchar_t* const rt_version = MAKEINTRESOURCEW(16);
const wchar_t* const rt_manifest = MAKEINTRESOURCEW(24);

// Lets a unique_ptr own the module handle, so a test that an ASSERT ends early still frees it.
struct module_deleter {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};
using datafile = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_deleter>;

// Maps the file as data: none of its code runs. The result is null on failure, so each test
// asserts it before use.
datafile load_installer() {
    return datafile(LoadLibraryExW(installer_path().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Returns a copy, which may outlive the module, or nothing when the resource is missing. The type
// comes before the name here, the reverse of FindResourceW.
std::vector<BYTE> resource_bytes(HMODULE module, const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, found));
}

// Also empty when the variable is unset or the file cannot be opened, so the caller has to check
// before comparing. Binary mode and the stream buffer iterator keep line ends and white space as
// they are.
std::vector<BYTE> file_bytes(const char* variable) {
    const char* path = std::getenv(variable);
    std::ifstream in(path ? path : "", std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST(InstallerResources, PayloadIsThePluginByteForByteInGreek) {
    datafile module = load_installer();
    ASSERT_TRUE(module) << "cannot load the installer: " << GetLastError();
    EXPECT_EQ(std::vector<LANGID>{0x0408},
              languages_of(module.get(), L"CUSTOM", MAKEINTRESOURCEW(101)));
    // Found by type and id alone, whatever its language.
    std::vector<BYTE> payload = resource_bytes(module.get(), L"CUSTOM", MAKEINTRESOURCEW(101));
    std::vector<BYTE> dll = file_bytes("PLUGIN_DLL");
    // Without this, a DLL that could not be read would equal a payload that was not found.
    ASSERT_FALSE(dll.empty());
    EXPECT_EQ(dll.size(), payload.size());
    // Compared outside EXPECT_EQ, which would print both byte vectors on a mismatch; the size
    // check above already gives the numbers.
    EXPECT_TRUE(dll == payload) << "the payload differs from the DLL";
}

#pragma pack(push, 2)
// The entry as stored in the file, 14 bytes: four BYTEs, two WORDs, a DWORD and a WORD. With
// default packing it would be padded to 16, and every entry after the first would be read from the
// wrong place.
struct group_entry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(InstallerResources, IconGroupOneHoldsTheFiveImagesInOrder) {
    datafile module = load_installer();
    ASSERT_TRUE(module);
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)},
              languages_of(module.get(), rt_group_icon, MAKEINTRESOURCEW(1)));
    std::vector<BYTE> group = resource_bytes(module.get(), rt_group_icon, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    // Three WORDs: a reserved one, the type and the image count. The size check above must come
    // first, since these reads go straight into the buffer.
    const WORD* header = reinterpret_cast<const WORD*>(group.data());
    EXPECT_EQ(1, header[1]) << "resource type: icon";
    ASSERT_EQ(5, header[2]) << "image count";
    // 6 + 5 * 14 = 76 bytes; this makes all five entries safe to index below.
    ASSERT_EQ(6 + 5 * sizeof(group_entry), group.size());
    const auto* entries = reinterpret_cast<const group_entry*>(group.data() + 6);

    const struct {
        int size, bits;
        WORD id;
    } expected[] = {
        {48, 8, 30001}, {32, 8, 30002}, {32, 24, 30003}, {48, 32, 30004}, {16, 32, 30005}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(expected[i].size, entries[i].width);
        EXPECT_EQ(expected[i].size, entries[i].height);
        EXPECT_EQ(expected[i].id, entries[i].id);
        // The image itself says what it is: a DIB header with its depth.
        std::vector<BYTE> image =
            resource_bytes(module.get(), rt_icon, MAKEINTRESOURCEW(expected[i].id));
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
        EXPECT_EQ(expected[i].size, dib->biWidth);
        // An icon's DIB header counts the colour rows and the mask rows together, so a 48-pixel
        // image says 96.
        EXPECT_EQ(2 * expected[i].size, dib->biHeight) << "colour and mask rows";
        EXPECT_EQ(expected[i].bits, dib->biBitCount);
        // The group repeats the size of each image, and it has to agree with the icon resource it
        // points to.
        EXPECT_EQ(entries[i].bytes, image.size());
    }
}

TEST(InstallerResources, VersionBlock) {
    std::vector<BYTE> block = testsupport::version_block(installer_path());
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The root query returns a pointer into block, so block must stay alive and unchanged while
    // fixed is in use.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // The high word is the major number and the low word the minor: 0x00010000 is 1.0, and with
    // the zero below it 1.0.0.0.
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0u, fixed->dwProductVersionLS);
    EXPECT_EQ(DWORD(VFT_APP), fixed->dwFileType);

    testsupport::version_node root = testsupport::parse_version_block(block);
    const testsupport::version_node* tables = testsupport::child_named(root, L"StringFileInfo");
    ASSERT_NE(nullptr, tables);
    ASSERT_EQ(1u, tables->children.size());
    const testsupport::version_node& table = tables->children[0];
    // Language and code page in hex: 0409 is US English and 04B0 is 1200, Unicode. The translation
    // checked below must name the same pair.
    EXPECT_EQ(L"040904B0", table.key);
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"CompanyName", L"geen"},       {L"ProductName", L"Installer"},
        {L"FileVersion", L"1.00"},       {L"ProductVersion", L"1.00"},
        {L"InternalName", L"Installer"}, {L"OriginalFilename", L"Installer.exe"},
    };
    // An assertion, since the loop indexes expected by the table's own count. The order of the
    // strings is checked too, not just their presence.
    ASSERT_EQ(std::size(expected), table.children.size());
    for (size_t i = 0; i < table.children.size(); ++i) {
        EXPECT_EQ(expected[i].first, table.children[i].key) << "entry " << i;
        EXPECT_EQ(expected[i].second, table.children[i].text()) << "entry " << i;
    }

    const testsupport::version_node* vars = testsupport::child_named(root, L"VarFileInfo");
    ASSERT_NE(nullptr, vars);
    ASSERT_EQ(1u, vars->children.size());
    // Two WORDs, language then code page; the length is checked before they are read.
    ASSERT_EQ(4, vars->children[0].value_length);
    const WORD* translation = reinterpret_cast<const WORD*>(vars->children[0].value);
    EXPECT_EQ(0x0409, translation[0]);
    EXPECT_EQ(1200, translation[1]);

    datafile module = load_installer();
    ASSERT_TRUE(module);
    EXPECT_EQ(std::vector<LANGID>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
              languages_of(module.get(), rt_version, MAKEINTRESOURCEW(1)));
}

// The activation context's queries, as the system's headers for Vista and
// later define them (this build targets XP).
const ULONG run_level_information = 5;
const ULONG compatibility_information = 6;
// QueryActCtxW fills this in as raw memory, so the order and width of the fields must not change.
struct run_level_info {
    DWORD flags;
    DWORD run_level; // 2: highest available
    DWORD ui_access;
};

std::string manifest_text(HMODULE module) {
    const std::vector<BYTE> bytes = resource_bytes(module, rt_manifest, MAKEINTRESOURCEW(1));
    return std::string(bytes.begin(), bytes.end());
}

// The text between <tag and its end tag.
std::string element(const std::string& text, const std::string& tag) {
    // The result starts at the "<" of the opening tag, attributes included, and stops before the
    // end tag. If the tag is missing, the second search starts at npos and finds nothing either,
    // so the result is empty.
    const size_t start = text.find("<" + tag);
    const size_t end = text.find("</" + tag + ">", start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return text.substr(start, end - start);
}

TEST(InstallerResources, ManifestAsTheSystemReadsIt) {
    // Kept in a variable because the request only points to it.
    const std::wstring path = installer_path();
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    // Failure is INVALID_HANDLE_VALUE here, not null.
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(INVALID_HANDLE_VALUE, context) << "the manifest is refused: " << GetLastError();

    run_level_info level = {};
    SIZE_T size = 0;
    ASSERT_TRUE(
        QueryActCtxW(0, context, nullptr, run_level_information, &level, sizeof level, &size))
        << GetLastError();
    EXPECT_EQ(2u, level.run_level) << "expected highestAvailable";
    EXPECT_EQ(0u, level.ui_access);

    // A count, then one element per supportedOS, in the manifest's order: a
    // GUID and a type (1 for an OS), and since Windows 10 (and in Wine) a
    // 64-bit MaxVersionTested, which aligns the elements to 8 bytes.
    std::vector<BYTE> buffer(512);
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, compatibility_information, buffer.data(),
                             buffer.size(), &size))
        << GetLastError();
    DWORD count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const GUID vista = {
        0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}};
    const GUID win7 = {
        0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
    const GUID win8 = {
        0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}};
    const GUID win81 = {
        0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
    const GUID win10 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    const GUID expected[] = {vista, win7, win8, win81, win10};
    ASSERT_EQ(std::size(expected), count);
    // The size tells the layouts apart. With MaxVersionTested, the count is padded to 8 bytes and
    // an element takes 16 + 4 + 4 padding + 8 = 32, so five give 168. Without it, an element takes
    // 16 + 4 = 20 and five give 104. Both fit the buffer of 512.
    const size_t first = size == 8 + count * 32 ? 8 : 4;
    const size_t stride = first == 8 ? 32 : 20;
    ASSERT_EQ(first + count * stride, size) << "an unknown layout";
    for (size_t i = 0; i < count; ++i) {
        GUID id;
        DWORD type = 0;
        // Copied out because the buffer is plain bytes; the type follows directly after the 16
        // bytes of the GUID.
        std::memcpy(&id, buffer.data() + first + i * stride, sizeof id);
        std::memcpy(&type, buffer.data() + first + i * stride + sizeof id, sizeof type);
        EXPECT_TRUE(IsEqualGUID(expected[i], id)) << "supportedOS " << i;
        EXPECT_EQ(1u, type) << "supportedOS " << i;
    }

    using query_settings =
        BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
    // Looked up at run time, so the test needs no declaration or import of it. A system without it
    // fails the test; it does not skip it.
    auto settings = reinterpret_cast<query_settings>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryActCtxSettingsW"));
    ASSERT_NE(nullptr, settings);
    wchar_t dpi_aware[16] = {};
    // This size is in characters, unlike the byte sizes of the queries above.
    ASSERT_TRUE(settings(0, context, nullptr, L"dpiAware", dpi_aware, std::size(dpi_aware), &size))
        << GetLastError();
    EXPECT_EQ(std::wstring(L"true"), dpi_aware);
    ReleaseActCtx(context);

    // Windows XP refuses a trustInfo outside the asm.v2 namespace, and the
    // first service packs crash on an element that declares its namespace twice.
    datafile module = load_installer();
    ASSERT_TRUE(module);
    // Checked in the raw text, because the parsed context does not show how the namespace was
    // written.
    const std::string trust = element(manifest_text(module.get()), "trustInfo");
    ASSERT_FALSE(trust.empty());
    EXPECT_EQ(0u, trust.find("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">")) << trust;
    // The first xmlns stands at index 11, after "<trustInfo ", so a search from 12 passes over it
    // and finds only a second one.
    EXPECT_EQ(std::string::npos, trust.find("xmlns", 12)) << trust;
    // Starts after the opening tag, whose namespace contains colons of its own. Any colon later in
    // the element fails the test, even one in a comment or a value.
    EXPECT_EQ(std::string::npos, trust.find(':', trust.find('>')))
        << "no prefixed names: " << trust;
}

} // namespace
