// The class factories, registration and the four exports of a plug-in module.
#include <dlfcn.h>

#include <cstdlib>

#include <string>

#include "PluginShell.h"
#include "Registry.h"
#include "Trace.h"

namespace {
// The single-use flag of the control factory concerns out-of-process servers only; in-process
// every CreateInstance makes a new object.
template <typename T> class CPluginFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject) return E_POINTER;
        // The factory answers to its two interfaces only. It takes no reference here, because the
        // factories are static and their counts are constants.
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        *ppvObject = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Static objects: no counting.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        // Makes this module's resources current while the object is constructed and queried; the
        // caller's handle returns on every exit.
        CPluginModuleState state;
        T* object = new T();
        HRESULT hr = object->QueryInterface(riid, ppvObject);
        // T has to start with one reference of its own, which is given up here. After a successful
        // query the caller's reference is left; after a failed one none is, and the object deletes
        // itself.
        object->Release();  // the query's reference is the caller's
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        // Locks are counted, not flagged, so each TRUE needs its own FALSE. A held factory pointer
        // does not count as a live object; only a lock keeps PluginCanUnloadNow at S_FALSE in that
        // case.
        if (fLock) ++CPluginApp::s_locks;
        else --CPluginApp::s_locks;
        return S_OK;
    }
};

CPluginFactory<CPluginCtrl> g_controlFactory;
CPluginFactory<CPluginPropPage> g_pageFactory;

CString GuidText(const GUID& guid)
{
    // The text form with braces and dashes takes 38 characters and a terminator, 39 in all, so 40
    // are enough.
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return CString(text);
}

// The module's file as the loader names it, made absolute. The loader keeps the name as the caller
// wrote it ("./Taparo.so"), which only means something in the folder of that moment: it is
// resolved while the module loads (this runs from the module's static initialisation).
std::string ResolvedModuleFile()
{
    Dl_info info{};
    // dladdr finds the module that contains the given address, so a function of this module has to
    // be passed. For "./Taparo.so" loaded from /opt/x the result is "/opt/x/Taparo.so".
    if (!dladdr(reinterpret_cast<void*>(&PluginRegisterServer), &info) || !info.dli_fname) return std::string();
    char* real = realpath(info.dli_fname, nullptr);
    // When the path cannot be resolved, the loader's own name is used unchanged.
    if (!real) return info.dli_fname;
    std::string path(real);
    // realpath allocated the buffer because it was given none, so it is freed here once copied.
    std::free(real);
    return path;
}
// Set once during loading, so a later change of the working folder does not alter the path that
// registration writes.
const std::string g_moduleFile = ResolvedModuleFile();

CString ModulePath()
{
    return CString(g_moduleFile.c_str());
}

