/*
 * Loads a COM module as a shared library, looks up its standard entry points and creates objects
 * through its class factory. CreateObject runs the whole chain on each call: load, get the
 * factory, create the instance, release the factory. A failing step is traced, except for a null
 * result pointer, and returned as an HRESULT, with the outputs left empty.
 */
#include "ComModuleLoader.h"

#include <dlfcn.h>

#include "Convert.h"
#include "Trace.h"

namespace {
CString GuidText(REFGUID guid)
{
    // A GUID in braces takes 38 characters and the terminating zero makes 39, so 40 is enough.
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return CString(text);
}
}  // namespace

HRESULT CComModuleLoader::LoadModule(LPCTSTR path, ComModuleExports& exports)
{
    exports = ComModuleExports();
    if (!path || !*path) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CComModuleLoader::LoadModule: no module path");
        return E_INVALIDARG;
    }
    std::string file = ToUtf8(path);
    // Never closed: the module's objects, texts and handles live as long as the process.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the module's symbols out of the lookup for libraries loaded later.
    if (!handle) {
        const char* why = dlerror();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CComModuleLoader::LoadModule: can't load the module \"%s\": %hs", path,
               why ? why : "unknown reason");
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    struct Export {
        const char* name;
        void** slot;
    } wanted[] = {
        {"DllCanUnloadNow", reinterpret_cast<void**>(&exports.canUnloadNow)},
        {"DllGetClassObject", reinterpret_cast<void**>(&exports.getClassObject)},
        {"DllRegisterServer", reinterpret_cast<void**>(&exports.registerServer)},
        {"DllUnregisterServer", reinterpret_cast<void**>(&exports.unregisterServer)},
    };
    for (const Export& e : wanted) {
        *e.slot = dlsym(handle, e.name);
        if (!*e.slot) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CComModuleLoader::LoadModule: the module \"%s\" has no export %hs", path,
                   e.name);
            // The lookups write straight into exports, so those already found are wiped again: a
            // caller gets the full set or none.
            exports = ComModuleExports();
            return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        }
    }
    exports.handle = handle;
    return S_OK;
}

HRESULT CComModuleLoader::CreateObject(LPCTSTR path, REFCLSID clsid, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // Losing this local copy of the handle does no harm, since the module stays loaded.
    ComModuleExports exports;
    HRESULT hr = LoadModule(path, exports);
    if (FAILED(hr)) return hr;
    IClassFactory* factory = nullptr;
    hr = exports.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CComModuleLoader::CreateObject: the module \"%s\" has no class factory for %s (0x%08X)", path,
               GuidText(clsid), static_cast<unsigned>(hr));
        // A module may report success and still deliver no factory; that case needs an error code
        // of its own.
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    hr = factory->CreateInstance(nullptr, iid, object);
    // Released before the result is tested, so the failure path does not leak the factory.
    factory->Release();
    if (FAILED(hr) || !*object) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CComModuleLoader::CreateObject: the object of \"%s\" does not offer the interface %s (0x%08X)",
               path, GuidText(iid), static_cast<unsigned>(hr));
        *object = nullptr;
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    return S_OK;
}
