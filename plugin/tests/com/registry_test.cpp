// What self-registration leaves in the classes root. Registered.* runs after
// a real `regsvr32`, Unregistered.* after `regsvr32 /u` (regsvr32.sh);
// RegisterFailure.*, Unregister.* and LongPath.* run in prefixes of their own.
#include "com_support.h"
#include "tests/support/dispids.h"
#include "tests/support/read_only_key.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <iterator>
#include <map>
#include <vector>

namespace {

using namespace comtest;

std::wstring guid_text(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

const std::wstring clsid_key = L"CLSID\\" + guid_text(CLSID_plug);
const std::wstring libid_key = L"TypeLib\\" + guid_text(LIBID_glyphane);
const std::wstring interface_key = L"Interface\\" + guid_text(IID__plug);

// The string value, or nothing when the key or value is missing.
struct reg_value {
    bool found = false;
    std::wstring text;
};

reg_value read_value(const std::wstring& key, const wchar_t* name = nullptr) {
    reg_value v;
    win::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
        return v;
    wchar_t data[1024];
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return v;
    v.found = true;
    v.text.assign(data, size / sizeof(wchar_t));
    while (!v.text.empty() && v.text.back() == L'\0')
        v.text.pop_back();
    return v;
}

bool key_exists(const std::wstring& key) {
    win::unique_hkey k;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Every key and value under a tree, as text, for comparing two registrations.
void dump(HKEY key, const std::wstring& path, std::map<std::wstring, std::wstring>& out) {
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], data[1024];
        DWORD name_length = 256, type = 0, size = sizeof data;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &size) != ERROR_SUCCESS)
            break;
        out[path + L"|" + name] =
            std::to_wstring(type) + L":" + std::wstring(data, size / sizeof(wchar_t));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_length = 256;
        if (RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        win::unique_hkey sub;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, sub.put()) == ERROR_SUCCESS) {
            out[path + L"\\" + name] = L"";
            dump(sub.get(), path + L"\\" + name, out);
        }
    }
}

std::map<std::wstring, std::wstring> snapshot() {
    std::map<std::wstring, std::wstring> all;
    for (const std::wstring& root :
         {std::wstring(L"glyphane.plug"), clsid_key, libid_key, interface_key}) {
        win::unique_hkey k;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, root.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS)
            dump(k.get(), root, all);
    }
    return all;
}

TEST(Registered, ClassAndProgIdEntries) {
    const std::wstring path = dll_path();
    struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring data;
    } entries[] = {
        {L"glyphane.plug\\CLSID", nullptr, guid_text(CLSID_plug)},
        {clsid_key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsid_key + L"\\ProgID", nullptr, L"glyphane.plug"},
        {interface_key + L"\\ProxyStubClsid32", nullptr, L"{00020424-0000-0000-C000-000000000046}"},
        {interface_key + L"\\TypeLib", nullptr, guid_text(LIBID_glyphane)},
        {interface_key + L"\\TypeLib", L"Version", L"1.0"},
        {libid_key + L"\\1.0", nullptr, L"glyphane"},
        {libid_key + L"\\1.0\\HELPDIR", nullptr, L""},
    };
    for (auto& e : entries) {
        reg_value v = read_value(e.key, e.name);
        EXPECT_TRUE(v.found) << escaped(e.key) << " " << (e.name ? escaped(e.name) : "");
        EXPECT_TRUE(CompareStringOrdinal(e.data.c_str(), -1, v.text.c_str(), -1, TRUE) ==
                    CSTR_EQUAL)
            << escaped(e.key) << ": " << escaped(v.text);
    }
    reg_value server = read_value(clsid_key + L"\\InprocServer32");
    EXPECT_TRUE(same_path(path, server.text)) << escaped(server.text);
    reg_value win32 = read_value(libid_key + L"\\1.0\\0\\win32");
    EXPECT_TRUE(same_path(path, win32.text)) << escaped(win32.text);

    win::unique_bstr registered_path;
    ASSERT_EQ(S_OK, QueryPathOfRegTypeLib(LIBID_glyphane, 1, 0, 0, registered_path.put()));
    EXPECT_TRUE(same_path(path, registered_path.get()));
}

