/*
 * Wraps a VARIANT so that its content has one owner: constructors fill it, copies duplicate it,
 * and Attach and Detach move it without duplicating. Each constructor body sets the type to empty
 * before it stores or copies anything, because the COM calls act on whatever the type field says.
 * The getters check the type first and write their result only when they return TRUE.
 */
#include "CoreComVariant.h"

#include <cmath>
#include <cstring>

CCoreComVariant::CCoreComVariant(const VARIANT& other)
{
    VariantInit(this);
    // VariantCopy frees the destination before it copies, so the VariantInit above must come
    // first; otherwise it would act on an uninitialised type field.
    VariantCopy(this, &other);
}

CCoreComVariant::CCoreComVariant(const CCoreComVariant& other) : CCoreComVariant(static_cast<const VARIANT&>(other)) {}

CCoreComVariant::CCoreComVariant(SHORT value)
{
    VariantInit(this);
    vt = VT_I2;
    iVal = value;
}

CCoreComVariant::CCoreComVariant(LONG value)
{
    VariantInit(this);
    vt = VT_I4;
    lVal = value;
}

CCoreComVariant::CCoreComVariant(double value)
{
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

CCoreComVariant::CCoreComVariant(LPCTSTR text)
{
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocString(text ? text : u"");
}

CCoreComVariant::CCoreComVariant(HWND hWnd) : CCoreComVariant(static_cast<LONG>(reinterpret_cast<uintptr_t>(hWnd))) {}

CCoreComVariant::CCoreComVariant(HMENU hMenu) : CCoreComVariant(static_cast<LONG>(reinterpret_cast<uintptr_t>(hMenu))) {}

CCoreComVariant& CCoreComVariant::operator=(const CCoreComVariant& other)
{
    if (this != &other) VariantCopy(this, &other);
    return *this;
}

void CCoreComVariant::Attach(VARIANT& source)
{
    VariantClear(this);
    // The bitwise copy moves a string or interface pointer without a new allocation or reference.
    // Resetting the source with VariantInit, not VariantClear, leaves exactly one owner to free
    // it.
    std::memcpy(static_cast<VARIANT*>(this), &source, sizeof(VARIANT));
    VariantInit(&source);
}

VARIANT CCoreComVariant::Detach()
{
    VARIANT out;
    std::memcpy(&out, static_cast<VARIANT*>(this), sizeof(VARIANT));
    VariantInit(this);
    return out;
}

BOOL CCoreComVariant::GetInt(int& value) const
{
    switch (vt) {
    case VT_I1:
        value = cVal;
        return TRUE;
    case VT_UI1:
        value = bVal;
        return TRUE;
    case VT_I2:
        value = iVal;
        return TRUE;
    case VT_UI2:
        value = uiVal;
        return TRUE;
    case VT_I4:
    case VT_INT:
        value = lVal;
        return TRUE;
    case VT_UI4:
    case VT_UINT:
        value = static_cast<int>(ulVal);
        return TRUE;
    case VT_BOOL:
        value = boolVal ? 1 : 0;
        return TRUE;
    case VT_R8:
        // The range test also keeps the cast below defined. Halves round away from zero: 2.5 gives
        // 3 and -2.5 gives -3.
        if (!std::isfinite(dblVal) || dblVal < -2147483648.0 || dblVal > 2147483647.0) return FALSE;
        value = static_cast<int>(std::lround(dblVal));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CCoreComVariant::GetDouble(double& value) const
{
    if (vt == VT_R8 || vt == VT_DATE) {
        value = dblVal;
        return TRUE;
    }
    if (vt == VT_R4) {
        value = fltVal;
        return TRUE;
    }
    int i;
    if (vt != VT_R8 && GetInt(i)) {
        value = i;
        return TRUE;
    }
    return FALSE;
}

BOOL CCoreComVariant::GetString(CString& value) const
{
    if (vt != VT_BSTR) return FALSE;
    // The stored length is used, so embedded null characters survive; a null BSTR counts as empty
    // text and still gives TRUE.
    value = bstrVal ? CString(bstrVal, static_cast<int>(SysStringLen(bstrVal))) : CString();
    return TRUE;
}

BOOL CCoreComVariant::GetHWND(HWND& value) const
{
    // Handles are 32-bit ids; only integer contents name one.
    switch (vt) {
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
        value = reinterpret_cast<HWND>(static_cast<uintptr_t>(ulVal));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CCoreComVariant::GetHMENU(HMENU& value) const
{
    HWND h;
    if (!GetHWND(h)) return FALSE;
    value = reinterpret_cast<HMENU>(h);
    return TRUE;
}
