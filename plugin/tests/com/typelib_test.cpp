// The embedded type library read back the way a client or tool reads it.
#include "com_support.h"
#include "tests/support/dispids.h"

#include <gtest/gtest.h>

namespace {

using namespace comtest;

// Opens the DLL's type library afresh for each test and walks it through ITypeLib and ITypeInfo.
// The tests share only the library pointer, which SetUp fills and the fixture's destruction
// releases. From there each test reaches a type by index or GUID, and those that need the
// interface's vtable view follow a reference to it from the dispatch view. A single table of
// expected methods serves both the slot-by-slot check and the lookup by name.
class TypeLibrary : public testing::Test {
  protected:
    void SetUp() override {
        // REGKIND_NONE loads the library without registering it, so the registry stays as it was.
        // A fatal failure here makes the framework skip the test body, which is why the tests use
        // the pointer unchecked.
        ASSERT_EQ(S_OK, LoadTypeLibEx(dll_path().c_str(), REGKIND_NONE, library.put()));
    }
    win::com_ptr<ITypeLib> library;
};

TEST_F(TypeLibrary, Attributes) {
    // The attribute block belongs to the library: it has to go back through ReleaseTLibAttr and
    // must not be read afterwards.
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_glyphane));
    EXPECT_EQ(0u, attr->lcid);
    EXPECT_EQ(SYS_WIN32, attr->syskind);
    EXPECT_EQ(1, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    // The library declares no flags; FHASDISKIMAGE (8, seen here) only marks
    // a library that was read from a file.
    EXPECT_EQ(0, attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE) << std::hex << attr->wLibFlags;
    library->ReleaseTLibAttr(attr);

    win::unique_bstr name, doc, help_file;
    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // it.
    DWORD help_context = 1;
    ASSERT_EQ(S_OK,
              library->GetDocumentation(-1, name.put(), doc.put(), &help_context, help_file.put()));
    EXPECT_EQ(std::wstring(L"glyphane"), std::wstring(name.get()));
    EXPECT_FALSE(doc);
    EXPECT_FALSE(help_file);
    EXPECT_EQ(0u, help_context);

    ASSERT_EQ(2u, library->GetTypeInfoCount());
    TYPEKIND kind;
    ASSERT_EQ(S_OK, library->GetTypeInfoType(0, &kind));
    EXPECT_EQ(TKIND_DISPATCH, kind);
    ASSERT_EQ(S_OK, library->GetTypeInfoType(1, &kind));
    EXPECT_EQ(TKIND_COCLASS, kind);
    ASSERT_EQ(S_OK, library->GetDocumentation(0, name.put(), nullptr, nullptr, nullptr));
    EXPECT_EQ(std::wstring(L"_plug"), std::wstring(name.get()));
    ASSERT_EQ(S_OK, library->GetDocumentation(1, name.put(), nullptr, nullptr, nullptr));
    EXPECT_EQ(std::wstring(L"plug"), std::wstring(name.get()));
}

TEST_F(TypeLibrary, ImportsOleAutomationForIDispatch) {
    win::com_ptr<ITypeInfo> info;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__plug, info.put()));
    HREFTYPE base = 0;
    win::com_ptr<ITypeInfo> dual;
    // On the dispatch view of a dual interface, index -1 yields a reference to its vtable view.
    // Index 0 on that view then yields the interface it inherits from, so the two steps lead from
    // _plug to IDispatch.
    ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(-1, &base));
    ASSERT_EQ(S_OK, info->GetRefTypeInfo(base, dual.put()));
    ASSERT_EQ(S_OK, dual->GetRefTypeOfImplType(0, &base));
    win::com_ptr<ITypeInfo> dispatch;
    ASSERT_EQ(S_OK, dual->GetRefTypeInfo(base, dispatch.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, dispatch->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IDispatch));
    dispatch->ReleaseTypeAttr(attr);
    win::com_ptr<ITypeLib> imported;
    UINT index = 0;
    // The containing library is checked as well because the GUID alone would also match an
    // IDispatch declared in this library.
    ASSERT_EQ(S_OK, dispatch->GetContainingTypeLib(imported.put(), &index));
    TLIBATTR* lib = nullptr;
    ASSERT_EQ(S_OK, imported->GetLibAttr(&lib));
    const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualGUID(lib->guid, stdole));
    imported->ReleaseTLibAttr(lib);
}

