#include "HandleTable.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// An id is a slot number (low 20 bits, from 1) and the slot's generation (high 12 bits). A freed
// slot waits in a queue behind many others before it is used again, and then with the next
// generation, so a stale id finds nothing for a long time instead of a newer object. Each slot
// also knows the kind of its object, so an id of one kind never reaches an object of another.
namespace {
using HandleTable::Kind;

constexpr DWORD kSlotBits = 20;
constexpr DWORD kSlotMask = (1u << kSlotBits) - 1;
constexpr DWORD kMaxSlots = kSlotMask;  // slot numbers 1..kSlotMask
constexpr DWORD kGenerationMask = 0xFFFu;
constexpr size_t kReuseDelay = 4096;  // freed slots held back before one is reused

struct Slot {
    void* ptr = nullptr;
    std::shared_ptr<void> owner;  // set for shared objects
    DWORD generation = 0;
    Kind kind = Kind::Pointer;
};

struct PtrKey {
    const void* p;
    Kind kind;
    bool operator==(const PtrKey&) const = default;
};
struct PtrKeyHash {
    size_t operator()(const PtrKey& k) const
    {
        return std::hash<const void*>()(k.p) ^ (static_cast<size_t>(k.kind) * 0x9E3779B97F4A7C15ull);
    }
};

struct Table {
    std::shared_mutex lock;
    std::vector<Slot> slots{1};  // slot 0 unused
    std::deque<DWORD> freeSlots;
    std::unordered_map<PtrKey, DWORD, PtrKeyHash> byPtr;  // borrowed objects only
};
Table& table()
{
    static Table* t = new Table;  // never destroyed: ids may be looked up during static teardown
    return *t;
}

DWORD MakeId(DWORD slot, DWORD generation) { return (generation << kSlotBits) | slot; }

// The slot of a live id of the kind, or 0.
DWORD LiveSlot(Table& t, DWORD id, Kind kind)
{
    const DWORD slot = id & kSlotMask;
    if (slot == 0 || slot >= t.slots.size()) return 0;
    const Slot& s = t.slots[slot];
    if (!s.ptr || s.kind != kind || s.generation != (id >> kSlotBits)) return 0;
    return slot;
}

// Under the writer lock. 0 when the table is full.
DWORD TakeSlot(Table& t)
{
    for (;;) {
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
        // All ones reads as INVALID_HANDLE_VALUE truncated to 32 bits: never issued.
        if (MakeId(slot, t.slots[slot].generation) != 0xFFFFFFFFu) return slot;
        t.slots[slot].generation = 0;
        t.freeSlots.push_back(slot);
    }
}

// Under the writer lock; returns the shared reference so it is let go outside the lock.
std::shared_ptr<void> FreeSlot(Table& t, DWORD slot)
{
    Slot& s = t.slots[slot];
    std::shared_ptr<void> owner = std::move(s.owner);
    s.ptr = nullptr;
    s.owner.reset();
    s.generation = (s.generation + 1) & kGenerationMask;
    t.freeSlots.push_back(slot);
    return owner;
}
}  // namespace

namespace HandleTable {
DWORD Register(const void* p, Kind kind)
{
    if (!p) return 0;
    Table& t = table();
    std::unique_lock<std::shared_mutex> g(t.lock);
    auto it = t.byPtr.find({p, kind});
    if (it != t.byPtr.end()) return it->second;
    const DWORD slot = TakeSlot(t);
    if (!slot) return 0;
    Slot& s = t.slots[slot];
    s.ptr = const_cast<void*>(p);
    s.kind = kind;
    const DWORD id = MakeId(slot, s.generation);
    t.byPtr[{p, kind}] = id;
    return id;
}

void* Lookup(DWORD id, Kind kind)
{
    if (!id) return nullptr;
    Table& t = table();
    std::shared_lock<std::shared_mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id, kind);
    return slot && !t.slots[slot].owner ? t.slots[slot].ptr : nullptr;
}

void Release(DWORD id, Kind kind)
{
    Table& t = table();
    std::unique_lock<std::shared_mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id, kind);
    if (!slot || t.slots[slot].owner) return;
    t.byPtr.erase({t.slots[slot].ptr, kind});
    FreeSlot(t, slot);
}

bool ReleasePointer(const void* p, Kind kind)
{
    Table& t = table();
    std::unique_lock<std::shared_mutex> g(t.lock);
    auto it = t.byPtr.find({p, kind});
    if (it == t.byPtr.end()) return false;
    const DWORD slot = LiveSlot(t, it->second, kind);
    t.byPtr.erase(it);
    if (slot) FreeSlot(t, slot);
    return true;
}

DWORD Insert(Kind kind, std::shared_ptr<void> object)
{
    if (!object) return 0;
    Table& t = table();
    std::unique_lock<std::shared_mutex> g(t.lock);
    const DWORD slot = TakeSlot(t);
    if (!slot) return 0;
    Slot& s = t.slots[slot];
    s.ptr = object.get();
    s.owner = std::move(object);
    s.kind = kind;
    return MakeId(slot, s.generation);
}

std::shared_ptr<void> Get(DWORD id, Kind kind)
{
    if (!id) return nullptr;
    Table& t = table();
    std::shared_lock<std::shared_mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id, kind);
    return slot ? t.slots[slot].owner : nullptr;
}

std::shared_ptr<void> Remove(DWORD id, Kind kind)
{
    if (!id) return nullptr;
    Table& t = table();
    std::unique_lock<std::shared_mutex> g(t.lock);
    const DWORD slot = LiveSlot(t, id, kind);
    if (!slot || !t.slots[slot].owner) return nullptr;
    return FreeSlot(t, slot);
}
}  // namespace HandleTable
