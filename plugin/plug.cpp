#include "plug.h"

#include "ChrSet.h"
#include "module.h"

namespace {

constexpr wchar_t plugin_name[] = L"Glyphane by Zarvik";
constexpr LONG command_count = 6;
constexpr LONG tag_count = 1;

enum class conversion { none, forwards, backwards };

struct command_row {
    const wchar_t* word; // lower case, without the "/" that the typed command starts with
    conversion convert;
    const wchar_t* reply; // sResult is this, followed by the converted argument if any
    // The catalogue's row: null name for a command that is not published.
    const wchar_t* name;
    const wchar_t* help; // null: sHelp keeps what the host passed
};

// Indexed from 1 by the host for the catalogue; the published commands come
// first. Tested in this order; the first whole-word match wins.
constexpr command_row commands[] = {
    {L"xglynick", conversion::forwards, L"/nick ", L"Change Nick with Unicode Characters",
     L"nickname"},
    {L"xgly", conversion::forwards, L"", L"Convert Text into UniCode Character", L"text"},
    {L"xglyreplacenick", conversion::none, L"/xglyforwards (!NP)",
     L"Replace current Nick with UniCode Characters", nullptr},
    {L"xglyresetnick", conversion::none, L"/xglybackwards (!NP)",
     L"Reset current Nick(with UniCode Character) to normal Characters", nullptr},
    {L"xglyforwards", conversion::forwards, L"/nick ", nullptr, nullptr},
    {L"xglybackwards", conversion::backwards, L"/nick ", nullptr, nullptr},
};
constexpr LONG table_rows = sizeof commands / sizeof commands[0];
static_assert(command_count == table_rows, "the host is told how many commands the table holds");

std::size_t length_of(const wchar_t* s) noexcept {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Whether text is "/" followed by lower_word. Folds only A to Z: the command
// words are plain ASCII, and a locale-aware fold would let look-alikes such
// as the Kelvin sign match a "k". Compares up to the word's end before it
// asks for the text's length: the text is terminated and the word holds no
// U+0000, so a shorter text differs at its terminator at the latest, and most
// rows differ within the first letters.
bool names_command(BSTR text, const wchar_t* lower_word) noexcept {
    if (!text || text[0] != L'/')
        return false;
    UINT n = 0;
    for (; lower_word[n]; ++n) {
        wchar_t c = text[n + 1];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != lower_word[n])
            return false;
    }
    return SysStringLen(text) == n + 1;
}

// text[0, n) as a new BSTR; null when out of memory or too long for one.
// Made with its text rather than filled after: made empty, Wine's string is
// zeroed first, a whole extra pass over a long text.
BSTR string_of(const wchar_t* text, std::size_t n) noexcept {
    if (n > 0x7FFFFFF0u / sizeof(wchar_t))
        return nullptr;
    return SysAllocStringLen(n ? text : L"", static_cast<UINT>(n));
}

void replace(BSTR* slot, BSTR fresh) noexcept {
    SysFreeString(*slot);
    *slot = fresh;
}

constexpr std::size_t most_units = 0x7FFFFFF0u / sizeof(wchar_t);

// A string of n units whose text is still to be written; null when out of
// memory or too long for a BSTR.
BSTR string_of_length(std::size_t n) noexcept {
    return n > most_units ? nullptr : SysAllocStringLen(nullptr, static_cast<UINT>(n));
}

char16_t* units_of(BSTR s) noexcept {
    return reinterpret_cast<char16_t*>(s);
}

// s, of which the first used units hold text, with its length cut to used.
// Shrunk in place; should the heap refuse even that, copied. Null, and s
// freed, when both fail.
BSTR cut_to(BSTR s, std::size_t used) noexcept {
    if (SysStringLen(s) == used)
        return s;
    if (SysReAllocStringLen(&s, s, static_cast<UINT>(used)))
        return s;
    BSTR copy = SysAllocStringLen(s, static_cast<UINT>(used));
    SysFreeString(s);
    return copy;
}

// The smallest piece of a long text that backwards converts on its own before
// its string is grown instead.
constexpr std::size_t least_backwards_piece = 256;

// The reply followed by a long text converted, written straight into the
// string that the host receives: through the thread's buffer, the result
// would pay for two regions of fresh pages and a copy between them. Forwards
// never lengthens the text, so its string is had once; backwards at most
// doubles it but mostly lengthens it by a few units in a hundred, so its
// string starts at an eighth more and is converted piece by piece into the
// room that is left, each piece at most half of it, grown only when the
// room runs short. Null when out of memory.
BSTR converted_string(conversion convert, const wchar_t* reply, std::size_t reply_length,
                      const char16_t* source, std::size_t n) noexcept {
    std::size_t room = convert == conversion::forwards ? n : n + n / 8 + 64;
    if (room > most_units - reply_length)
        room = most_units - reply_length;
    BSTR s = string_of_length(reply_length + room);
    if (!s)
        return nullptr;
    for (std::size_t i = 0; i < reply_length; ++i)
        s[i] = reply[i];
    std::size_t o = reply_length;
    if (convert == conversion::forwards)
        return cut_to(s, o + ChrSet::forwards(source, n, units_of(s) + o));
    room += reply_length;
    for (std::size_t i = 0; i < n;) {
        std::size_t left = n - i;
        std::size_t piece = (room - o) / 2 < left ? (room - o) / 2 : left;
        if (piece < left && piece < least_backwards_piece) {
            // Room for the rest at its worst: a text grows at most once.
            std::size_t grown = o + ChrSet::max_backwards_length(left);
            BSTR larger = left > most_units / 2 ? nullptr : string_of_length(grown);
            if (larger)
                for (std::size_t k = 0; k < o; ++k)
                    larger[k] = s[k];
            SysFreeString(s);
            if (!larger)
                return nullptr;
            s = larger;
            room = grown;
            continue;
        }
        o += ChrSet::backwards(source + i, piece, units_of(s) + o);
        i += piece;
    }
    return cut_to(s, o);
}

} // namespace

