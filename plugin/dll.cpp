// The in-process server's entry points: DllMain bookkeeping, the class
// factory, and self-registration from a table of registry rows.
#include "plug.h"

#include "ThreadText.h"
#include "win/unique.h"

namespace {

HMODULE this_module = nullptr;
volatile LONG live_objects = 0;
volatile LONG server_locks = 0;

class class_factory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the process; clients that keep it across
    // DllCanUnloadNow hold the module with LockServer, as COM asks of them.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return plug::create(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&server_locks);
        else
            InterlockedDecrement(&server_locks);
        return S_OK;
    }
};

class_factory factory;

// Must match the uuids in glyphane.idl; the registration tests read the keys
// back through the generated identifiers.
#define CLSID_PLUG_TEXT L"{BE9C2DDF-61AB-4DA3-AEDB-4AAA9D1586EE}"
#define LIBID_TEXT L"{D37C25DD-264B-45CC-98F5-35BE7227996B}"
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

// Deleted whole on unregistration; every key above lies in one of them.
constexpr const wchar_t* registration_trees[] = {CLSID_KEY, PROGID_TEXT};

constexpr wchar_t type_library_key[] = L"TypeLib\\" LIBID_TEXT L"\\1.0";

HRESULT module_path(wchar_t (&path)[MAX_PATH]) noexcept {
    DWORD n = GetModuleFileNameW(this_module, path, MAX_PATH);
    if (n == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    if (n >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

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

bool key_exists(const wchar_t* subkey) noexcept {
    win::unique_hkey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, key.put());
    return status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND;
}

} // namespace

namespace module {
HMODULE handle() noexcept {
    return this_module;
}
void object_created() noexcept {
    InterlockedIncrement(&live_objects);
}
void object_destroyed() noexcept {
    InterlockedDecrement(&live_objects);
}
} // namespace module

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        this_module = instance;
        break;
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
    return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_plug))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    HRESULT hr = module_path(path);
    if (FAILED(hr))
        return hr;

    win::com_ptr<ITypeLib> library;
    hr = LoadTypeLibEx(path, REGKIND_NONE, library.put());
    if (FAILED(hr))
        return hr;
    // No help directory: the library has no help file.
    wchar_t no_help_dir[] = L"";
    hr = RegisterTypeLib(library.get(), path, no_help_dir);
    if (FAILED(hr))
        return hr;

    for (const registry_row& row : registration) {
        hr = write_row(row, path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    // UnRegisterTypeLib fails when there is nothing to remove; a library that
    // is not registered counts as removed.
    if (key_exists(type_library_key)) {
        HRESULT hr = UnRegisterTypeLib(LIBID_glyphane, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
        if (FAILED(hr))
            return hr;
    }
    for (const wchar_t* tree : registration_trees) {
        LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, tree);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}
