// The in-process server's entry points: DllMain, the class
// factory, and self-registration from a table of registry rows.
#include "module.h"
#include "plug.h"

#include "ThreadText.h"
#include "win/unique.h"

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

// Must match the uuids in glyphane.idl; the registration tests read the keys
// back through the generated identifiers.
#define CLSID_PLUG_TEXT L"{BE9C2DDF-61AB-4DA3-AEDB-4AAA9D1586EE}"
#define LIBID_TEXT L"{D37C25DD-264B-45CC-98F5-35BE7227996B}"
#define IID_PLUG_TEXT L"{69892E34-0659-4DA4-A14C-88F6F92AF7D0}"
#define PROGID_TEXT L"glyphane.plug"
#define CLSID_KEY L"CLSID\\" CLSID_PLUG_TEXT

struct registry_row {
    const wchar_t* key;  // under HKEY_CLASSES_ROOT
    const wchar_t* name; // null: the key's default value
    const wchar_t* data; // null: the DLL's full path
};

constexpr registry_row registration[] = {
    {PROGID_TEXT L"\\CLSID", nullptr, CLSID_PLUG_TEXT},
    {CLSID_KEY L"\\InprocServer32", nullptr, nullptr},
    {CLSID_KEY L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
    {CLSID_KEY L"\\ProgID", nullptr, PROGID_TEXT},
    {CLSID_KEY L"\\TypeLib", nullptr, LIBID_TEXT},
    {CLSID_KEY L"\\VERSION", nullptr, L"1.0"},
};

// What registration writes, in parts that are removed separately: the type
// library, and three trees that are deleted whole. RegisterTypeLib writes the
// interface's; every key above lies in one of the other two.
constexpr unsigned type_library_part = 1;
struct registration_tree {
    const wchar_t* key;
    unsigned part;
};
constexpr registration_tree registration_trees[] = {
    {L"Interface\\" IID_PLUG_TEXT, 2}, {CLSID_KEY, 4}, {PROGID_TEXT, 8}};
constexpr unsigned all_parts = 1 | 2 | 4 | 8;

constexpr wchar_t type_library_key[] = L"TypeLib\\" LIBID_TEXT L"\\1.0";

DWORD string_bytes(const wchar_t* s) noexcept {
    DWORD n = 0;
    while (s[n])
        ++n;
    return (n + 1) * sizeof(wchar_t);
}

HRESULT write_row(const registry_row& row, const wchar_t* path) noexcept {
    win::unique_hkey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, row.key, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    const wchar_t* data = row.data ? row.data : path;
    status = RegSetValueExW(key.get(), row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                            string_bytes(data));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Removes a key with everything below it, as far as it can: a subkey that
// cannot be removed is passed over, and the first failure is the answer.
// (RegDeleteTreeW does the same, but Windows XP does not have it.)
LSTATUS delete_tree(HKEY parent, const wchar_t* name) noexcept {
    win::unique_hkey key;
    LSTATUS first = RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS, key.put());
    if (first != ERROR_SUCCESS)
        return first;
    wchar_t child[256]; // a key name has at most 255 characters
    for (DWORD index = 0;;) {
        DWORD length = sizeof child / sizeof child[0];
        LSTATUS status =
            RegEnumKeyExW(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_SUCCESS)
            status = delete_tree(key.get(), child);
        else if (status != ERROR_MORE_DATA)
            return status;
        // A subkey that stays keeps its place; the next one follows it.
        if (status != ERROR_SUCCESS) {
            if (first == ERROR_SUCCESS)
                first = status;
            ++index;
        }
    }
    key.reset();
    LSTATUS status = RegDeleteKeyW(parent, name);
    return first != ERROR_SUCCESS ? first : status;
}

bool key_exists(const wchar_t* subkey) noexcept {
    win::unique_hkey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, key.put());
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
    for (const registration_tree& tree : registration_trees)
        if (key_exists(tree.key))
            parts |= tree.part;
    return parts;
}

// Removes as much of the given parts as it can, and answers with the first
// failure: a key that stays does not keep the others registered.
HRESULT remove_parts(unsigned parts) noexcept {
    HRESULT first = S_OK;
    // UnRegisterTypeLib fails when there is nothing to remove; a library that
    // is not registered counts as removed.
    if ((parts & type_library_part) && key_exists(type_library_key))
        first = UnRegisterTypeLib(LIBID_glyphane, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    for (const registration_tree& tree : registration_trees) {
        if (!(parts & tree.part))
            continue;
        LSTATUS status = delete_tree(HKEY_CLASSES_ROOT, tree.key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(first))
            first = HRESULT_FROM_WIN32(status);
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
    for (const registry_row& row : registration) {
        if (FAILED(hr))
            break;
        hr = write_row(row, path);
    }
    if (FAILED(hr))
        remove_parts(all_parts & ~before);
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return remove_parts(all_parts);
}