TEST(Registered, CreatedFromTheProgIdAndReachedByName) {
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"glyphane.plug", &clsid));
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_plug));
    win::com_ptr<IDispatch> object;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     object.put_void()));
    std::vector<testsupport::host_method> known(std::begin(testsupport::host_methods),
                                                std::end(testsupport::host_methods));
    // Names are found whatever their case, as VBScript's are.
    known.push_back({L"parsecommand", testsupport::dispid::parse_command});
    for (auto& k : known) {
        HRESULT hr;
        EXPECT_EQ(k.id, dispid_of(object.get(), k.name, &hr)) << escaped(k.name);
        EXPECT_EQ(S_OK, hr) << escaped(k.name);
    }
    for (const wchar_t* absent :
         {L"Uninitialize", L"GetPublishTagInfo", L"ParseTag", L"ReceiveNotify"}) {
        HRESULT hr;
        dispid_of(object.get(), absent, &hr);
        EXPECT_EQ(DISP_E_UNKNOWNNAME, hr) << escaped(absent);
    }
    bstr_cell email(L"");
    variant result;
    EXPECT_EQ(S_OK, call(object.get(), L"Initialize",
                         {by_value(LONG{0}), by_ref(email), null_object()}, &result.v));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&result.v));
}

TEST(Registered, RegisteringAgainLeavesTheSameEntries) {
    auto before = snapshot();
    ASSERT_FALSE(before.empty());
    {
        loaded_dll dll = load_dll();
        ASSERT_TRUE(dll.module);
        ASSERT_EQ(S_OK, dll.register_server());
    }
    auto after = snapshot();
    EXPECT_EQ(before.size(), after.size());
    for (auto& [key, value] : before) {
        auto it = after.find(key);
        ASSERT_NE(after.end(), it) << escaped(key);
        EXPECT_EQ(value, it->second) << escaped(key);
    }
}

TEST(Unregistered, NothingIsLeft) {
    for (const std::wstring& key :
         {std::wstring(L"glyphane.plug"), clsid_key, libid_key, interface_key})
        EXPECT_FALSE(key_exists(key)) << escaped(key);
    CLSID clsid;
    EXPECT_NE(S_OK, CLSIDFromProgID(L"glyphane.plug", &clsid));
    win::unique_bstr path;
    EXPECT_NE(S_OK, QueryPathOfRegTypeLib(LIBID_glyphane, 1, 0, 0, path.put()));
}

TEST(Unregistered, UnregisteringWhatIsNotThereSucceeds) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    EXPECT_EQ(S_OK, dll.unregister_server());
    EXPECT_FALSE(key_exists(clsid_key));
}

TEST(RegisterFailure, AWriteThatFailsIsReported) {
    // A volatile key takes no stored subkeys, so the ProgID's CLSID key cannot
    // be created under it (ERROR_CHILD_MUST_BE_VOLATILE).
    {
        win::unique_hkey blocker;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"glyphane.plug", 0, nullptr,
                                                 REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                                 blocker.put(), nullptr));
    }
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    HRESULT hr = dll.register_server();
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE), hr) << std::hex << hr;
    EXPECT_FALSE(key_exists(L"glyphane.plug\\CLSID"));

    // Once the obstacle is gone, registration and removal both succeed.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"glyphane.plug"));
    EXPECT_EQ(S_OK, dll.register_server());
    EXPECT_TRUE(read_value(L"glyphane.plug\\CLSID").found);
    EXPECT_EQ(S_OK, dll.unregister_server());
    EXPECT_FALSE(key_exists(clsid_key));
    EXPECT_FALSE(key_exists(L"glyphane.plug"));
    EXPECT_FALSE(key_exists(libid_key));
}

// A key of the classes root, created if need be, that nobody may write or
// delete (or, when closed, even open) while the owner lives; its old access
// comes back afterwards through the handle opened before.
class read_only_key {
  public:
    enum access { readable, closed };
    explicit read_only_key(const std::wstring& path, access what = readable) : path_(path) {
        status_ = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, key_.put(), nullptr);
        if (status_ == ERROR_SUCCESS)
            status_ = GetSecurityInfo(key_.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl_, nullptr, &descriptor_);
        if (status_ == ERROR_SUCCESS && what == readable)
            status_ = testsupport::make_read_only(key_.get());
        if (status_ == ERROR_SUCCESS && what == closed) {
            // An empty access list grants nothing to anybody.
            ACL empty;
            InitializeAcl(&empty, sizeof empty, ACL_REVISION);
            status_ =
                SetSecurityInfo(key_.get(), SE_REGISTRY_KEY,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &empty, nullptr);
        }
    }
    ~read_only_key() {
        if (descriptor_)
            SetSecurityInfo(key_.get(), SE_REGISTRY_KEY,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl_, nullptr);
        LocalFree(descriptor_);
    }
    read_only_key(const read_only_key&) = delete;
    read_only_key& operator=(const read_only_key&) = delete;
    // ERROR_SUCCESS once a full-access open of the key is refused.
    LONG status() const {
        if (status_ != ERROR_SUCCESS)
            return status_;
        win::unique_hkey probe;
        LONG full = RegOpenKeyExW(HKEY_CLASSES_ROOT, path_.c_str(), 0, KEY_ALL_ACCESS, probe.put());
        return full == ERROR_ACCESS_DENIED ? ERROR_SUCCESS : full == ERROR_SUCCESS ? -1 : full;
    }

  private:
    std::wstring path_;
    win::unique_hkey key_;
    PACL dacl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

