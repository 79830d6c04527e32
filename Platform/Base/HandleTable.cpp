#include "HandleTable.h"

#include <mutex>
#include <unordered_map>

namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<DWORD, void*> byId;
    std::unordered_map<const void*, DWORD> byPtr;
    DWORD next = 1;
};
Table& table()
{
    static Table* t = new Table;  // never destroyed: ids may be looked up during static teardown
    return *t;
}
}  // namespace

namespace HandleTable {
DWORD Register(const void* p)
{
    if (!p) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byPtr.find(p);
    if (it != t.byPtr.end()) return it->second;
    DWORD id;
    do {
        id = t.next++;
        if (t.next == 0) t.next = 1;
    } while (id == 0 || t.byId.count(id));
    t.byId[id] = const_cast<void*>(p);
    t.byPtr[p] = id;
    return id;
}

void* Lookup(DWORD id)
{
    if (!id) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byId.find(id);
    return it == t.byId.end() ? nullptr : it->second;
}

void Release(DWORD id)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byId.find(id);
    if (it == t.byId.end()) return;
    t.byPtr.erase(it->second);
    t.byId.erase(it);
}

void ReleasePointer(const void* p)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byPtr.find(p);
    if (it == t.byPtr.end()) return;
    t.byId.erase(it->second);
    t.byPtr.erase(it);
}
}  // namespace HandleTable
