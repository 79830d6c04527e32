#include "HandleTable.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

// An id is a slot number (low 20 bits, from 1) and the slot's generation (high 12 bits). A freed
// slot waits in a queue behind many others before it is used again, and then with the next
// generation, so a stale id finds nothing for a long time instead of a newer object.
namespace {
constexpr DWORD kSlotBits = 20;
constexpr DWORD kSlotMask = (1u << kSlotBits) - 1;
constexpr DWORD kMaxSlots = kSlotMask;  // slot numbers 1..kSlotMask
constexpr DWORD kGenerationMask = 0xFFFu;
constexpr size_t kReuseDelay = 4096;  // freed slots held back before one is reused

struct Slot {
    void* ptr = nullptr;
    DWORD generation = 0;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots{1};  // slot 0 unused
    std::deque<DWORD> freeSlots;
    std::unordered_map<const void*, DWORD> byPtr;
};
Table& table()
{
    static Table* t = new Table;  // never destroyed: ids may be looked up during static teardown
    return *t;
}

DWORD MakeId(DWORD slot, DWORD generation) { return (generation << kSlotBits) | slot; }

// The slot of a live id, or 0.
DWORD LiveSlot(Table& t, DWORD id)
{
    const DWORD slot = id & kSlotMask;
    if (slot == 0 || slot >= t.slots.size()) return 0;
    const Slot& s = t.slots[slot];
    if (!s.ptr || s.generation != (id >> kSlotBits)) return 0;
    return slot;
}

void FreeSlot(Table& t, DWORD slot)
{
    Slot& s = t.slots[slot];
    s.ptr = nullptr;
    s.generation = (s.generation + 1) & kGenerationMask;
    t.freeSlots.push_back(slot);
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
    DWORD slot;
    if (t.freeSlots.size() > kReuseDelay || (t.slots.size() > kMaxSlots && !t.freeSlots.empty())) {
        slot = t.freeSlots.front();
        t.freeSlots.pop_front();
    } else if (t.slots.size() <= kMaxSlots) {
        slot = static_cast<DWORD>(t.slots.size());
        t.slots.emplace_back();
    } else {
        return 0;  // a million live handles: something leaks
    }
    t.slots[slot].ptr = const_cast<void*>(p);
    const DWORD id = MakeId(slot, t.slots[slot].generation);
    t.byPtr[p] = id;
    return id;
}

void* Lookup(DWORD id)
{
    if (!id) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id);
    return slot ? t.slots[slot].ptr : nullptr;
}

void Release(DWORD id)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id);
    if (!slot) return;
    t.byPtr.erase(t.slots[slot].ptr);
    FreeSlot(t, slot);
}

void ReleasePointer(const void* p)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byPtr.find(p);
    if (it == t.byPtr.end()) return;
    const DWORD slot = LiveSlot(t, it->second);
    t.byPtr.erase(it);
    if (slot) FreeSlot(t, slot);
}
}  // namespace HandleTable