const std::wstring progid_key = L"glyphane.plug";

// The four roots that registration writes below, each present or not.
std::string roots_present() {
    std::string out;
    for (const std::wstring& root : {progid_key, clsid_key, libid_key, interface_key})
        if (key_exists(root))
            out += (out.empty() ? "" : ", ") + escaped(root);
    return out.empty() ? "none" : out;
}

// A registration that fails half-way takes back what it added. A key that
// was there before it (here the read-only one, made in advance) stays. Wine
// checks a key's access when the key is opened, not when a subkey is created
// below it, so each case blocks a key that registration opens to write.
TEST(RegisterFailure, NothingIsAddedWhenAKeyCannotBeWritten) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    const struct {
        const char* name;
        std::wstring key;
        std::wstring stays;
    } cases[] = {
        {"the ProgID's CLSID", progid_key + L"\\CLSID", progid_key},
        {"the class's server", clsid_key + L"\\InprocServer32", clsid_key},
        {"the class's type library", clsid_key + L"\\TypeLib", clsid_key},
        {"the type library's version", libid_key + L"\\1.0", libid_key},
    };
    for (const auto& c : cases) {
        {
            read_only_key blocker(c.key);
            ASSERT_EQ(ERROR_SUCCESS, blocker.status()) << c.name;
            HRESULT hr = dll.register_server();
            EXPECT_TRUE(FAILED(hr)) << c.name << ": " << std::hex << hr;
            EXPECT_EQ(escaped(c.stays), roots_present()) << c.name;
        }
        // With the key writable again, both work, and unregistration takes
        // the key made in advance too.
        EXPECT_EQ(S_OK, dll.register_server()) << c.name;
        EXPECT_EQ(S_OK, dll.unregister_server()) << c.name;
        EXPECT_EQ("none", roots_present()) << c.name;
    }
}

// The class goes last: while a part of the type library cannot be removed,
// the class and its ProgID stay registered, for a later removal to find,
// rather than leave a type library that nothing names. (Wine lets a key be
// deleted whatever its own access, so the part that stays is a subkey that
// nobody may open, below the type library's version.)
TEST(RegisterFailure, UnregisteringKeepsTheClassWhileItsTypeLibraryStays) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    ASSERT_EQ(S_OK, dll.register_server());
    {
        read_only_key blocker(libid_key + L"\\1.0\\blocker", read_only_key::closed);
        win::unique_hkey probe;
        ASSERT_EQ(ERROR_ACCESS_DENIED,
                  RegOpenKeyExW(HKEY_CLASSES_ROOT, (libid_key + L"\\1.0\\blocker").c_str(), 0,
                                KEY_READ, probe.put()));
        HRESULT hr = dll.unregister_server();
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        std::string left = roots_present();
        EXPECT_NE(std::string::npos, left.find(escaped(progid_key))) << left;
        EXPECT_NE(std::string::npos, left.find(escaped(clsid_key))) << left;
        EXPECT_NE(std::string::npos, left.find(escaped(libid_key))) << left;
    }
    EXPECT_EQ(S_OK, dll.unregister_server());
    EXPECT_EQ("none", roots_present());
}