// Writes `value` as the default (null name) or named string value of HKCR\key.
bool SetString(const CString& key, LPCTSTR name, const CString& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    // REG_SZ data is sized in bytes and includes the terminator: "1.0" is 4 characters of 2 bytes,
    // so 8 bytes.
    LONG rc = RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                            static_cast<DWORD>((value.GetLength() + 1) * sizeof(TCHAR)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// For a key whose mere presence matters: it is created, or opened if it exists, and no value is
// written.
bool CreateKey(const CString& key)
{
    HKEY h = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// Removes HKCR\key with everything below it; a key that is not there is already removed.
bool DeleteTree(const CString& key)
{
    LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, key);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
        // The tree call may have removed the key itself or just its contents. The second delete
        // covers both, which is why "not found" counts as success again.
        rc = RegDeleteKey(HKEY_CLASSES_ROOT, key);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    return false;
}

// A missing string gives an empty text, so registration goes on with an empty name.
CString LoadText(UINT id)
{
    CString s;
    PluginLoadString(id, s);
    return s;
}

bool RegisterTypeLib(const CString& path)
{
    const PluginDefinition& def = g_PluginDefinition;
    CString version = u"TypeLib\\" + GuidText(def.libId) + u"\\1.0";
    CString folder = path;
    // HELPDIR gets the module's folder: "/opt/x/Taparo.so" gives "/opt/x". A path without a slash
    // is used whole.
    int slash = folder.ReverseFind(u'/');
    if (slash >= 0) folder = folder.Left(slash);
    return SetString(version, nullptr, CString(def.typeLibName)) && SetString(version + u"\\0\\linux", nullptr, path) &&
           SetString(version + u"\\FLAGS", nullptr, u"0") && SetString(version + u"\\HELPDIR", nullptr, folder);
}

bool RegisterClasses(const CString& path)
{
    const PluginDefinition& def = g_PluginDefinition;
    CString libId = GuidText(def.libId);
    // The GUID of the plug-in interface doubles as the control's class id. PluginGetClassObject
    // compares against the same one, so the two places must change together.
    CString control = u"CLSID\\" + GuidText(IID_IPluginAPI);
    CString typeName = LoadText(def.controlTypeNameId);
    CString bitmap;
    bitmap.Format(u"%s, %u", path.GetString(), def.toolboxBitmapId);
    CString miscStatus;
    // The value is stored as decimal text: 0x20191 becomes "131473".
    miscStatus.Format(u"%u", 0x20191u);
    // The chain stops at the first write that fails, and the page's keys below are then not
    // written either.
    bool ok = SetString(control, nullptr, typeName) && SetString(control + u"\\ProgID", nullptr, def.controlProgId) &&
              SetString(control + u"\\InprocServer32", nullptr, path) &&
              SetString(control + u"\\InprocServer32", u"ThreadingModel", u"Apartment") &&
              CreateKey(control + u"\\Control") && SetString(control + u"\\MiscStatus", nullptr, u"0") &&
              SetString(control + u"\\MiscStatus\\1", nullptr, miscStatus) &&
              SetString(control + u"\\ToolboxBitmap32", nullptr, bitmap) &&
              SetString(control + u"\\TypeLib", nullptr, libId) && SetString(control + u"\\Version", nullptr, u"1.0") &&
              SetString(CString(def.controlProgId), nullptr, typeName) &&
              SetString(CString(def.controlProgId) + u"\\CLSID", nullptr, GuidText(IID_IPluginAPI));
    CString page = u"CLSID\\" + GuidText(def.pageClsid);
    return ok && SetString(page, nullptr, LoadText(def.pageTypeNameId)) &&
           SetString(page + u"\\InprocServer32", nullptr, path) &&
           SetString(page + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
}
}  // namespace

HRESULT PluginGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CPluginModuleState state;
    IClassFactory* factory = nullptr;
    // Just these two class ids are served, the same two that RegisterClasses writes. For others
    // *ppv stays null.
    if (rclsid == IID_IPluginAPI) factory = &g_controlFactory;
    else if (rclsid == g_PluginDefinition.pageClsid) factory = &g_pageFactory;
    else return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(riid, ppv);
}

HRESULT PluginCanUnloadNow()
{
    CPluginModuleState state;
    // Both counts must be zero: controls and property pages raise the first, LockServer the
    // second.
    return CPluginApp::s_objects.load() == 0 && CPluginApp::s_locks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT PluginRegisterServer()
{
    CPluginModuleState state;
    CString path = ModulePath();
    // The type library goes first, so a failure there returns before any class key is written.
    if (!RegisterTypeLib(path)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: DllRegisterServer: the type library could not be registered",
               g_PluginDefinition.name);
        return SELFREG_E_TYPELIB;
    }
    if (!RegisterClasses(path)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: DllRegisterServer: the classes could not be registered",
               g_PluginDefinition.name);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT PluginUnregisterServer()
{
    CPluginModuleState state;
    const PluginDefinition& def = g_PluginDefinition;
    CString lib = u"TypeLib\\" + GuidText(def.libId);
    // Only version 1.0 of the library is removed at first, since other versions may be registered
    // under the same id.
    if (!DeleteTree(lib + u"\\1.0")) return SELFREG_E_TYPELIB;
    // The library key goes too once no other version is left below it.
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, lib, 0, KEY_READ, &h) == ERROR_SUCCESS) {
        TCHAR name[MAX_PATH];
        DWORD len = MAX_PATH;
        // Asking for subkey 0 is enough: ERROR_NO_MORE_ITEMS means there is none. Any other
        // result, an error included, keeps the library key.
        bool empty = RegEnumKeyEx(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
        // The handle is closed before the key it refers to is deleted.
        RegCloseKey(h);
        if (empty && !DeleteTree(lib)) return SELFREG_E_TYPELIB;
    }
    // Keys that are already gone count as removed, so unregistering twice succeeds.
    if (!DeleteTree(u"CLSID\\" + GuidText(IID_IPluginAPI)) || !DeleteTree(CString(def.controlProgId)) ||
        !DeleteTree(u"CLSID\\" + GuidText(def.pageClsid)))
        return SELFREG_E_CLASS;
    return S_OK;
}

// ---------------------------------------------------------------- exports

STDAPI DllCanUnloadNow() { return PluginCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return PluginGetClassObject(rclsid, riid, ppv); }

STDAPI DllRegisterServer() { return PluginRegisterServer(); }

STDAPI DllUnregisterServer() { return PluginUnregisterServer(); }
