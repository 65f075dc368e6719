// The in-process server's entry points: DllMain, the class
// factory, and self-registration from a table of registry trees, which
// registration writes and removal deletes.
#include "module.h"
#include "plug.h"

#include "ThreadText.h"
#include "class_keys.h"
#include "win/registry_tree.h"
#include "win/unique.h"

#include <iterator>

namespace {

volatile LONG server_locks = 0;
volatile LONG factory_references = 0;

class class_factory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the process. Its references are counted all
    // the same: many clients keep the factory without LockServer, and the
    // DLL must not unload under them.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&factory_references));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        return static_cast<ULONG>(InterlockedDecrement(&factory_references));
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return plug::create(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            InterlockedIncrement(&server_locks);
            return S_OK;
        }
        // An unlock without a lock is ignored: a count below zero would let
        // the next lock leave the DLL free to unload.
        for (LONG locks = server_locks; locks > 0;) {
            LONG seen = InterlockedCompareExchange(&server_locks, locks - 1, locks);
            if (seen == locks)
                break;
            locks = seen;
        }
        return S_OK;
    }
};

class_factory factory;

// The keys, from the header that the installer's removal reads too; the
// GUIDs in them, "{clsid}", "{libid}" and "{iid}", are spelled out by
// registry_text as the registry writes them.
#define PROGID_TEXT GLYPHANE_PROGID
#define CLASSES GLYPHANE_CLASSES
#define CLSID_KEY CLASSES GLYPHANE_CLSID_KEY

// A value that registration writes, in a key below its tree's.
struct registry_value {
    const wchar_t* subkey; // below the tree's key
    const wchar_t* name;   // null: the key's default value
    const wchar_t* data;   // null: the DLL's full path
};

constexpr registry_value progid_values[] = {
    {L"\\CLSID", nullptr, L"{clsid}"},
};
constexpr registry_value class_values[] = {
    {L"\\" GLYPHANE_SERVER_KEY, nullptr, nullptr},
    {L"\\" GLYPHANE_SERVER_KEY, L"ThreadingModel", L"Apartment"},
    {L"\\ProgID", nullptr, PROGID_TEXT},
    {L"\\TypeLib", nullptr, L"{libid}"},
    {L"\\VERSION", nullptr, GLYPHANE_TYPELIB_VERSION},
};

// What registration writes, in parts that are removed separately: the type
// library with its interface, which RegisterTypeLib writes, and the class's
// two trees under HKEY_LOCAL_MACHINE, each with the values written into it.
// Registration writes the trees in this order, and removal deletes each
// whole, in the opposite order.
constexpr unsigned type_library_part = 1;
constexpr unsigned interface_part = 2;
struct registration_tree {
    const wchar_t* key;
    unsigned part;
    const registry_value* values;
    unsigned count;
};
template <unsigned n>
constexpr registration_tree tree(const wchar_t* key, unsigned part,
                                 const registry_value (&values)[n]) {
    return {key, part, values, n};
}
constexpr registration_tree class_trees[] = {tree(CLASSES PROGID_TEXT, 8, progid_values),
                                             tree(CLSID_KEY, 4, class_values)};
constexpr unsigned all_parts = 1 | 2 | 4 | 8;

constexpr wchar_t library_key[] = CLASSES GLYPHANE_TYPELIB_KEY;
constexpr wchar_t type_library_key[] = CLASSES GLYPHANE_TYPELIB_KEY L"\\" GLYPHANE_TYPELIB_VERSION;
constexpr wchar_t interface_key[] = CLASSES GLYPHANE_INTERFACE_KEY;

// The length of prefix when s starts with it, else 0.
unsigned prefix_length(const wchar_t* s, const wchar_t* prefix) noexcept {
    unsigned n = 0;
    for (; prefix[n]; ++n)
        if (s[n] != prefix[n])
            return 0;
    return n;
}

// A key or value of the tables above with its GUIDs spelled out.
class registry_text {
  public:
    explicit registry_text(const wchar_t* pattern, const wchar_t* tail = L"") noexcept {
        static const struct {
            const wchar_t* name;
            const GUID* id;
        } guids[] = {
            {L"{clsid}", &CLSID_plug}, {L"{libid}", &LIBID_glyphane}, {L"{iid}", &IID__plug}};
        constexpr int guid_length = 38; // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
        wchar_t* out = text_;
        wchar_t* const end = text_ + sizeof text_ / sizeof text_[0] - 1;
        if (!*pattern) {
            pattern = tail;
            tail = L"";
        }
        while (*pattern && out < end) {
            bool spelled = false;
            for (const auto& guid : guids) {
                const unsigned n = prefix_length(pattern, guid.name);
                if (n && end - out >= guid_length) {
                    out += StringFromGUID2(*guid.id, out, guid_length + 1) - 1;
                    pattern += n;
                    spelled = true;
                    break;
                }
            }
            if (!spelled)
                *out++ = *pattern++;
            if (!*pattern && *tail) {
                pattern = tail;
                tail = L"";
            }
        }
        *out = L'\0';
    }
    const wchar_t* get() const noexcept { return text_; }

