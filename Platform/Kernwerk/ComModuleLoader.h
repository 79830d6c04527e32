// Loads an in-process server module (a plug-in) and creates its object:
// dlopen -> DllGetClassObject -> IClassFactory -> the interface asked for. Modules are never
// unloaded, so objects and texts they handed out stay valid for the whole process.
#pragma once

#include "Com.h"
#include "CString.h"

struct ComModuleExports {
    void* handle = nullptr;
    PFN_DllCanUnloadNow canUnloadNow = nullptr;
    PFN_DllGetClassObject getClassObject = nullptr;
    PFN_DllRegisterServer registerServer = nullptr;
    PFN_DllUnregisterServer unregisterServer = nullptr;
};

class AFX_EXT_CLASS CComModuleLoader {
public:
    // Loads the module and finds its four exports. A module that does not load gives
    // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), a missing export HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    // both are traced with the reason.
    static HRESULT LoadModule(LPCTSTR path, ComModuleExports& exports);
    // Loads the module and creates the object of `clsid` through its class factory, asking for
    // `iid`. A module without that interface gives E_NOINTERFACE (traced).
    static HRESULT CreateObject(LPCTSTR path, REFCLSID clsid, REFIID iid, void** object);
};
