/*
 * Maps case-folded names to ids handed out in ascending order under one lock.
 */
#include "RegisteredMessages.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "Convert.h"

UINT RegisterWindowMessage(LPCTSTR name)
{
    if (!name || !*name) return 0;
    static std::mutex lock;
    // Never deleted, so calls during static destruction still find the map.
    static auto* ids = new std::unordered_map<std::u16string, UINT>;
    static UINT next = FIRSTREGISTEREDMESSAGE;
    std::u16string key(name);
    for (char16_t& c : key) c = TextConv::FoldCase(c);
    std::lock_guard<std::mutex> g(lock);
    auto it = ids->find(key);
    if (it != ids->end()) return it->second;
    // Tested after the lookup: known names still resolve once ids run out.
    if (next > MAXREGISTEREDMESSAGE) return 0;
    const UINT id = next++;
    (*ids)[key] = id;
    return id;
}
