#include "ItemPool.h"

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QANVIS_ITEMPOOL_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QANVIS_ITEMPOOL_OFF 1
#endif

namespace {
// A slab is aligned to its size, so a block finds its slab's header by its address alone.
constexpr std::size_t kSlabBytes = CItemPool::kSlabBytes;
constexpr unsigned kSpareSlabs = CItemPool::kSpareBytes / kSlabBytes;
// Blocks a thread takes from the shared slabs at once, and the most it keeps when they come back.
constexpr unsigned kBatch = 32;
constexpr unsigned kMaxLocal = 2 * kBatch;
// Pools a thread keeps blocks of; a thread using more goes to the shared slabs for the rest.
constexpr int kSlots = 4;

struct Node {
    Node* next;
};

// The bytes of the empty slabs all pools keep.
std::atomic<std::size_t> g_spareBytes{0};
}  // namespace

std::size_t CItemPool::SpareBytes() noexcept { return g_spareBytes.load(std::memory_order_relaxed); }

struct CItemPool::Slab {
    Slab* prev;
    Slab* next;
    // Blocks given back, then the blocks never handed out (from `fresh` to the slab's end).
    Node* free;
    char* fresh;
    // Blocks handed out, also those a thread keeps free for itself.
    unsigned live;
    bool listed;
};

namespace {
constexpr std::size_t kHeader = (sizeof(CItemPool::Slab) + 15) & ~std::size_t(15);

CItemPool::Slab* SlabOf(void* block)
{
    return reinterpret_cast<CItemPool::Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
}
char* SlabEnd(CItemPool::Slab* slab) { return reinterpret_cast<char*>(slab) + kSlabBytes; }
}  // namespace

struct CItemPool::Local {
    CItemPool* pool;
    Node* head;
    unsigned count;
};

// The blocks each thread keeps. Trivially destructible, so that it stays usable while the thread
// ends (objects freed by other thread-local objects' destructors); ThreadEnd hands its blocks back.
struct LocalCaches {
    CItemPool::Local slots[kSlots];
    bool ending;

    // The thread ends: its blocks go back, and what it frees from now on goes straight back.
    void End() noexcept
    {
        ending = true;
        for (CItemPool::Local& slot : slots)
            if (slot.pool) slot.pool->Drain(slot, 0);
    }
};

namespace {
// Read for every block taken or given back: the initial-exec model spares the lookup a library's
// thread-local storage otherwise takes (the library still loads with dlopen: a few bytes).
__attribute__((tls_model("initial-exec"))) thread_local LocalCaches t_caches;

struct ThreadEnd {
    ~ThreadEnd();
};
thread_local ThreadEnd t_end;
}  // namespace

static_assert(std::is_trivially_destructible_v<CItemPool>, "a pool must stay usable while statics are destroyed");
static_assert(std::is_trivially_destructible_v<LocalCaches>);

bool CItemPool::Pooled(std::size_t size) const noexcept
{
#ifdef QANVIS_ITEMPOOL_OFF
    (void)size;
    return false;
#else
    return size == m_object && m_size + kHeader <= kSlabBytes;
#endif
}

CItemPool::Local* CItemPool::ThisThread() noexcept
{
    LocalCaches& caches = t_caches;
    if (caches.ending) return nullptr;
    for (Local& slot : caches.slots) {
        if (slot.pool == this) return &slot;
        if (!slot.pool) {
            // The thread's blocks go back when it ends.
            (void)&t_end;
            slot.pool = this;
            return &slot;
        }
    }
    return nullptr;
}

void* CItemPool::Allocate(std::size_t size)
{
    if (!Pooled(size)) return ::operator new(size);
    Local* local = ThisThread();
    if (!local) {
        std::lock_guard<std::mutex> lock(m_lock);
        void* block = nullptr;
        TakeLocked(1, block);
        return block;
    }
    if (!local->head) {
        std::lock_guard<std::mutex> lock(m_lock);
        void* head = nullptr;
        local->count = TakeLocked(kBatch, head);
        local->head = static_cast<Node*>(head);
    }
    Node* block = local->head;
    local->head = block->next;
    --local->count;
    return block;
}

