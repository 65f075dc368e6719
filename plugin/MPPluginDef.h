// The host's whole plug-in interface as its SDK declares it, with empty
// bodies. Kept for reference beside plug, which answers four of these
// methods under the same names; nothing creates or calls an MPPluginDef, and
// it has no COM identity.
#pragma once

#include <windows.h>
#include <oleauto.h>

class MPPluginDef {
  public:
    VARIANT_BOOL Initialize(LONG nVersion, BSTR sUserEmail, IDispatch* oMessenger);
    VARIANT Uninitialize();
    VARIANT_BOOL GetPublishInfo(BSTR* sPluginName, LONG* nCommandCount, LONG* nTagCount);
    VARIANT GetPublishCommandInfo(LONG nCommandIdx, BSTR* sName, BSTR* sValue, BSTR* sHelp);
    VARIANT GetPublishTagInfo(LONG nTagIdx, BSTR* sName, BSTR* sValue);
    VARIANT_BOOL ParseCommand(BSTR sCommand, BSTR sCommandArg, IDispatch* oConversationWnd,
                              BSTR* sResult);
    VARIANT_BOOL ParseTag(BSTR sTag, IDispatch* oConversationWnd, BSTR* sResult);
    VARIANT_BOOL ReceiveNotify(BSTR sNotifyCode, BSTR sText, BSTR sContactName,
                               IDispatch* oConversationWnd, BSTR* sTextToSend);
};
