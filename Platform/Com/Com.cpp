/*
 * Implements GUID texts, BSTRs, VARIANTs and SAFEARRAYs on top of malloc and free. The last three
 * lean on each other: a VARIANT may own a BSTR or an array, and an array may hold BSTRs or
 * VARIANTs, so clearing and copying recurse between VariantClear and SafeArrayDestroy, and between
 * VariantCopy and SafeArrayCopy. Arrays made here carry a hidden prefix with their element type,
 * and the functions that free or resize memory first ask whether it is there. A lock count in the
 * descriptor blocks destroying and resizing while a caller works on the data.
 */
#include "Com.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- GUID texts

int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax)
{
    // The braced form has 32 digits, 4 dashes and 2 braces, 38 characters, plus the terminator.
    if (!lpsz || cchMax < 39) return 0;
    static const char hex[] = "0123456789ABCDEF";
    OLECHAR* p = lpsz;
    // Writes the lowest digits hex digits of v, highest first, with leading zeros: put(0x1A, 4)
    // gives "001A".
    auto put = [&p](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) *p++ = static_cast<OLECHAR>(hex[(v >> (4 * i)) & 0xF]);
    };
    *p++ = u'{';
    put(guid.Data1, 8);
    *p++ = u'-';
    put(guid.Data2, 4);
    *p++ = u'-';
    put(guid.Data3, 4);
    *p++ = u'-';
    // The first two bytes of Data4 form the fourth group and the other six the last one, in memory
    // order.
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    *p++ = u'-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    *p++ = u'}';
    *p = 0;
    return 39;
}

// Reads the digits into 16 bytes in text order and then assembles the fields. The output is
// written only after the whole text has been accepted, so a failure leaves *pclsid as it was.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz) return CO_E_CLASSSTRING;
    static const int groups[] = {8, 4, 4, 4, 12};
    if (lpsz[0] != u'{') return CO_E_CLASSSTRING;
    const OLECHAR* p = lpsz + 1;
    BYTE bytes[16];
    int b = 0;
    for (int g = 0; g < 5; ++g) {
        // A text that ends early stops here or at the digit test below, since the terminator is
        // neither a dash nor a hex digit; nothing behind it is read.
        if (g > 0 && *p++ != u'-') return CO_E_CLASSSTRING;
        for (int i = 0; i < groups[g]; i += 2) {
            int v = 0;
            for (int k = 0; k < 2; ++k) {
                OLECHAR c = *p++;
                int d;
                if (c >= u'0' && c <= u'9') d = c - u'0';
                else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
                else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
                else return CO_E_CLASSSTRING;
                v = v * 16 + d;
            }
            bytes[b++] = static_cast<BYTE>(v);
        }
    }
    // Text after the closing brace is refused too.
    if (*p++ != u'}' || *p != 0) return CO_E_CLASSSTRING;
    GUID g{};
    // The bytes are in text order, highest first, so the number fields are built by shifting and
    // do not depend on the machine's byte order: "00000001" gives 0,0,0,1 and Data1 = 1.
    g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    *pclsid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid) { return CLSIDFromString(lpsz, piid); }

// ---------------------------------------------------------------- BSTR

namespace {
// The byte count sits in the 4 bytes before the text; the block starts 4 bytes earlier still so
// that the text keeps 8-byte alignment.
constexpr size_t kBstrHeader = 8;

// Common allocator of the SysAlloc functions. With null data the text is filled with zeros; the
// result is null when memory runs out.
BSTR AllocBstrBytes(const void* data, UINT bytes)
{
    // The extra byte serves odd byte counts. With 3 bytes of data, offsets 3 to 5 are zeroed, so
    // the 16-bit unit at offset 4 is a complete terminator.
    size_t total = kBstrHeader + size_t(bytes) + sizeof(OLECHAR) + 1;
    auto* block = static_cast<BYTE*>(std::malloc(total));
    if (!block) return nullptr;
    uint32_t count = bytes;
    std::memcpy(block + kBstrHeader - 4, &count, 4);
    if (data) std::memcpy(block + kBstrHeader, data, bytes);
    else std::memset(block + kBstrHeader, 0, bytes);
    std::memset(block + kBstrHeader + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + kBstrHeader);
}
}  // namespace

