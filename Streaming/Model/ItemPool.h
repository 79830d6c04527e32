// Blocks of one size for the objects a receiver's reply makes by the thousand (channels, guide
// events), taken from slabs of many blocks instead of one heap allocation each: a list of 2,000
// channels or a guide of 60,000 events is made and freed at a fraction of the heap's cost and
// without its per-block overhead.
//
// Each thread keeps a few free blocks of its own, so taking and giving back a block takes no lock
// most of the time; a block may be given back on any thread. A slab whose blocks are all free
// again goes back to the heap, except for up to kSpareBytes of empty slabs the pool keeps for the
// next list: a list freed and read again then takes the same memory instead of slabs the heap
// finds anew (their aligned blocks scatter the heap, and a read then maps fresh pages, which
// costs more than the reading itself). Under AddressSanitizer every block is a heap allocation of
// its own, so that misuse is still found.
#pragma once

#include <cstddef>
#include <mutex>
#include <type_traits>

#include "WinTypes.h"

class AFX_EXT_CLASS CItemPool {
public:
    static constexpr std::size_t kSlabBytes = 16384;
    // The empty slabs a pool keeps at most (a list of a few thousand items).
    static constexpr std::size_t kSpareBytes = 1 << 20;

    // The bytes of the empty slabs all pools keep (the heap counts them in use; a list holds none).
    static std::size_t SpareBytes() noexcept;

    // Blocks of `size` bytes (rounded up to 16), aligned to 16.
    constexpr explicit CItemPool(std::size_t size) noexcept : m_object(size), m_size((size + 15) & ~std::size_t(15)) {}
    CItemPool(const CItemPool&) = delete;
    CItemPool& operator=(const CItemPool&) = delete;

    // A block when `size` is the pool's object size (a derived class of another size is an
    // ordinary heap allocation); throws std::bad_alloc as operator new does.
    void* Allocate(std::size_t size);
    // Gives back what Allocate gave for the same size; null is ignored.
    void Free(void* p, std::size_t size) noexcept;

    struct Slab;

private:
    struct Local;
    friend struct LocalCaches;

    bool Pooled(std::size_t size) const noexcept;
    Local* ThisThread() noexcept;
    // Under the lock: up to `n` blocks onto `head`; how many were taken.
    unsigned TakeLocked(unsigned n, void*& head);
    // Under the lock: the blocks of the list back to their slabs.
    void GiveLocked(void* head) noexcept;
    void Drain(Local& local, unsigned keep) noexcept;

    // The size of the objects, and of the blocks.
    const std::size_t m_object;
    const std::size_t m_size;
    std::mutex m_lock;
    // The slabs that have a free block (a doubly linked list).
    Slab* m_pPartial = nullptr;
    // Empty slabs kept (linked by `next`), and how many.
    Slab* m_pSpare = nullptr;
    unsigned m_spare = 0;
};

// The pool lives as long as the process: objects may still be freed while static objects are
// destroyed. Its state needs no destruction to stay usable.
static_assert(std::is_trivially_destructible_v<std::mutex>, "the pools must outlive every static object");
