/*
 * Keeps the table of loaded modules and their static resource data, and answers lookups of
 * strings, images, icon names and toolbars by module handle. Modules register on load and
 * unregister before their data goes away. In between, a lookup takes the one registry lock, turns
 * the handle into the module's data and scans that. CString loading enters through a hook that
 * tries the calling thread's current module, or the program when none is set, and then the search
 * chain. The user's language, taken from the environment, decides which translation of a string is
 * tried first.
 */
#include "Resources.h"

#include <map>
#include <string>

#include "ResourceThemes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "CString.h"
#include "HandleTable.h"

namespace {
constexpr LANGID kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Ties a handle to data that the module owns. Nothing is copied, so the data must stay in place
// until UnregisterModule.
struct Module {
    HINSTANCE handle;
    const ResourceModuleData* data;
};

// One plain mutex guards all members, and it is not recursive: code holding it must not call a
// Resources function that locks again. Find does not lock by itself, so its callers do, and they
// keep the lock while they read through the pointer it returns.
struct Registry {
    std::mutex lock;
    std::vector<Module> modules;
    HINSTANCE program = nullptr;
    std::vector<HINSTANCE> chain;  // searched after the current module
    std::map<HINSTANCE, std::map<UINT, std::string>> themes;  // icon names by module and image

    // Module handles are ids of the process-wide handle table: a handle kept after its module
    // was unloaded is refused by its generation instead of finding another module's resources.
    static const ResourceModuleData* Find(HINSTANCE h)
    {
        if (!h || !HandleTable::IsId(h)) return nullptr;
        std::shared_ptr<void> d = HandleTable::Get(HandleTable::IdOf(h), HandleTable::Kind::Resource);
        return static_cast<const ResourceModuleData*>(d.get());  // static data of the module
    }
};

Registry& registry()
{
    // Never destroyed: modules unregister from their own static teardown, whose order against
    // this library's is not fixed.
    static Registry* r = new Registry;
    return *r;
}

// Each thread has its own current module, so changing it needs no lock and does not affect other
// threads.
thread_local HINSTANCE t_current = nullptr;
// Zero means no override, and the environment decides.
std::atomic<LANGID> g_testLanguage{0};

// Binary search for one exact id and language pair. The module's strings must be sorted by id and
// then by language, or entries that exist are missed. On failure `out` keeps its old content.
bool FindIn(const ResourceModuleData* d, UINT id, LANGID lang, std::u16string& out)
{
    const ResourceString* end = d->strings + d->stringCount;
    const ResourceString* it = std::lower_bound(d->strings, end, std::make_pair(id, lang),
        [](const ResourceString& s, const std::pair<UINT, LANGID>& key) {
            return s.id != key.first ? s.id < key.first : s.lang < key.second;
        });
    // lower_bound gives the first entry not less than the key, which may be another one: asking
    // for id 5 in English among (5, German) and (7, German) lands on id 7.
    if (it == end || it->id != id || it->lang != lang) return false;
    out.assign(it->text, it->length);
    return true;
}

// Must run without the registry lock, since each call in here takes it anew. A chain module
// unloaded between two steps just fails its lookup, and the search goes on.
bool LoadCurrent(UINT id, std::u16string& out)
{
    if (Resources::FindString(AfxGetResourceHandle(), id, out)) return true;
    for (HINSTANCE h : Resources::SearchChain())
        if (Resources::FindString(h, id, out)) return true;
    return false;
}

// CString::LoadString reads from the current resource module from the moment this library is
// loaded.
[[maybe_unused]] const bool g_loaderInstalled = (CStringResources::SetLoader(&LoadCurrent), true);

// Checks only the first two characters, in lower case, so "de", "de_AT.UTF-8" and "de:en" all
// match. An empty string is fine: the second character is read only after a 'd'.
bool IsGerman(const char* value) { return value[0] == 'd' && value[1] == 'e'; }
}  // namespace

namespace Resources {
// Registering the same data twice gives two independent handles, each needing its own
// UnregisterModule.
HINSTANCE RegisterModule(const ResourceModuleData* data)
{
    if (!data) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // The table does not own the module's static data; each registration is an id of its own.
    const DWORD id = HandleTable::Insert(HandleTable::Kind::Resource,
                                         std::shared_ptr<void>(const_cast<ResourceModuleData*>(data), [](void*) {}));
    if (!id) return nullptr;
    HINSTANCE h = HandleTable::HandleOf<HINSTANCE>(id);
    r.modules.push_back({h, data});
    // The first module marked as program keeps the role; later ones are registered without taking
    // it over.
    if (data->program && !r.program) r.program = h;
    return h;
}

void UnregisterModule(HINSTANCE module)
{
    if (!module) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (HandleTable::IsId(module)) HandleTable::Remove(HandleTable::IdOf(module), HandleTable::Kind::Resource);
    r.modules.erase(std::remove_if(r.modules.begin(), r.modules.end(), [&](const Module& m) { return m.handle == module; }),
                    r.modules.end());
    if (r.program == module) r.program = nullptr;
    r.chain.erase(std::remove(r.chain.begin(), r.chain.end(), module), r.chain.end());
    r.themes.erase(module);
}

// Names are copied, so the array need not outlive the call. Repeated calls add to the module's
// set, and a later entry for the same image id replaces the earlier one.
void RegisterImageThemes(HINSTANCE module, const ResourceImageTheme* themes, UINT count)
{
    if (!module || !themes) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    std::map<UINT, std::string>& names = r.themes[module];
    for (UINT i = 0; i < count; ++i)
        if (themes[i].names) names[themes[i].id] = themes[i].names;
}

HINSTANCE FindImageModule(const BYTE* data)
{
    if (!data) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const Module& m : r.modules) {
        const ResourceModuleData* d = r.Find(m.handle);
        // Compares addresses, not content: only the pointer FindImage handed out is recognised,
        // and a copy of the image finds no module.
        for (UINT i = 0; d && i < d->imageCount; ++i)
            if (d->images[i].data == data) return m.handle;
    }
    return nullptr;
}

