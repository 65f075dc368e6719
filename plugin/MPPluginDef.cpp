/*
 * Answers every call with a fixed refusal, VARIANT_FALSE or an empty VARIANT, reading no argument
 * and keeping no state, so call order is irrelevant.
 */
#include "MPPluginDef.h"

namespace {
VARIANT empty_variant() {
    VARIANT v;
    // Sets vt to VT_EMPTY; otherwise a caller's VariantClear could act on stack garbage.
    VariantInit(&v);
    return v;
}
} // namespace

VARIANT_BOOL MPPluginDef::Initialize(LONG, BSTR, IDispatch*) {
    return VARIANT_FALSE;
}

VARIANT MPPluginDef::Uninitialize() {
    return empty_variant();
}

VARIANT_BOOL MPPluginDef::GetPublishInfo(BSTR*, LONG*, LONG*) {
    return VARIANT_FALSE;
}

VARIANT MPPluginDef::GetPublishCommandInfo(LONG, BSTR*, BSTR*, BSTR*) {
    return empty_variant();
}

VARIANT MPPluginDef::GetPublishTagInfo(LONG, BSTR*, BSTR*) {
    return empty_variant();
}

VARIANT_BOOL MPPluginDef::ParseCommand(BSTR, BSTR, IDispatch*, BSTR*) {
    return VARIANT_FALSE;
}

VARIANT_BOOL MPPluginDef::ParseTag(BSTR, IDispatch*, BSTR*) {
    return VARIANT_FALSE;
}

// sTextToSend stays unwritten, as do the other methods' out-parameters, so no BSTR passes to the
// caller.
VARIANT_BOOL MPPluginDef::ReceiveNotify(BSTR, BSTR, BSTR, IDispatch*, BSTR*) {
    return VARIANT_FALSE;
}