HRESULT plug::create(REFIID riid, void** ppv) noexcept {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    plug* object = new plug();
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

void* plug::operator new(std::size_t n) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, n);
}

void plug::operator delete(void* p) noexcept {
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

plug::plug() noexcept {
    module::object_created();
}

plug::~plug() {
    module::object_destroyed();
}

HRESULT plug::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID__plug)) {
        *ppv = static_cast<_plug*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG plug::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG plug::Release() {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT plug::type_info(ITypeInfo** out) noexcept {
    if (!type_info_) {
        // Loaded from our own file rather than through the registry, so the
        // object also answers when it was created without registration.
        module::file_name path;
        HRESULT hr = path.status();
        win::com_ptr<ITypeLib> library;
        if (SUCCEEDED(hr))
            hr = LoadTypeLibEx(path.text(), REGKIND_NONE, library.put());
        if (SUCCEEDED(hr))
            hr = library->GetTypeInfoOfGuid(IID__plug, type_info_.put());
        if (FAILED(hr))
            return hr;
    }
    *out = type_info_.get();
    return S_OK;
}

HRESULT plug::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

HRESULT plug::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0)
        return DISP_E_BADINDEX;
    ITypeInfo* info = nullptr;
    HRESULT hr = type_info(&info);
    if (FAILED(hr))
        return hr;
    info->AddRef();
    *ppTInfo = info;
    return S_OK;
}

// The type library's own GetIDsOfNames and Invoke trust their arguments: a
// null array faults inside oleaut32. A host's script engine, or a hostile
// caller, gets an error instead.
HRESULT plug::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = type_info(&info);
    if (FAILED(hr))
        return hr;
    return DispGetIDsOfNames(info, rgszNames, cNames, rgDispId);
}

namespace {

// A string argument as a host passes it: by value or by reference.
bool string_argument(const VARIANTARG& v, BSTR* out) noexcept {
    if (V_VT(&v) == VT_BSTR) {
        *out = V_BSTR(&v);
        return true;
    }
    if (V_VT(&v) == (VT_BYREF | VT_BSTR) && V_BSTRREF(&v)) {
        *out = *V_BSTRREF(&v);
        return true;
    }
    return false;
}

// IsEqualIID against IID_NULL without the memcmp call that it makes in a
// size-optimised build: Invoke asks on every call.
bool is_null_iid(REFIID riid) noexcept {
    const auto* words = reinterpret_cast<const DWORD*>(&riid);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
}

bool object_argument(const VARIANTARG& v) noexcept {
    return V_VT(&v) == VT_DISPATCH || (V_VT(&v) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(&v));
}

} // namespace

// ParseCommand is what a host calls for every command line the user types.
// The type library's generic Invoke copies each by-reference string into a
// by-value one and back, which costs several times the method itself; for
// the argument layouts a host uses, the call goes straight to the method,
// with the same results. Everything else, errors included, takes the
// type library's path.
bool plug::invoke_parse_command(WORD wFlags, DISPPARAMS* p, VARIANT* pVarResult,
                                EXCEPINFO* pExcepInfo, HRESULT* hr) noexcept {
    if (!(wFlags & DISPATCH_METHOD) || !p || p->cArgs != 4 || p->cNamedArgs != 0 || !p->rgvarg)
        return false;
    VARIANTARG* args = p->rgvarg; // last argument first
    BSTR command, argument;
    if (!string_argument(args[3], &command) || !string_argument(args[2], &argument) ||
        !object_argument(args[1]) || V_VT(&args[0]) != (VT_BYREF | VT_BSTR) || !V_BSTRREF(&args[0]))
        return false;
    VARIANT_BOOL handled = VARIANT_FALSE;
    *hr = ParseCommand(command, argument, nullptr, V_BSTRREF(&args[0]), &handled);
    if (FAILED(*hr)) {
        if (pExcepInfo) {
            ZeroMemory(pExcepInfo, sizeof *pExcepInfo);
            pExcepInfo->scode = *hr;
        }
        *hr = DISP_E_EXCEPTION;
        return true;
    }
    if (pVarResult) {
        // Wholly written: the host's VARIANT is an output, not a value to clear.
        V_VT(pVarResult) = VT_BOOL;
        V_BOOL(pVarResult) = handled;
    }
    return true;
}