std::string FindImageTheme(HINSTANCE module, UINT id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.Find(module)) return std::string();
    // Uses find instead of operator[], which would insert an empty entry for every module or image
    // asked about.
    const auto m = r.themes.find(module);
    if (m == r.themes.end()) return std::string();
    const auto it = m->second.find(id);
    return it == m->second.end() ? std::string() : it->second;
}

void AddToSearchChain(HINSTANCE module)
{
    if (!module) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // A module already in the chain keeps its first position, so adding it again does not change
    // the search order.
    if (std::find(r.chain.begin(), r.chain.end(), module) == r.chain.end()) r.chain.push_back(module);
}

void RemoveFromSearchChain(HINSTANCE module)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.chain.erase(std::remove(r.chain.begin(), r.chain.end(), module), r.chain.end());
}

// Returns a copy, so callers can walk it without the lock and call FindString for each entry.
std::vector<HINSTANCE> SearchChain()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.chain;
}

// The comparison is case-sensitive; among modules of equal name, the one registered first is
// found.
HINSTANCE FindModule(const char* name)
{
    if (!name) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const Module& m : r.modules)
        if (m.data->name && std::strcmp(m.data->name, name) == 0) return m.handle;
    return nullptr;
}

std::string ModuleName(HINSTANCE module)
{
    if (!module) return std::string();
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const Module& m : r.modules)
        if (m.handle == module) return m.data->name ? std::string(m.data->name) : std::string();
    return std::string();
}

bool FindString(HINSTANCE module, UINT id, std::u16string& out)
{
    const LANGID ui = GetUserDefaultUILanguage();
    // With a German user the order is German, English, German; the repeated try costs one more
    // search and changes nothing.
    const LANGID order[] = {ui, kEnglish, kGerman};
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const ResourceModuleData* d = r.Find(module);
    if (!d) return false;
    for (LANGID lang : order)
        if (FindIn(d, id, lang, out)) return true;
    return false;
}

// The pointer handed out leads into the module's own data and is valid only while that module
// stays loaded. When nothing is found, `data` and `size` are left unchanged.
bool FindImage(HINSTANCE module, UINT id, const BYTE*& data, size_t& size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const ResourceModuleData* d = r.Find(module);
    if (!d) return false;
    for (UINT i = 0; i < d->imageCount; ++i) {
        if (d->images[i].id == id) {
            data = d->images[i].data;
            size = d->images[i].size;
            return true;
        }
    }
    return false;
}

bool FindImageName(HINSTANCE module, const char16_t* name, UINT& id)
{
    if (!name || !*name) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const ResourceModuleData* d = r.Find(module);
    if (!d) return false;
    for (UINT i = 0; i < d->imageCount; ++i) {
        const char* stored = d->images[i].name;
        if (!stored) continue;
        // Stored names are upper-case ASCII; the asked one may be in any case.
        size_t k = 0;
        for (; stored[k] && name[k]; ++k) {
            char16_t c = name[k];
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
            // The cast keeps a stored byte above 0x7F from turning negative where char is signed.
            if (c != static_cast<unsigned char>(stored[k])) break;
        }
        // Only a full match ends both strings at once. "Logo" against "LOGO" stops at k = 4 with
        // both at their end; "Log" stops at 3 with an 'O' left in the stored name, and so does not
        // match.
        if (!stored[k] && !name[k]) {
            id = d->images[i].id;
            return true;
        }
    }
    return false;
}

bool FindToolBar(HINSTANCE module, UINT id, const BYTE*& data, size_t& size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    const ResourceModuleData* d = r.Find(module);
    if (!d || !d->toolbars) return false;
    for (UINT i = 0; i < d->toolbarCount; ++i) {
        if (d->toolbars[i].id == id) {
            data = d->toolbars[i].data;
            size = d->toolbars[i].size;
            return true;
        }
    }
    return false;
}
}  // namespace Resources

// Can be NULL when the thread has set no module and no program is registered; FindString then
// fails and LoadCurrent goes on to the chain.
HINSTANCE AfxGetResourceHandle()
{
    if (t_current) return t_current;
    return AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) { t_current = module; }

HINSTANCE AfxGetInstanceHandle()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.program;
}

// Reads the environment at each call, so a changed variable takes effect with the next string
// lookup.
LANGID GetUserDefaultUILanguage()
{
    if (LANGID t = g_testLanguage.load()) return t;
    if (const char* language = std::getenv("LANGUAGE")) {
        // A colon list in order of preference: its first entry decides.
        const char* p = language;
        while (*p == ':') ++p;
        // A non-empty first entry settles it: LANGUAGE=":fr:de" gives English even when LANG is
        // German. If the variable is empty or holds only colons, the locale variables below are
        // asked.
        if (*p) return IsGerman(p) ? kGerman : kEnglish;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides alone, so LC_ALL=C gives English
        // whatever LANG says.
        if (v && *v) return IsGerman(v) ? kGerman : kEnglish;
    }
    return kEnglish;
}

LANGID GetUserDefaultLangID() { return GetUserDefaultUILanguage(); }
LANGID GetSystemDefaultUILanguage() { return GetUserDefaultUILanguage(); }
void SetUILanguageForTesting(LANGID lang) { g_testLanguage = lang; }