// A null text gives a null BSTR, while an empty text gives an allocated BSTR of length 0.
BSTR SysAllocString(const OLECHAR* psz)
{
    if (!psz) return nullptr;
    UINT n = 0;
    while (psz[n]) ++n;
    return SysAllocStringLen(psz, n);
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    // Keeps the doubling below within 32 bits: 0x3FFFFFF0 characters are 0x7FFFFFE0 bytes. The
    // length is taken as given, so zeros inside the text are kept.
    if (ui > 0x3FFFFFF0u) return nullptr;
    return AllocBstrBytes(strIn, ui * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    if (len > 0x7FFFFFF0u) return nullptr;
    return AllocBstrBytes(psz, len);
}

void SysFreeString(BSTR bstrString)
{
    // The BSTR points behind the header, so free needs the start of the block again. A pointer
    // that did not come from a SysAlloc function must not be passed.
    if (bstrString) std::free(reinterpret_cast<BYTE*>(bstrString) - kBstrHeader);
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr) return 0;
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<BYTE*>(bstr) - 4, 4);
    return count;
}

// Counts whole characters: a BSTR of 5 bytes has length 2, a null one 0.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// ---------------------------------------------------------------- VARIANT

void VariantInit(VARIANT* pvarg)
{
    if (!pvarg) return;
    // The old content is overwritten, not freed, so this also suits uninitialised memory; use
    // VariantClear for a VARIANT that owns something.
    std::memset(pvarg, 0, sizeof(VARIANT));
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg)
{
    if (!pvarg) return E_INVALIDARG;
    // A VT_BYREF value only points at someone else's data, so nothing is freed for it.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            if (pvarg->parray) {
                HRESULT hr = SafeArrayDestroy(pvarg->parray);
                // A locked array cannot be destroyed; the VARIANT then keeps it and stays
                // unchanged.
                if (FAILED(hr)) return hr;
            }
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_UNKNOWN) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

namespace {
// Declared early because VariantCopy and SafeArrayCopy call each other.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
}

