// How the simulator treats plug-ins that break the host's rules, against a
// small object of our own registered for the process alone: each case lists
// the misbehaving plug-in first and a sound one after it, which must still
// load and take the commands the first cannot.
#include "console.h"
#include "plugin_set.h"
#include "text.h"
#include "tests/support/variants.h"
#include "win/unique.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hostsim::u16;
using testsupport::boolean;
using testsupport::by_value;

struct behaviour {
    // Copied bit by bit along with the struct and never cleared, so it may hold what needs no
    // freeing: a boolean, a number or a pointer to a string literal.
    VARIANT initialize; // what Initialize returns
    LONG commands = 1;
    HRESULT parse_command = S_OK; // DISP_E_EXCEPTION: with a description
};

// An in/out string replaced, as the callee of a by-reference BSTR does: the
// caller's string is the callee's to free.
void put(VARIANTARG& slot, const wchar_t* s) {
    const win::unique_bstr old(*V_BSTRREF(&slot));
    *V_BSTRREF(&slot) = SysAllocString(s);
}

// The host's four methods, answered as `how` says: the name is the plug-in's,
// each catalogue row is "row N", and ParseCommand takes every command.
class fixture_plugin final : public IDispatch {
  public:
    fixture_plugin(const behaviour& how, const wchar_t* name) : how_(how), name_(name) {}

    // Hands out the same IDispatch pointer for both interfaces and adds the reference that the
    // caller must later release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The position in methods sets the DISPID that Invoke switches on: ParseCommand, at index 3,
    // gets 4. Reordering the table means renumbering the cases. Names match in either case, and a
    // request that also names arguments (count above 1) is refused.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        static const wchar_t* const methods[] = {L"Initialize", L"GetPublishInfo",
                                                 L"GetPublishCommandInfo", L"ParseCommand"};
        if (count != 1)
            return DISP_E_UNKNOWNNAME;
        for (DISPID i = 0; i < 4; ++i)
            if (lstrcmpiW(names[0], methods[i]) == 0) {
                *ids = i + 1;
                return S_OK;
            }
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        VARIANTARG* args = params->rgvarg; // last argument first
        switch (id) {
        case 1:
            *result = how_.initialize;
            // The assignment above shares the string's pointer with how_, while the caller is to
            // free the result it gets. A string is therefore allocated afresh; otherwise the
            // caller would free a literal.
            if (V_VT(result) == VT_BSTR)
                V_BSTR(result) = SysAllocString(V_BSTR(&how_.initialize));
            return S_OK;
        case 2:
            // Three arguments, stored backwards: args[2] is the name, args[1] the number of
            // commands and args[0] the number of tags, kept at zero because the fixture has no
            // method that describes tags.
            put(args[2], name_);
            *V_I4REF(&args[1]) = how_.commands;
            *V_I4REF(&args[0]) = 0;
            break;
        // The row's number is the first of four arguments and comes by value. args[0] is left as
        // it was passed in, so the line expected for command 1000 ends at its last bar.
        case 3: {
            const std::wstring row = L"row " + std::to_wstring(V_I4(&args[3]));
            put(args[2], row.c_str());
            put(args[1], L"fixture");
            return S_OK;
        }
        case 4:
            // DISP_E_EXCEPTION tells the caller to look in exception for the real code: the
            // expected line shows 0x8000FFFF and this description. Another failure, such as
            // E_FAIL, goes back with exception untouched and is reported under its own code.
            if (how_.parse_command == DISP_E_EXCEPTION) {
                *exception = {};
                exception->scode = E_UNEXPECTED;
                exception->bstrDescription = SysAllocString(L"the fixture refused");
            }
            if (FAILED(how_.parse_command))
                return how_.parse_command;
            // The plug-in's name goes back as the command's result, so that the test can tell
            // which of the two took it.
            put(args[0], name_);
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        *result = boolean(true);
        return S_OK;
    }

  private:
    ULONG refs_ = 1;
    behaviour how_;
    const wchar_t* name_;
};

// Makes a new fixture_plugin for each activation, with its own copy of how_ and its own reference
// count. The factory itself counts nothing, so its QueryInterface takes no reference.
class fixture_factory final : public IClassFactory {
  public:
    fixture_factory(const behaviour& how, const wchar_t* name) : how_(how), name_(name) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Lives on the test's stack, for as long as it is registered.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const win::com_ptr<fixture_plugin> object(new fixture_plugin(how_, name_));
        return object->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    behaviour how_;
    const wchar_t* name_;
};

// A class registered for this process only, found by CLSIDFromProgID through
// the ProgID's key. Wine reads classes from the machine's registry alone.
class registered_class {
  public:
    registered_class(const behaviour& how, const wchar_t* name, const wchar_t* progid,
                     const wchar_t* clsid_text)
        : factory_(how, name), key_(std::wstring(L"Software\\Classes\\") + progid) {
        CLSIDFromString(const_cast<LPOLESTR>(clsid_text), &clsid_);
        win::unique_hkey key;
        const std::wstring clsid_key = key_ + L"\\CLSID";
        // The key's default value holds the CLSID as text. RegSetValueExW wants the size in bytes
        // with the terminator: 38 characters and the null make 39 * 2 = 78 bytes.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, clsid_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, key.put(), nullptr) == ERROR_SUCCESS)
            RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid_text),
                           static_cast<DWORD>((wcslen(clsid_text) + 1) * sizeof(wchar_t)));
        // COM gets the address of factory_, so this object must stay where it is while registered.
        // REGCLS_MULTIPLEUSE lets the one registration serve repeated activations.
        hr_ = CoRegisterClassObject(clsid_, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_);
    }
    ~registered_class() {
        // hr_ starts as E_FAIL, so a cookie that was not issued is not revoked. Revoking happens
        // in the destructor's body, while factory_ still exists.
        if (SUCCEEDED(hr_))
            CoRevokeClassObject(cookie_);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
    }
    // A copy would revoke the same cookie a second time and delete the key under the original.
    registered_class(const registered_class&) = delete;
    registered_class& operator=(const registered_class&) = delete;
    HRESULT hr() const { return hr_; }

  private:
    fixture_factory factory_;
    std::wstring key_;
    CLSID clsid_ = {};
    DWORD cookie_ = 0;
    HRESULT hr_ = E_FAIL;
};