TEST_F(TypeLibrary, InterfaceIsADualHiddenNonextensibleAutomationInterface) {
    // A dual interface has two descriptions: the dispatch view that
    // GetTypeInfoOfGuid returns, and the vtable view behind it.
    win::com_ptr<ITypeInfo> dispatch_view, vtable_view;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__plug, dispatch_view.put()));
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, dispatch_view->GetRefTypeOfImplType(-1, &ref));
    ASSERT_EQ(S_OK, dispatch_view->GetRefTypeInfo(ref, vtable_view.put()));

    // Masking with the same set before comparing demands every one of these bits but tolerates
    // others.
    const WORD both =
        TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, dispatch_view->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
    EXPECT_EQ(both, attr->wTypeFlags & both) << std::hex << attr->wTypeFlags;
    EXPECT_EQ(0, attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(4 + 7, attr->cFuncs); // IUnknown and IDispatch come first in this view
    dispatch_view->ReleaseTypeAttr(attr);

    ASSERT_EQ(S_OK, vtable_view->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID__plug));
    const WORD vtable_flags = both | TYPEFLAG_FOLEAUTOMATION;
    EXPECT_EQ(vtable_flags, attr->wTypeFlags & vtable_flags) << std::hex << attr->wTypeFlags;
    vtable_view->ReleaseTypeAttr(attr);
}

struct param_spec {
    VARTYPE type; // VT_BYREF set for pointers
    USHORT flags;
};

// One expected method. The names leave out the retval, so there is one fewer of them than of
// params: Initialize has three names and four parameters.
struct method_spec {
    const wchar_t* name;
    MEMBERID id;
    std::vector<const wchar_t*> names;
    std::vector<param_spec> params; // the retval last
};

const USHORT in = PARAMFLAG_FIN;
const USHORT in_out = PARAMFLAG_FIN | PARAMFLAG_FOUT;
const USHORT retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

const method_spec methods[] = {
    {L"Initialize",
     testsupport::dispid::initialize,
     {L"nVersion", L"sUserEmail", L"oMessenger"},
     {{VT_I4, in}, {VT_BSTR, in}, {VT_DISPATCH, in}, {VT_BYREF | VT_BOOL, retval}}},
    {L"GetPublishInfo",
     testsupport::dispid::get_publish_info,
     {L"sPluginName", L"nCommandCount", L"nTagCount"},
     {{VT_BYREF | VT_BSTR, in_out},
      {VT_BYREF | VT_I4, in_out},
      {VT_BYREF | VT_I4, in_out},
      {VT_BYREF | VT_BOOL, retval}}},
    {L"GetPublishCommandInfo",
     testsupport::dispid::get_publish_command_info,
     {L"nCommandIdx", L"sName", L"sValue", L"sHelp"},
     {{VT_I4, in},
      {VT_BYREF | VT_BSTR, in_out},
      {VT_BYREF | VT_BSTR, in_out},
      {VT_BYREF | VT_BSTR, in_out},
      {VT_BYREF | VT_VARIANT, retval}}},
    {L"ParseCommand",
     testsupport::dispid::parse_command,
     {L"sCommand", L"sCommandArg", L"oConversationWnd", L"sResult"},
     {{VT_BSTR, in},
      {VT_BSTR, in},
      {VT_DISPATCH, in},
      {VT_BYREF | VT_BSTR, in_out},
      {VT_BYREF | VT_BOOL, retval}}},
};

// Flattens a pointer into the VT_BYREF form the table uses: a BSTR* is described as VT_PTR to
// VT_BSTR and becomes 0x4000 | 8 = 0x4008. The lptdesc member shares a union with other
// descriptions, so vt is tested first. Only one level of pointer is followed.
VARTYPE vartype_of(const TYPEDESC& desc) {
    if (desc.vt == VT_PTR)
        return VT_BYREF | desc.lptdesc->vt;
    return desc.vt;
}

