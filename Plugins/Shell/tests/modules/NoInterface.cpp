// A server whose object offers IUnknown only, not IPluginAPI.
#include "Com.h"

namespace {
// A static object with no lifetime to manage: AddRef and Release return a constant 1 and free
// nothing. A request for IPluginAPI ends in E_NOINTERFACE with the out pointer set to null.
struct Plain : public IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
} g_plain;

struct Factory : public IClassFactory {
    // The requested interface is not examined here, so asking for the factory succeeds whichever
    // one is named; the refusal comes later, from g_plain in CreateInstance.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** ppv) override
    {
        return g_plain.QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
} g_factory;
}  // namespace

STDAPI DllCanUnloadNow() { return S_OK; }
STDAPI DllGetClassObject(REFCLSID, REFIID riid, LPVOID* ppv) { return g_factory.QueryInterface(riid, ppv); }
STDAPI DllRegisterServer() { return S_OK; }
STDAPI DllUnregisterServer() { return S_OK; }
