// Module resources. Every library and program carries its own string tables (German 1031,
// English 1033) and images, compiled into it by qanvis_resources() (cmake/QanvisModule.cmake).
// The generated source registers the module's set when the module is loaded and unregisters it
// when it is unloaded; the module is then known by an HINSTANCE handle.
//
// The current resource module (AfxGetResourceHandle) is kept per thread, so a resource guard on a
// worker thread never switches the resources of the UI thread. A thread that has set none uses
// the program's own resource module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "WinTypes.h"

#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_GERMAN 0x01
#define SUBLANG_ENGLISH_US 0x01

// One string of a table; the generated tables are sorted by id, then language.
struct ResourceString {
    UINT id;
    LANGID lang;
    const char16_t* text;
    UINT length;
};

// One image: the bytes of its file as they stand (PNG).
struct ResourceImage {
    UINT id;
    const BYTE* data;
    UINT size;
    const char* name = nullptr;  // its resource name in upper case, or none
};

// Everything one module carries. Lives in the module's own static data.
struct ResourceModuleData {
    const char* name;  // the build target's name, e.g. "Fenestro"
    BOOL program;      // TRUE for an executable: its set is the process default
    const ResourceString* strings;
    UINT stringCount;
    const ResourceImage* images;
    UINT imageCount;
    const ResourceImage* toolbars;  // toolbar tables (RT_TOOLBAR), in the same form as images
    UINT toolbarCount;
};

namespace Resources {
// Registers a module's set and returns its handle (an id of the handle table), so a handle kept
// after its module was unloaded finds nothing instead of another module's resources.
AFX_EXT_CLASS HINSTANCE RegisterModule(const ResourceModuleData* data);
// Forgets a module's set; unknown handles are ignored.
AFX_EXT_CLASS void UnregisterModule(HINSTANCE module);
// The resource search chain: modules searched, in order, after the current module when a string
// is loaded (a library joins it when a module asks for its resources to be found everywhere).
AFX_EXT_CLASS void AddToSearchChain(HINSTANCE module);
AFX_EXT_CLASS void RemoveFromSearchChain(HINSTANCE module);
AFX_EXT_CLASS std::vector<HINSTANCE> SearchChain();
// The handle of the loaded module with that target name, or NULL.
AFX_EXT_CLASS HINSTANCE FindModule(const char* name);
// The target name of a registered module ("Tunaset"); empty when the handle is unknown.
AFX_EXT_CLASS std::string ModuleName(HINSTANCE module);
// String `id` of a module in the user's UI language, else English, else German.
AFX_EXT_CLASS bool FindString(HINSTANCE module, UINT id, std::u16string& out);
// Image `id` of a module: its bytes stay valid while the module is loaded.
AFX_EXT_CLASS bool FindImage(HINSTANCE module, UINT id, const BYTE*& data, size_t& size);
// The id of the image a module has under that resource name (letters compared without case);
// false when it has none.
AFX_EXT_CLASS bool FindImageName(HINSTANCE module, const char16_t* name, UINT& id);
// Toolbar table `id` of a module (the binary toolbar resource): its bytes stay valid while the
// module is loaded.
AFX_EXT_CLASS bool FindToolBar(HINSTANCE module, UINT id, const BYTE*& data, size_t& size);
}  // namespace Resources

// Registers a module's set for the lifetime of the object; the generated source of every module
// holds one.
class AFX_EXT_CLASS ResourceRegistrar {
public:
    explicit ResourceRegistrar(const ResourceModuleData* data) : m_handle(Resources::RegisterModule(data)) {}
    ~ResourceRegistrar() { Resources::UnregisterModule(m_handle); }
    ResourceRegistrar(const ResourceRegistrar&) = delete;
    ResourceRegistrar& operator=(const ResourceRegistrar&) = delete;
    HINSTANCE Handle() const { return m_handle; }

private:
    HINSTANCE m_handle;
};

// The resource handle of the module this code is linked into. Each module that has resources
// gets its own hidden definition from the generated source; calling it from a module without
// resources fails at link time.
__attribute__((visibility("hidden"))) HINSTANCE ThisModuleResourceHandle();

// The calling thread's current resource module: the one set last on this thread, else the
// program's own module (NULL when the program carries no resources).
AFX_EXT_CLASS HINSTANCE AfxGetResourceHandle();
// Makes a module the calling thread's current resource module; NULL goes back to the program's.
AFX_EXT_CLASS void AfxSetResourceHandle(HINSTANCE module);
// The program's own module, or NULL when the program carries no resources.
AFX_EXT_CLASS HINSTANCE AfxGetInstanceHandle();

// 1031 (German) when the user's UI language is German, else 1033 (English). The first of
// LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set decides.
AFX_EXT_CLASS LANGID GetUserDefaultUILanguage();
AFX_EXT_CLASS LANGID GetUserDefaultLangID();
AFX_EXT_CLASS LANGID GetSystemDefaultUILanguage();
// Fixes the UI language for tests; 0 goes back to the environment.
AFX_EXT_CLASS void SetUILanguageForTesting(LANGID lang);