TEST_F(TypeLibrary, MembersInVtableOrderWithTheirIdsAndParameters) {
    // The vtable view of the dual interface lists exactly our four members.
    win::com_ptr<ITypeInfo> dispatch_view, info;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__plug, dispatch_view.put()));
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, dispatch_view->GetRefTypeOfImplType(-1, &ref));
    ASSERT_EQ(S_OK, dispatch_view->GetRefTypeInfo(ref, info.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    ASSERT_EQ(4, attr->cFuncs);
    info->ReleaseTypeAttr(attr);

    for (UINT i = 0; i < 4; ++i) {
        const method_spec& m = methods[i];
        FUNCDESC* f = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &f));
        win::unique_bstr name;
        info->GetDocumentation(f->memid, name.put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(std::wstring(m.name), std::wstring(name.get())) << "slot " << i;
        EXPECT_EQ(m.id, f->memid) << name.get();
        EXPECT_EQ(INVOKE_FUNC, f->invkind) << name.get();
        EXPECT_EQ(CC_STDCALL, f->callconv) << name.get();
        EXPECT_EQ(VT_HRESULT, f->elemdescFunc.tdesc.vt) << name.get();
        // oVft is a byte offset, so dividing by the pointer size gives the slot. IUnknown and
        // IDispatch fill slots 0 to 6; with 4-byte pointers, Initialize is at 28 / 4 = 7.
        EXPECT_EQ(7 + i, f->oVft / sizeof(void*)) << name.get();
        ASSERT_EQ(m.params.size(), size_t(f->cParams)) << name.get();
        for (size_t p = 0; p < m.params.size(); ++p) {
            const ELEMDESC& e = f->lprgelemdescParam[p];
            EXPECT_EQ(m.params[p].type, vartype_of(e.tdesc)) << name.get() << " parameter " << p;
            // Keeps only the in, out and retval bits, so a further flag on a parameter does not
            // fail the test.
            EXPECT_EQ(m.params[p].flags, e.paramdesc.wParamFlags & (in_out | PARAMFLAG_FRETVAL))
                << name.get() << " parameter " << p;
        }
        BSTR names[8] = {};
        UINT got = 0;
        ASSERT_EQ(S_OK, info->GetNames(f->memid, names, 8, &got));
        // The first string is the method's own name, hence the + 1 here and in the loop. More are
        // accepted, in case the retval is listed too; Initialize needs at least 3 + 1 = 4.
        ASSERT_GE(got, m.names.size() + 1) << name.get();
        for (size_t p = 0; p < m.names.size(); ++p)
            EXPECT_EQ(std::wstring(m.names[p]), std::wstring(names[p + 1])) << name.get();
        // GetNames hands its strings over to the caller, so all that it returned are freed,
        // including those not compared.
        for (UINT k = 0; k < got; ++k)
            SysFreeString(names[k]);
        info->ReleaseFuncDesc(f);
    }
}

TEST_F(TypeLibrary, OnlyTheFourMethodsHaveNames) {
    win::com_ptr<ITypeInfo> info;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__plug, info.put()));
    for (const method_spec& m : methods) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
        MEMBERID id = 0;
        EXPECT_EQ(S_OK, info->GetIDsOfNames(names, 1, &id)) << escaped(m.name);
        EXPECT_EQ(m.id, id) << escaped(m.name);
    }
    for (const wchar_t* absent :
         {L"Uninitialize", L"GetPublishTagInfo", L"ParseTag", L"ReceiveNotify", L"MPPluginDef"}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(absent)};
        MEMBERID id = 0;
        EXPECT_EQ(DISP_E_UNKNOWNNAME, info->GetIDsOfNames(names, 1, &id)) << escaped(absent);
    }
}

TEST_F(TypeLibrary, ClassIsCreatableWithPlugAsItsOnlyAndDefaultInterface) {
    win::com_ptr<ITypeInfo> info;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_plug, info.put()));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_EQ(TYPEFLAG_FCANCREATE, attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(0, attr->wTypeFlags & TYPEFLAG_FHIDDEN);
    ASSERT_EQ(1, attr->cImplTypes);
    info->ReleaseTypeAttr(attr);
    INT flags = 0;
    ASSERT_EQ(S_OK, info->GetImplTypeFlags(0, &flags));
    // Compared whole rather than masked, so an added source or restricted flag would fail too.
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, flags);
    HREFTYPE ref = 0;
    win::com_ptr<ITypeInfo> implemented;
    ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(0, &ref));
    ASSERT_EQ(S_OK, info->GetRefTypeInfo(ref, implemented.put()));
    ASSERT_EQ(S_OK, implemented->GetTypeAttr(&attr));
    // Both views of the dual interface carry this GUID, so it does not matter which one the
    // reference leads to.
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID__plug));
    implemented->ReleaseTypeAttr(attr);
}

} // namespace