void CItemPool::Free(void* p, std::size_t size) noexcept
{
    if (!p) return;
    if (!Pooled(size)) {
        ::operator delete(p);
        return;
    }
    Node* block = static_cast<Node*>(p);
    Local* local = ThisThread();
    if (!local) {
        block->next = nullptr;
        std::lock_guard<std::mutex> lock(m_lock);
        GiveLocked(block);
        return;
    }
    block->next = local->head;
    local->head = block;
    if (++local->count > kMaxLocal) Drain(*local, kBatch);
}

void CItemPool::Drain(Local& local, unsigned keep) noexcept
{
    Node* give = local.head;
    if (keep) {
        Node* last = local.head;
        for (unsigned i = 1; i < keep && last; ++i) last = last->next;
        if (!last) return;
        give = last->next;
        last->next = nullptr;
    } else {
        local.head = nullptr;
    }
    local.count = keep;
    if (!give) return;
    std::lock_guard<std::mutex> lock(m_lock);
    GiveLocked(give);
}

unsigned CItemPool::TakeLocked(unsigned n, void*& head)
{
    // The blocks are handed out in the order they are taken, so a list made in one go fills its
    // slabs upwards, in the order the memory lies.
    Node* first = nullptr;
    Node** link = &first;
    unsigned taken = 0;
    while (taken < n) {
        Slab* slab = m_pPartial;
        if (!slab) {
            if (m_pSpare) {
                slab = m_pSpare;
                m_pSpare = slab->next;
                --m_spare;
                g_spareBytes.fetch_sub(kSlabBytes, std::memory_order_relaxed);
            } else {
                // A new slab only when nothing could be taken: a failure then leaves nothing behind.
                if (taken) break;
                slab = static_cast<Slab*>(::operator new(kSlabBytes, std::align_val_t(kSlabBytes)));
            }
            *slab = Slab{nullptr, nullptr, nullptr, reinterpret_cast<char*>(slab) + kHeader, 0, true};
            m_pPartial = slab;
        }
        Node* block;
        if (slab->free) {
            block = slab->free;
            slab->free = block->next;
        } else {
            block = reinterpret_cast<Node*>(slab->fresh);
            slab->fresh += m_size;
        }
        ++slab->live;
        if (!slab->free && slab->fresh + m_size > SlabEnd(slab)) {
            // Full: off the list until a block comes back.
            m_pPartial = slab->next;
            if (slab->next) slab->next->prev = nullptr;
            slab->listed = false;
        }
        *link = block;
        link = &block->next;
        ++taken;
    }
    *link = static_cast<Node*>(head);
    head = first;
    return taken;
}

void CItemPool::GiveLocked(void* head) noexcept
{
    for (Node* block = static_cast<Node*>(head); block;) {
        Node* next = block->next;
        Slab* slab = SlabOf(block);
        if (--slab->live == 0) {
            if (slab->listed) {
                (slab->prev ? slab->prev->next : m_pPartial) = slab->next;
                if (slab->next) slab->next->prev = slab->prev;
            }
            if (m_spare < kSpareSlabs) {
                slab->next = m_pSpare;
                m_pSpare = slab;
                ++m_spare;
                g_spareBytes.fetch_add(kSlabBytes, std::memory_order_relaxed);
            } else {
                ::operator delete(slab, std::align_val_t(kSlabBytes));
            }
        } else {
            block->next = slab->free;
            slab->free = block;
            if (!slab->listed) {
                slab->prev = nullptr;
                slab->next = m_pPartial;
                if (m_pPartial) m_pPartial->prev = slab;
                m_pPartial = slab;
                slab->listed = true;
            }
        }
        block = next;
    }
}

namespace {
ThreadEnd::~ThreadEnd() { t_caches.End(); }
}  // namespace
