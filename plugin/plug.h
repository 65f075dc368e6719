// The plug-in's one creatable class: a stateless automation object whose
// IDispatch is served from the type library embedded in the DLL.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>

#include "glyphane.h"
#include "win/unique.h"

class plug final : public _plug {
  public:
    // A new object, handed out as riid; the caller owns the one reference.
    static HRESULT create(REFIID riid, void** ppv) noexcept;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // _plug
    HRESULT STDMETHODCALLTYPE Initialize(LONG nVersion, BSTR sUserEmail, IDispatch* oMessenger,
                                         VARIANT_BOOL* pResult) override;
    HRESULT STDMETHODCALLTYPE GetPublishInfo(BSTR* sPluginName, LONG* nCommandCount,
                                             LONG* nTagCount, VARIANT_BOOL* pResult) override;
    HRESULT STDMETHODCALLTYPE GetPublishCommandInfo(LONG nCommandIdx, BSTR* sName, BSTR* sValue,
                                                    BSTR* sHelp, VARIANT* pResult) override;
    HRESULT STDMETHODCALLTYPE ParseCommand(BSTR sCommand, BSTR sCommandArg,
                                           IDispatch* oConversationWnd, BSTR* sResult,
                                           VARIANT_BOOL* pResult) override;

    // From these argument lengths on, ParseCommand converts into the string
    // it hands the host rather than into the thread's buffer: from where the
    // longest result would outgrow the 64 KiB that a thread keeps, and its
    // pages come fresh either way.
    static constexpr std::size_t forwards_direct_from = 32 * 1024;
    static constexpr std::size_t backwards_direct_from = 16 * 1024;

    // From the process heap, null when it is exhausted: the DLL carries no
    // C++ runtime allocator and no exceptions.
    static void* operator new(std::size_t n) noexcept;
    static void operator delete(void* p) noexcept;

  private:
    plug() noexcept;
    ~plug();
    plug(const plug&) = delete;
    plug& operator=(const plug&) = delete;

    // The type description of _plug, loaded from the DLL on first use and
    // kept for the object's lifetime.
    HRESULT type_info(ITypeInfo** out) noexcept;

    // The direct path for ParseCommand; false when the arguments are not
    // laid out as a host lays them out, and the type library must decide.
    bool invoke_parse_command(WORD wFlags, DISPPARAMS* p, VARIANT* pVarResult,
                              EXCEPINFO* pExcepInfo, HRESULT* hr) noexcept;

    LONG refs_ = 1;
    win::com_ptr<ITypeInfo> type_info_;
};
