// The small part of COM the plug-ins and their host exchange: IUnknown and IClassFactory in the
// COM vtable order, BSTR (length-prefixed UTF-16), VARIANT, one-dimensional SAFEARRAYs, GUID texts
// and the HRESULT codes in use. Everything lives in this one library so that BSTRs and arrays
// made in a plug-in can be freed by the host and the other way round.
#pragma once

#include "WinTypes.h"

#define STDMETHODCALLTYPE
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT
// Marks the functions a plug-in module exports; everything else of a module stays hidden.
#define COM_EXPORT __attribute__((visibility("default")))

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef CLSID* LPCLSID;
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

// HRESULTs beyond the base set
#define SELFREG_E_TYPELIB static_cast<HRESULT>(0x80040200u)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008u)
#define DISP_E_OVERFLOW static_cast<HRESULT>(0x8002000Au)
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED static_cast<HRESULT>(0x8002000Du)
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif

// ---- interfaces (no virtual destructor: the first three slots must be the COM ones) ----
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The four exports of an in-process server.
typedef HRESULT (*PFN_DllCanUnloadNow)();
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT (*PFN_DllRegisterServer)();
typedef HRESULT (*PFN_DllUnregisterServer)();

// ---- GUID texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" ----
// Writes the text with its terminator; 0 when cchMax is below 39, else 39.
AFX_EXT_CLASS int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax);
// Only the braced form is accepted (CO_E_CLASSSTRING otherwise).
AFX_EXT_CLASS HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
AFX_EXT_CLASS HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid);

// ---- BSTR: a 32-bit byte count, the UTF-16 text and a terminator; the BSTR points to the text ----
AFX_EXT_CLASS BSTR SysAllocString(const OLECHAR* psz);
AFX_EXT_CLASS BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
AFX_EXT_CLASS BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
AFX_EXT_CLASS void SysFreeString(BSTR bstrString);
AFX_EXT_CLASS UINT SysStringLen(BSTR pbstr);
AFX_EXT_CLASS UINT SysStringByteLen(BSTR bstr);

// ---- SAFEARRAY ----
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_VARIANT 0x0800

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
typedef tagSAFEARRAY SAFEARRAY;
typedef SAFEARRAY* LPSAFEARRAY;

// ---- VARIANT ----
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff,
};

struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        CHAR cVal;
        BYTE bVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        PVOID byref;
    };
};
typedef tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;

AFX_EXT_CLASS void VariantInit(VARIANT* pvarg);
// Frees what the VARIANT owns (BSTR, array, interface reference) and leaves it VT_EMPTY.
AFX_EXT_CLASS HRESULT VariantClear(VARIANT* pvarg);
// Deep copy: a new BSTR, a copied array, one more interface reference.
AFX_EXT_CLASS HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);

// Arrays of VT_I1..VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR,
// VT_UNKNOWN and VT_VARIANT. Element access and resizing serve one-dimensional arrays.
AFX_EXT_CLASS SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
AFX_EXT_CLASS SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements (BSTRs, VARIANTs, references) and the array; a locked array is refused.
AFX_EXT_CLASS HRESULT SafeArrayDestroy(SAFEARRAY* psa);
AFX_EXT_CLASS UINT SafeArrayGetDim(SAFEARRAY* psa);
AFX_EXT_CLASS UINT SafeArrayGetElemsize(SAFEARRAY* psa);
AFX_EXT_CLASS HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
AFX_EXT_CLASS HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
AFX_EXT_CLASS HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
AFX_EXT_CLASS HRESULT SafeArrayLock(SAFEARRAY* psa);
AFX_EXT_CLASS HRESULT SafeArrayUnlock(SAFEARRAY* psa);
AFX_EXT_CLASS HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
AFX_EXT_CLASS HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Copies element rgIndices[0] out (a BSTR or VARIANT element as a deep copy).
AFX_EXT_CLASS HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Copies pv in, replacing (and freeing) what the element held.
AFX_EXT_CLASS HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv);
// New element count of a one-dimensional array; removed elements are freed, new ones are empty.
AFX_EXT_CLASS HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);