hostsim::listed_plugin listed(const wchar_t* display_name, const wchar_t* progid) {
    return {u"HKLM", u16(display_name), u16(progid), {}};
}

class PluginSet : public testing::Test {
  protected:
    // S_OK and not S_FALSE: COM must not have been initialised on this thread before. The test's
    // locals, plug-ins and class objects alike, are destroyed before TearDown closes COM.
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

// A case can fail at two points: while loading, which leaves one plug-in, or in ParseCommand,
// where both load and the offer passes on to the second. The cases that load and answer mark the
// limits, such as 1000 commands against 1001.
TEST_F(PluginSet, AMisbehavingPluginIsReportedAndPassedOver) {
    const struct {
        const char* name;
        behaviour how;
        bool loads;
        const char16_t* line; // written for the first plug-in
    } cases[] = {
        {"sound",
         {boolean(true)},
         true,
         u"plugin: First (glyphane.test.first): First, 1 commands, 0 tags"},
        {"Initialize returns false",
         {boolean(false)},
         false,
         u"error: glyphane.test.first: 0x00000001 Initialize returned false"},
        {"Initialize returns a number, which a host reads as a boolean",
         {by_value(-1)},
         true,
         u"plugin: First (glyphane.test.first): First, 1 commands, 0 tags"},
        {"Initialize returns a string that is no boolean",
         {by_value(const_cast<BSTR>(L"maybe"))}, // no BSTR: Invoke makes one for each call
         false,
         u"error: glyphane.test.first: 0x80020005 Initialize: the result is not a boolean"},
        {"Initialize returns nothing, which reads as false",
         {VARIANT{}},
         false,
         u"error: glyphane.test.first: 0x00000001 Initialize returned false"},
        {"as many commands as a host lists",
         {boolean(true), 1000},
         true,
         u"command 1000: row 1000 | /fixture |"},
        {"more commands than a host lists",
         {boolean(true), 1001},
         false,
         u"error: glyphane.test.first: 0x80070057 GetPublishInfo: 1001 commands, more than a host "
         u"lists (1000)"},
        {"ParseCommand fails",
         {boolean(true), 1, E_FAIL},
         true,
         u"error: glyphane.test.first: 0x80004005 ParseCommand: Unspecified error"},
        {"ParseCommand raises an exception",
         {boolean(true), 1, DISP_E_EXCEPTION},
         true,
         u"error: glyphane.test.first: 0x8000FFFF ParseCommand: the fixture refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered anew in each turn and revoked at its end, so that the next case can use the
        // same ProgIDs and CLSIDs.
        registered_class first(c.how, L"First", L"glyphane.test.first",
                               L"{6E1F3A52-0C4B-4F7E-9D21-3B8A5C7E1F01}");
        registered_class second({boolean(true)}, L"Second", L"glyphane.test.second",
                                L"{6E1F3A52-0C4B-4F7E-9D21-3B8A5C7E1F02}");
        // Without both classes the load would fail for a reason that is not the case's. Leaving
        // the test here still runs the destructors, which remove the keys.
        ASSERT_EQ(S_OK, first.hr());
        ASSERT_EQ(S_OK, second.hr());

        std::vector<std::u16string> lines;
        hostsim::plugin_set plugins([&](const std::u16string& line) { lines.push_back(line); });
        hostsim::host_listing listing;
        listing.plugins = {listed(L"First", L"glyphane.test.first"),
                           listed(L"Second", L"glyphane.test.second")};

        // For 1001 commands, load returns 1, one plug-in is left and the last line says 1 of 2.
        // For E_FAIL from ParseCommand, load returns 0 and the line says 2 of 2.
        EXPECT_EQ(c.loads ? 0 : 1, plugins.load(listing));
        EXPECT_EQ(c.loads ? 2u : 1u, plugins.size());
        EXPECT_EQ(u"loaded: " + hostsim::decimal(plugins.size()) + u" of 2 plug-ins", lines.back());

        const bool first_answers = c.loads && SUCCEEDED(c.how.parse_command);
        const hostsim::offer_answer answer = plugins.offer({u"/fixture", u"x"});
        EXPECT_TRUE(answer.handled);
        EXPECT_EQ(first_answers ? u"First" : u"Second", answer.plugin);
        EXPECT_EQ(answer.plugin, answer.result);
        // Counts calls that fail during an offer, not failures to load: a first plug-in whose
        // Initialize returned false leaves it at 0.
        EXPECT_EQ(c.loads && !first_answers ? 1 : 0, plugins.call_failures());
        // Looked for among all the lines, since its place differs: a load error comes before the
        // "loaded:" line, a ParseCommand error after it.
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.line))
            << "no line " << hostsim::to_utf8(c.line);
        plugins.clear();
    }
}

} // namespace