// A DLL in a directory deeper than MAX_PATH characters. Hosts of that era and
// LoadTypeLibEx cannot load from such a path, so the DLL registers, and loads
// its type library, under the file's short name, which names the same file.
TEST(LongPath, RegistersUnderANameThatFits) {
    std::wstring dir = L"\\\\?\\C:\\glyphane";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    for (int i = 0; i < 6; ++i) {
        dir += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
    }
    const std::wstring copy = dir + L"\\glyZarvik.dll";
    ASSERT_TRUE(CopyFileW(dll_path().c_str(), copy.c_str(), TRUE)) << GetLastError();

    loaded_dll dll;
    dll.module.reset(LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(dll.module) << GetLastError();
    std::vector<wchar_t> name(32768);
    DWORD n = GetModuleFileNameW(dll.module.get(), name.data(), static_cast<DWORD>(name.size()));
    ASSERT_GT(n, DWORD{MAX_PATH + 40});
    const std::wstring loaded(name.data(), n);

    auto entry = [&](const char* export_name) {
        return reinterpret_cast<void*>(GetProcAddress(dll.module.get(), export_name));
    };
    dll.register_server =
        reinterpret_cast<decltype(dll.register_server)>(entry("DllRegisterServer"));
    dll.unregister_server =
        reinterpret_cast<decltype(dll.unregister_server)>(entry("DllUnregisterServer"));
    dll.get_class_object =
        reinterpret_cast<decltype(dll.get_class_object)>(entry("DllGetClassObject"));
    ASSERT_TRUE(dll.register_server && dll.unregister_server && dll.get_class_object);

    ASSERT_EQ(S_OK, dll.register_server());
    reg_value server = read_value(clsid_key + L"\\InprocServer32");
    ASSERT_TRUE(server.found);
    EXPECT_LT(server.text.size(), size_t{MAX_PATH});
    std::vector<wchar_t> expanded(32768);
    DWORD m = GetLongPathNameW(server.text.c_str(), expanded.data(), 32768);
    EXPECT_TRUE(same_path(loaded, std::wstring(expanded.data(), m))) << escaped(server.text);
    EXPECT_EQ(server.text, read_value(libid_key + L"\\1.0\\0\\win32").text);

    win::com_ptr<IDispatch> object = create_plug(dll);
    ASSERT_TRUE(object);
    bstr_cell plugin_name(L"");
    LONG commands = 0, tags = 0;
    variant result;
    EXPECT_EQ(S_OK, call(object.get(), L"GetPublishInfo",
                         {by_ref(plugin_name), by_ref(commands), by_ref(tags)}, &result.v));
    EXPECT_EQ(L"Glyphane by Zarvik", plugin_name.text());
    object.reset();

    EXPECT_EQ(S_OK, dll.unregister_server());
    EXPECT_FALSE(key_exists(clsid_key));
    EXPECT_FALSE(key_exists(libid_key));
}

// Keys that others add below the class or the ProgID (categories, verbs) go
// with them, however deep.
TEST(Unregister, RemovesWholeTrees) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    ASSERT_EQ(S_OK, dll.register_server());
    for (const std::wstring& deep :
         {clsid_key + L"\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}",
          clsid_key + L"\\a\\b\\c\\d", std::wstring(L"glyphane.plug\\shell\\open\\command")}) {
        win::unique_hkey k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, deep.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, k.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(k.get(), L"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"y"), 4));
    }
    EXPECT_EQ(S_OK, dll.unregister_server());
    for (const std::wstring& key :
         {std::wstring(L"glyphane.plug"), clsid_key, libid_key, interface_key})
        EXPECT_FALSE(key_exists(key)) << escaped(key);
}

// A type library whose registration has lost parts (its file's key, the
// interface) makes UnRegisterTypeLib fail; what is left of it goes all the
// same, with the class, and the removal succeeds.
TEST(Unregister, ABrokenTypeLibraryGoesWithTheRest) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    const std::wstring cuts[][2] = {{libid_key + L"\\1.0\\0", interface_key},
                                    {libid_key + L"\\1.0\\0", L""},
                                    {interface_key, L""}};
    for (const auto& cut : cuts) {
        ASSERT_EQ(S_OK, dll.register_server());
        for (const std::wstring& key : cut)
            if (!key.empty())
                ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()))
                    << escaped(key);
        EXPECT_EQ(S_OK, dll.unregister_server()) << escaped(cut[0]);
        EXPECT_EQ("none", roots_present()) << escaped(cut[0]);
    }
}

// The class registry that the DLL writes and deletes is the local machine's,
// named in full. Wine sends HKEY_CLASSES_ROOT there too, so the view is
// pointed elsewhere for the while: neither registration nor unregistration
// may reach the class or ProgID through it.
TEST(Unregister, TheMachinesClassRegistryIsNamedInFull) {
    loaded_dll dll = load_dll();
    ASSERT_TRUE(dll.module);
    const wchar_t* elsewhere = L"Software\\GlyphaneElsewhere";
    win::unique_hkey other;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, elsewhere, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, other.put(), nullptr));
    auto machine_has = [](const std::wstring& key) {
        win::unique_hkey k;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + key).c_str(), 0,
                             KEY_READ, k.put()) == ERROR_SUCCESS;
    };
    auto elsewhere_has = [&](const std::wstring& key) {
        win::unique_hkey k;
        return RegOpenKeyExW(other.get(), key.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
    };
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, other.get()));
    const HRESULT registered = dll.register_server();
    const bool machine_after_register = machine_has(progid_key) && machine_has(clsid_key);
    const bool elsewhere_after_register = elsewhere_has(progid_key) || elsewhere_has(clsid_key);
    const HRESULT unregistered = dll.unregister_server();
    const bool machine_after_unregister = machine_has(progid_key) || machine_has(clsid_key);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, elsewhere);
    EXPECT_EQ(S_OK, registered);
    EXPECT_TRUE(machine_after_register);
    EXPECT_FALSE(elsewhere_after_register);
    EXPECT_EQ(S_OK, unregistered);
    EXPECT_FALSE(machine_after_unregister);
}

} // namespace
