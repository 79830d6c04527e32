#include "RegisteredMessages.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::u16string, UINT> ids;
    UINT next = 0xC000;
};

// Built on first use, so libraries may register from their static initialisers.
Registry& TheRegistry()
{
    static Registry* r = new Registry;  // never destroyed: ids stay valid through static destruction
    return *r;
}

std::u16string Folded(LPCWSTR s)
{
    std::u16string k(s);
    for (auto& c : k) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return k;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR lpString)
{
    if (!lpString || !*lpString) return 0;
    Registry& r = TheRegistry();
    const std::u16string key = Folded(lpString);
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.ids.find(key);
    if (it != r.ids.end()) return it->second;
    if (r.next > 0xFFFF) return 0;  // the range is used up
    const UINT id = r.next++;
    r.ids.emplace(key, id);
    return id;
}