HRESULT plug::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (!is_null_iid(riid))
        return DISP_E_UNKNOWNINTERFACE;
    if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg) ||
        (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs) ||
        pDispParams->cNamedArgs > pDispParams->cArgs)
        return E_INVALIDARG;
    HRESULT fast = S_OK;
    if (dispIdMember == dispid_parse_command &&
        invoke_parse_command(wFlags, pDispParams, pVarResult, pExcepInfo, &fast))
        return fast;
    ITypeInfo* info = nullptr;
    HRESULT hr = type_info(&info);
    if (FAILED(hr))
        return hr;
    return info->Invoke(static_cast<_plug*>(this), dispIdMember, wFlags, pDispParams, pVarResult,
                        pExcepInfo, puArgErr);
}

HRESULT plug::Initialize(LONG, BSTR, IDispatch*, VARIANT_BOOL* pResult) {
    if (!pResult)
        return E_POINTER;
    *pResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT plug::GetPublishInfo(BSTR* sPluginName, LONG* nCommandCount, LONG* nTagCount,
                             VARIANT_BOOL* pResult) {
    if (!sPluginName || !nCommandCount || !nTagCount || !pResult)
        return E_POINTER;
    BSTR name = SysAllocString(plugin_name);
    if (!name)
        return E_OUTOFMEMORY;
    replace(sPluginName, name);
    *nCommandCount = command_count;
    *nTagCount = tag_count;
    *pResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT plug::GetPublishCommandInfo(LONG nCommandIdx, BSTR* sName, BSTR* sValue, BSTR* sHelp,
                                    VARIANT* pResult) {
    if (!pResult)
        return E_POINTER;
    VariantInit(pResult);
    if (nCommandIdx < 1 || nCommandIdx > table_rows || !commands[nCommandIdx - 1].name)
        return S_OK;
    const command_row& row = commands[nCommandIdx - 1];
    if (!sName || !sValue || (row.help && !sHelp))
        return E_POINTER;
    // Everything is allocated before anything is written, so that running
    // out of memory leaves the host's strings as they were.
    win::unique_bstr name(SysAllocString(row.name));
    win::unique_bstr value(SysAllocString(row.word));
    win::unique_bstr help(row.help ? SysAllocString(row.help) : nullptr);
    if (!name || !value || (row.help && !help))
        return E_OUTOFMEMORY;
    replace(sName, name.release());
    replace(sValue, value.release());
    if (row.help)
        replace(sHelp, help.release());
    return S_OK;
}

HRESULT plug::ParseCommand(BSTR sCommand, BSTR sCommandArg, IDispatch*, BSTR* sResult,
                           VARIANT_BOOL* pResult) {
    if (!pResult)
        return E_POINTER;
    const command_row* found = nullptr;
    for (const command_row& row : commands) {
        if (names_command(sCommand, row.word)) {
            found = &row;
            break;
        }
    }
    if (!found) {
        *pResult = VARIANT_FALSE;
        return S_OK;
    }
    if (!sResult)
        return E_POINTER;

    std::size_t length = length_of(found->reply);
    BSTR result;
    if (found->convert == conversion::none) {
        result = string_of(found->reply, length);
    } else {
        // The BSTR's own length, not its first U+0000: an argument holding
        // U+0000 reaches the conversion whole.
        static const char16_t empty[] = u"";
        const char16_t* source =
            sCommandArg ? reinterpret_cast<const char16_t*>(sCommandArg) : empty;
        std::size_t n = SysStringLen(sCommandArg);
        bool forwards = found->convert == conversion::forwards;
        if (n >= (forwards ? forwards_direct_from : backwards_direct_from)) {
            result = converted_string(found->convert, found->reply, length, source, n);
        } else {
            // The reply goes in front of the converted text, in the thread's
            // buffer, so that the result is one copy of one piece.
            auto* head = reinterpret_cast<const char16_t*>(found->reply);
            const ChrSet::text_buffer* converted =
                forwards ? ChrSet::ConvertForwards(source, n, head, length)
                         : ChrSet::ConvertBackwards(source, n, head, length);
            if (!converted)
                return E_OUTOFMEMORY;
            result = string_of(reinterpret_cast<const wchar_t*>(converted->data - length),
                               length + converted->length);
        }
    }
    if (!result)
        return E_OUTOFMEMORY;
    replace(sResult, result);
    *pResult = VARIANT_TRUE;
    return S_OK;
}
