// CCoreTools: the parameter arrays of the plug-in interface, browser addresses and the MAC
// look-up for wake-on-LAN.
#include <cstring>

#include "Com.h"
#include "Convert.h"
#include "CoreTools.h"
#include "MacAddress.h"
#include "Trace.h"

namespace {
// A parameter array is a one-dimensional array of VARIANT with lower bound 0.
BOOL IsParamArray(SAFEARRAY* array)
{
    // ParamAt and AppendParam read rgsabound and pvData directly, which is right only for an array
    // that passes all these tests: one dimension, VARIANT elements, lower bound 0, so that an
    // index is also the offset into the data.
    if (!array || SafeArrayGetDim(array) != 1) return FALSE;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_VARIANT) return FALSE;
    LONG lower = -1;
    return SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && lower == 0;
}

// The element itself (not a copy), or null.
const VARIANT* ParamAt(SAFEARRAY* array, LONG index)
{
    // The sign is tested before the cast to ULONG; with 3 elements the indexes 0 to 2 pass. The
    // pointer leads into the array's own storage, so it must not be used after the array is
    // resized or destroyed.
    if (!IsParamArray(array) || index < 0 || ULONG(index) >= array->rgsabound[0].cElements) return nullptr;
    return static_cast<const VARIANT*>(array->pvData) + index;
}

// Appends `value`, taking over what it owns. On failure the value is freed.
BOOL AppendParam(SAFEARRAY** array, VARIANT& value)
{
    if (!array) {
        VariantClear(&value);
        return FALSE;
    }
    BOOL created = FALSE;
    if (!*array) {
        *array = SafeArrayCreateVector(VT_VARIANT, 0, 0);
        if (!*array) {
            VariantClear(&value);
            return FALSE;
        }
        created = TRUE;
    } else if (!IsParamArray(*array)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::AddParamToSafeArray: not a parameter array");
        VariantClear(&value);
        return FALSE;
    }
    // Grows the array by one element at its end: with 2 elements the bound asks for 3, and the
    // slot below is index 2.
    SAFEARRAYBOUND bound{(*array)->rgsabound[0].cElements + 1, 0};
    if (FAILED(SafeArrayRedim(*array, &bound))) {
        VariantClear(&value);
        // An array made in this call is removed again, so the caller's pointer is null as it came
        // in. An array that was there before is kept.
        if (created) CCoreTools::DestroySafeArray(array);
        return FALSE;
    }
    VARIANT* slot = static_cast<VARIANT*>((*array)->pvData) + bound.cElements - 1;
    // The bytes are moved without VariantCopy, so the slot now owns whatever they point to. The
    // VariantInit that follows leaves one owner; without it a later clear of value would free the
    // element's data.
    std::memcpy(slot, &value, sizeof(VARIANT));
    VariantInit(&value);
    return TRUE;
}

bool IsHostText(LPCTSTR host)
{
    if (!host || !*host) return false;
    // The host goes into the address unescaped, so characters that would end the host part are
    // refused here. The comparison with the blank also catches tabs, line breaks and other control
    // characters.
    for (const TCHAR* p = host; *p; ++p)
        if (*p <= u' ' || *p == u'/' || *p == u'?' || *p == u'#' || *p == u'@' || *p == u'\\') return false;
    return true;
}

// Escapes everything but the unreserved characters, so a user or password cannot change the
// address.
CString EscapeUserInfo(LPCTSTR text)
{
    std::string utf8 = ToUtf8(text ? text : u"");
    CString out;
    static const char hex[] = "0123456789ABCDEF";
    // Works on UTF-8 bytes, so one character can give several escapes: '@' becomes %40, 'ä'
    // becomes %C3%A4. The unsigned type keeps c >> 4 within the 16 hex digits for bytes from 0x80
    // up.
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<TCHAR>(c);
        } else {
            out += u'%';
            out += static_cast<TCHAR>(hex[c >> 4]);
            out += static_cast<TCHAR>(hex[c & 0xF]);
        }
    }
    return out;
}
}  // namespace

BOOL CCoreTools::AddBufferParamToSafeArray(SAFEARRAY** array, const void* data, DWORD size)
{
    // Null data is accepted together with size 0 and appends an empty buffer.
    if (!array || (!data && size > 0)) return FALSE;
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!bytes) return FALSE;
    if (size > 0) std::memcpy(bytes->pvData, data, size);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = bytes;
    // AppendParam takes over the byte array and frees it on failure, so nothing is released here.
    return AppendParam(array, value);
}

