// Arguments and results as a host and a plug-in pass them through IDispatch,
// for the tests on either side of the call. Each holds what it is given
// without copying it: a string stays the caller's, and so does a slot that a
// reference points at.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace testsupport {

inline VARIANTARG of_type(VARTYPE type) {
    VARIANTARG v;
    VariantInit(&v);
    V_VT(&v) = type;
    return v;
}

inline VARIANTARG by_value(LONG n) {
    VARIANTARG v = of_type(VT_I4);
    V_I4(&v) = n;
    return v;
}

// Borrowed, not freed. A string that is no BSTR may stand in for a result
// that the callee copies before handing it out.
inline VARIANTARG by_value(BSTR s) {
    VARIANTARG v = of_type(VT_BSTR);
    V_BSTR(&v) = s;
    return v;
}

inline VARIANTARG boolean(bool b) {
    VARIANTARG v = of_type(VT_BOOL);
    V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

inline VARIANTARG by_ref(BSTR& slot) {
    VARIANTARG v = of_type(VT_BYREF | VT_BSTR);
    V_BSTRREF(&v) = &slot;
    return v;
}

inline VARIANTARG by_ref(LONG& slot) {
    VARIANTARG v = of_type(VT_BYREF | VT_I4);
    V_I4REF(&v) = &slot;
    return v;
}

// The conversation window a host passes when it has none.
inline VARIANTARG null_object() {
    VARIANTARG v = of_type(VT_DISPATCH);
    V_DISPATCH(&v) = nullptr;
    return v;
}

} // namespace testsupport