// Builds the complete copy in a local first and clears the destination only afterwards. A failed
// copy therefore leaves the destination intact, and the source may even be an element of the array
// that the destination owns.
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc)
{
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    // Takes over plain values and VT_BYREF pointers as they are; the branches below replace or add
    // a reference to what is owned.
    VARIANT copy = *pvargSrc;
    if (!(pvargSrc->vt & VT_BYREF)) {
        if (pvargSrc->vt & VT_ARRAY) {
            // Drops the pointer shared with the source, so the copy never refers to the source's
            // array.
            copy.parray = nullptr;
            if (pvargSrc->parray) {
                HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (pvargSrc->vt == VT_BSTR) {
            copy.bstrVal = nullptr;
            if (pvargSrc->bstrVal) {
                // Copied by byte count, so zeros inside the text and an odd last byte survive.
                copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                     SysStringByteLen(pvargSrc->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (pvargSrc->vt == VT_UNKNOWN) {
            if (copy.punkVal) copy.punkVal->AddRef();
        }
    }
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The destination could not be cleared, so the finished copy has no owner and is released
        // here.
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

// ---------------------------------------------------------------- SAFEARRAY

namespace {
// Every array is allocated behind this prefix, which keeps its element type.
struct alignas(16) ArrayPrefix {
    VARTYPE vt;
};

constexpr size_t kMaxArrayBytes = size_t(1) << 31;

// Valid only for arrays where HasPrefix is true; for others it would point into memory that is not
// ours.
ArrayPrefix* PrefixOf(SAFEARRAY* psa)
{
    return reinterpret_cast<ArrayPrefix*>(reinterpret_cast<BYTE*>(psa) - sizeof(ArrayPrefix));
}

// Only an array made by SafeArrayCreate carries the type word in front of it; any other (a
// caller's own descriptor) says what it holds in its feature bits, or holds plain bytes.
bool HasPrefix(const SAFEARRAY* psa) { return (psa->fFeatures & FADF_HAVEVARTYPE) != 0; }

// VT_EMPTY stands for an array of plain bytes of unknown type; element access then just copies
// cbElements bytes.
VARTYPE VartypeOf(SAFEARRAY* psa)
{
    if (HasPrefix(psa)) return PrefixOf(psa)->vt;
    if (psa->fFeatures & FADF_BSTR) return VT_BSTR;
    if (psa->fFeatures & FADF_VARIANT) return VT_VARIANT;
    if (psa->fFeatures & FADF_UNKNOWN) return VT_UNKNOWN;
    return VT_EMPTY;
}

// Returns 0 for types an array cannot hold, which SafeArrayCreate takes as a refusal.
UINT ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
        return sizeof(IUnknown*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// The product of the bounds over the dimensions; a single bound of 0 makes the array empty.
size_t ElementCount(const SAFEARRAY* psa)
{
    size_t n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
    return n;
}

// Releases what the elements from (included) to to (excluded) own. The slots keep their old
// pointers and the data block stays allocated, so the caller must discard or overwrite them.
// Numeric types need no work.
void FreeElements(SAFEARRAY* psa, VARTYPE vt, size_t from, size_t to)
{
    BYTE* data = static_cast<BYTE*>(psa->pvData);
    if (!data) return;
    for (size_t i = from; i < to; ++i) {
        void* e = data + i * psa->cbElements;
        if (vt == VT_BSTR) {
            SysFreeString(*static_cast<BSTR*>(e));
        } else if (vt == VT_VARIANT) {
            VariantClear(static_cast<VARIANT*>(e));
        } else if (vt == VT_UNKNOWN) {
            if (auto* u = *static_cast<IUnknown**>(e)) u->Release();
        }
    }
}

// The address of element rgIndices[0] of a one-dimensional array, or an error.
HRESULT ElementAddress(SAFEARRAY* psa, const LONG* rgIndices, void*& out)
{
    if (!psa || !rgIndices) return E_INVALIDARG;
    if (psa->cDims != 1) return DISP_E_BADINDEX;
    // Computed in 64 bits so that a large index minus a negative lower bound cannot overflow. With
    // lower bound 5 and 3 elements, index 7 gives position 2, and index 8 gives 3 and is refused.
    int64_t at = int64_t(rgIndices[0]) - psa->rgsabound[0].lLbound;
    if (at < 0 || at >= int64_t(psa->rgsabound[0].cElements)) return DISP_E_BADINDEX;
    out = static_cast<BYTE*>(psa->pvData) + size_t(at) * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    *ppsaOut = nullptr;
    VARTYPE vt = VartypeOf(psa);
    // The loop steps through source and copy with the same element size, so a descriptor whose
    // size does not fit its type is refused.
    if (ElementSize(vt) != psa->cbElements) return E_INVALIDARG;
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, psa->rgsabound);
    if (!copy) return E_OUTOFMEMORY;
    size_t n = ElementCount(psa);
    BYTE* src = static_cast<BYTE*>(psa->pvData);
    BYTE* dst = static_cast<BYTE*>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
        void* s = src + i * psa->cbElements;
        void* d = dst + i * psa->cbElements;
        if (vt == VT_VARIANT) {
            HRESULT hr = VariantCopy(static_cast<VARIANT*>(d), static_cast<VARIANT*>(s));
            if (FAILED(hr)) {
                // The slots not yet reached are still empty, so the half-filled copy can be
                // destroyed as usual.
                SafeArrayDestroy(copy);
                return hr;
            }
        } else if (vt == VT_BSTR) {
            BSTR b = *static_cast<BSTR*>(s);
            if (b) *static_cast<BSTR*>(d) = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
        } else {
            std::memcpy(d, s, psa->cbElements);
            // The copied pointer is a second reference to the object and must be counted.
            if (vt == VT_UNKNOWN)
                if (auto* u = *static_cast<IUnknown**>(d)) u->AddRef();
        }
    }
    *ppsaOut = copy;
    return S_OK;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound)
{
    UINT size = ElementSize(vt);
    if (size == 0 || cDims == 0 || cDims > 64 || !rgsabound) return nullptr;
    size_t count = 1;
    for (UINT d = 0; d < cDims; ++d) {
        count *= rgsabound[d].cElements;
        // Tested after each dimension, so that the product is stopped early and cannot grow until
        // it wraps around.
        if (count * size > kMaxArrayBytes) return nullptr;
    }
    // SAFEARRAY already contains one bound, so three dimensions need room for two more.
    size_t header = sizeof(ArrayPrefix) + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<BYTE*>(std::calloc(1, header));
    if (!block) return nullptr;
    auto* prefix = new (block) ArrayPrefix{vt};
    (void)prefix;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(ArrayPrefix));
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FADF_HAVEVARTYPE;
    // The feature bits repeat the type of owning elements for code that looks only at the
    // descriptor.
    if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
    if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
    if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
    psa->cbElements = size;
    // The bounds are kept in the order given (the last one varies fastest).
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[d];
    // An empty array keeps a null pvData. Otherwise calloc zeroes the data, so BSTR and interface
    // slots start as null.
    if (count > 0) {
        psa->pvData = std::calloc(count, size);
        if (!psa->pvData) {
            std::free(block);
            return nullptr;
        }
        if (vt == VT_VARIANT)
            for (size_t i = 0; i < count; ++i) VariantInit(static_cast<VARIANT*>(psa->pvData) + i);
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Elements go first, since freeing them needs both the data and the type from the prefix. Prefix
// and descriptor share one block, so the last free releases both. A null array counts as success.
HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    FreeElements(psa, VartypeOf(psa), 0, ElementCount(psa));
    // A caller's own descriptor and data are the caller's to free.
    if (!HasPrefix(psa)) return S_OK;
    std::free(psa->pvData);
    std::free(PrefixOf(psa));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = VartypeOf(psa);
    return *pvt == VT_EMPTY ? E_INVALIDARG : S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound) return E_INVALIDARG;
    // Dimensions are numbered from 1, the bounds array from 0.
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

// The upper bound is the last valid index, not one past it: lower bound 5 with 3 elements gives 7,
// and an empty array gives one less than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[nDim - 1];
    *plUbound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

// Locks are counted, so each one needs its own unlock before the array can be destroyed or
// resized. Reading and writing single elements does not look at the count.
HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData) return E_INVALIDARG;
    // The lock keeps SafeArrayRedim from moving the data while the caller holds the pointer;
    // SafeArrayUnaccessData gives it back.
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// What is written to pv belongs to the caller, who must free the BSTR, clear the VARIANT or
// release the interface.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv)
{
    if (!pv) return E_INVALIDARG;
    void* e;
    HRESULT hr = ElementAddress(psa, rgIndices, e);
    if (FAILED(hr)) return hr;
    VARTYPE vt = VartypeOf(psa);
    if (vt == VT_VARIANT) {
        auto* out = static_cast<VARIANT*>(pv);
        // The caller's VARIANT may be uninitialised, and VariantCopy would otherwise try to clear
        // its random content.
        VariantInit(out);
        return VariantCopy(out, static_cast<VARIANT*>(e));
    }
    if (vt == VT_BSTR) {
        BSTR b = *static_cast<BSTR*>(e);
        BSTR copy = nullptr;
        if (b) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
            if (!copy) return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(pv) = copy;
        return S_OK;
    }
    std::memcpy(pv, e, psa->cbElements);
    if (vt == VT_UNKNOWN)
        if (auto* u = *static_cast<IUnknown**>(pv)) u->AddRef();
    return S_OK;
}

// For BSTR and interface elements pv is the pointer itself, and null empties the element; for
// other types pv is the address of the value. SafeArrayGetElement, in contrast, takes an address
// for each type.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv)
{
    void* e;
    HRESULT hr = ElementAddress(psa, rgIndices, e);
    if (FAILED(hr)) return hr;
    VARTYPE vt = VartypeOf(psa);
    if (vt == VT_VARIANT) {
        if (!pv) return E_INVALIDARG;
        return VariantCopy(static_cast<VARIANT*>(e), static_cast<const VARIANT*>(pv));
    }
    if (vt == VT_BSTR) {
        // A BSTR element is handed over as the BSTR itself.
        auto b = static_cast<BSTR>(const_cast<void*>(pv));
        BSTR copy = nullptr;
        if (b) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b));
            if (!copy) return E_OUTOFMEMORY;
        }
        // The old string is freed only once the copy exists, so a failed allocation changes
        // nothing and an element can be stored onto itself.
        SysFreeString(*static_cast<BSTR*>(e));
        *static_cast<BSTR*>(e) = copy;
        return S_OK;
    }
    if (vt == VT_UNKNOWN) {
        auto* u = static_cast<IUnknown*>(const_cast<void*>(pv));
        // AddRef comes before Release: if the same object is stored again, its count must not
        // reach zero in between.
        if (u) u->AddRef();
        if (auto* old = *static_cast<IUnknown**>(e)) old->Release();
        *static_cast<IUnknown**>(e) = u;
        return S_OK;
    }
    if (!pv) return E_INVALIDARG;
    std::memcpy(e, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew)
{
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (psa->cDims != 1) return DISP_E_BADINDEX;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    // Only our own arrays' data may be reallocated.
    if (!HasPrefix(psa)) return E_INVALIDARG;
    size_t oldCount = psa->rgsabound[0].cElements;
    size_t newCount = psaboundNew->cElements;
    if (newCount * psa->cbElements > kMaxArrayBytes) return E_OUTOFMEMORY;
    VARTYPE vt = VartypeOf(psa);
    // Must happen before realloc, which cuts off the tail and with it the only pointers to what
    // those elements own.
    if (newCount < oldCount) FreeElements(psa, vt, newCount, oldCount);
    void* data = nullptr;
    if (newCount > 0) {
        data = std::realloc(psa->pvData, newCount * psa->cbElements);
        if (!data) {
            if (newCount > oldCount) return E_OUTOFMEMORY;  // the old elements stay as they were
            data = psa->pvData;  // shrinking in place: the larger block serves
        }
        if (newCount > oldCount) {
            // realloc leaves the added part undefined; zeros make new BSTR and interface slots
            // null, so they can later be replaced or freed.
            std::memset(static_cast<BYTE*>(data) + oldCount * psa->cbElements, 0,
                        (newCount - oldCount) * psa->cbElements);
            if (vt == VT_VARIANT)
                for (size_t i = oldCount; i < newCount; ++i) VariantInit(static_cast<VARIANT*>(data) + i);
        }
    } else {
        std::free(psa->pvData);
    }
    psa->pvData = data;
    // Takes over the lower bound too; the elements keep their positions and only their indices
    // shift.
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