  private:
    wchar_t text_[96]; // the longest, the server's key, has 76 characters
};

DWORD string_bytes(const wchar_t* s) noexcept {
    DWORD n = 0;
    while (s[n])
        ++n;
    return (n + 1) * sizeof(wchar_t);
}

HRESULT write_value(const registration_tree& tree, const registry_value& value,
                    const wchar_t* path) noexcept {
    win::unique_hkey key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, registry_text(tree.key, value.subkey).get(), 0, nullptr,
                        0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    const registry_text text(value.data ? value.data : L"");
    const wchar_t* data = value.data ? text.get() : path;
    status = RegSetValueExW(key.get(), value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                            string_bytes(data));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

bool key_exists(const wchar_t* subkey) noexcept {
    win::unique_hkey key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, registry_text(subkey).get(), 0, KEY_READ, key.put());
    return status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_THREAD_DETACH:
        ChrSet::release_thread_text();
        break;
    case DLL_PROCESS_DETACH:
        // At process exit (reserved non-null) other threads are already gone
        // and the heap goes with the process; freeing then only risks touching
        // memory in a half-torn-down state.
        if (!reserved)
            ChrSet::thread_text_shutdown();
        break;
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return !module::objects_alive() && server_locks == 0 && factory_references == 0 ? S_OK
                                                                                    : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_plug))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, ppv);
}

namespace {

unsigned parts_present() noexcept {
    unsigned parts = key_exists(type_library_key) ? type_library_part : 0;
    if (key_exists(interface_key))
        parts |= interface_part;
    for (const registration_tree& tree : class_trees)
        if (key_exists(tree.key))
            parts |= tree.part;
    return parts;
}

HRESULT deleted(LSTATUS status) noexcept {
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                     : HRESULT_FROM_WIN32(status);
}

// UnRegisterTypeLib gives up on a registration that has lost a part (its
// file's key, the interface) and leaves the rest; what it leaves, this
// version's key and the interface's, goes whole, and the library's key once
// no other version is under it.
HRESULT remove_type_library(unsigned parts) noexcept {
    HRESULT first = S_OK;
    if ((parts & type_library_part) && key_exists(type_library_key))
        first = UnRegisterTypeLib(LIBID_glyphane, GLYPHANE_TYPELIB_MAJOR, GLYPHANE_TYPELIB_MINOR,
                                  LOCALE_NEUTRAL, SYS_WIN32);
    if (parts & type_library_part) {
        HRESULT hr =
            deleted(win::delete_tree(HKEY_LOCAL_MACHINE, registry_text(type_library_key).get()));
        if (SUCCEEDED(hr)) {
            const registry_text library_name(library_key);
            win::unique_hkey library;
            DWORD subkeys = 1;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, library_name.get(), 0, KEY_READ, library.put()) ==
                    ERROR_SUCCESS &&
                RegQueryInfoKeyW(library.get(), nullptr, nullptr, nullptr, &subkeys, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr) == ERROR_SUCCESS &&
                subkeys == 0) {
                library.reset();
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, library_name.get());
            }
        }
        first = hr;
    }
    if (parts & interface_part) {
        HRESULT hr =
            deleted(win::delete_tree(HKEY_LOCAL_MACHINE, registry_text(interface_key).get()));
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// Removes as much of the given parts as it can, and answers with the first
// failure.
HRESULT remove_parts(unsigned parts) noexcept {
    HRESULT first = remove_type_library(parts);
    for (auto tree = std::rbegin(class_trees); tree != std::rend(class_trees); ++tree) {
        if (!(parts & tree->part))
            continue;
        HRESULT hr = deleted(win::delete_tree(HKEY_LOCAL_MACHINE, registry_text(tree->key).get()));
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

} // namespace

// All or nothing: when a step fails, what this call added goes again, so
// that no half-registered class is left behind. What was there before the
// call (an earlier registration, most often) stays.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    module::file_name file;
    HRESULT hr = file.status();
    if (FAILED(hr))
        return hr;
    const wchar_t* path = file.text();

    win::com_ptr<ITypeLib> library;
    hr = LoadTypeLibEx(path, REGKIND_NONE, library.put());
    if (FAILED(hr))
        return hr;
    unsigned before = parts_present();
    // No help directory: the library has no help file.
    wchar_t no_help_dir[] = L"";
    hr = RegisterTypeLib(library.get(), const_cast<wchar_t*>(path), no_help_dir);
    for (const registration_tree& tree : class_trees)
        for (unsigned i = 0; i < tree.count && SUCCEEDED(hr); ++i)
            hr = write_value(tree, tree.values[i], path);
    if (FAILED(hr))
        remove_parts(all_parts & ~before);
    return hr;
}

// The class and its ProgID go last, and only once the type library and the
// interface are gone: a failure leaves the class registered, for the next
// removal to find, and never a type library that nothing names.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    HRESULT hr = remove_type_library(type_library_part | interface_part);
    if (FAILED(hr))
        return hr;
    return remove_parts(all_parts & ~(type_library_part | interface_part));
}