BOOL CCoreTools::AddVariantParamToSafeArray(SAFEARRAY** array, const VARIANT& value)
{
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, &value))) return FALSE;
    return AppendParam(array, copy);
}

BOOL CCoreTools::GetBufferParamSizeFromSafeArray(SAFEARRAY** array, LONG index, DWORD& size)
{
    const VARIANT* v = array ? ParamAt(*array, index) : nullptr;
    // The type must match exactly, so a by-reference array is refused too. rgsabound[0] is the
    // whole byte count only for one dimension. On failure size stays untouched.
    if (!v || v->vt != (VT_ARRAY | VT_UI1) || !v->parray || SafeArrayGetDim(v->parray) != 1) return FALSE;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(v->parray, &vt)) || vt != VT_UI1) return FALSE;
    size = v->parray->rgsabound[0].cElements;
    return TRUE;
}

BOOL CCoreTools::GetBufferParamFromSafeArray(SAFEARRAY** array, LONG index, void* data, DWORD size, BOOL exactSize,
                                             BOOL destroyOnFailure)
{
    // For an 8-byte element and size 4, exactSize makes the call fail; without it the first 4
    // bytes are copied.
    DWORD have = 0;
    BOOL ok = data != nullptr && GetBufferParamSizeFromSafeArray(array, index, have);
    if (!ok) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::GetBufferParamFromSafeArray: no byte buffer at element %d", index);
    } else if (exactSize ? have != size : have < size) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               "CCoreTools::GetBufferParamFromSafeArray: element %d holds %u bytes, %u expected", index, have, size);
        ok = FALSE;
    }
    if (!ok) {
        if (destroyOnFailure) DestroySafeArray(array);
        return FALSE;
    }
    // Needs no null test, because the size look-up above has already accepted this element.
    const VARIANT* v = ParamAt(*array, index);
    if (size > 0) std::memcpy(data, v->parray->pvData, size);
    return TRUE;
}

BOOL CCoreTools::GetVariantParamFromSafeArray(SAFEARRAY** array, LONG index, VARIANT& value)
{
    const VARIANT* v = array ? ParamAt(*array, index) : nullptr;
    if (!v) return FALSE;
    // Overwrites value without freeing it: it may come in uninitialised, but must not own
    // anything.
    VariantInit(&value);
    return SUCCEEDED(VariantCopy(&value, v));
}

LONG CCoreTools::GetSafeArrayParamCount(SAFEARRAY* array)
{
    return IsParamArray(array) ? static_cast<LONG>(array->rgsabound[0].cElements) : -1;
}

void CCoreTools::DestroySafeArray(SAFEARRAY** array)
{
    if (!array || !*array) return;
    if (FAILED(SafeArrayDestroy(*array)))
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::DestroySafeArray: the array is locked and is left alone");
    *array = nullptr;
}

CString CCoreTools::BuildBrowserConnectionString(_WEB_PROTOCOL protocol, LPCTSTR user, LPCTSTR password,
                                                 LPCTSTR host, WORD port)
{
    if (!IsHostText(host)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::BuildBrowserConnectionString: unusable host \"%s\"",
               host ? host : u"");
        return CString();
    }
    CString url = protocol == WEB_PROTOCOL_HTTPS ? u"https://" : u"http://";
    bool hasUser = user && *user;
    bool hasPassword = password && *password;
    if (hasUser || hasPassword) {
        url += EscapeUserInfo(user);
        if (hasPassword) {
            url += u':';
            url += EscapeUserInfo(password);
        }
        url += u'@';
    }
    url += host;
    if (port != 0) {
        CString p;
        p.Format(u":%u", static_cast<unsigned>(port));
        url += p;
    }
    url += u'/';
    return url;
}

BOOL CCoreTools::GetRemoteMACAddress(LPCTSTR address, CMacAddress& mac)
{
    // Done before any check, so that text which is no address leaves no earlier MAC address
    // behind.
    mac.SetInvalid();
    DWORD ip = 0;
    // Only dotted addresses: a name look-up would itself go out on the network.
    if (!address || !IPAddressFromString(address, ip)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::GetRemoteMACAddress: \"%s\" is no IPv4 address",
               address ? address : u"");
        return FALSE;
    }
    return CRemoteMacFinder::FindRemoteMac(ip, mac);
}
