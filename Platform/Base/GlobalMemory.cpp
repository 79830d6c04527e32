#include "GlobalMemory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// Every live block and its size, so that a reader can check a block's size and a handle that is
// not a block is recognised.
struct Blocks {
    std::mutex mutex;
    std::unordered_map<const void*, SIZE_T> sizes;
};

// Never destroyed: blocks may be freed by static objects of other libraries at exit.
Blocks& TheBlocks()
{
    static Blocks* blocks = new Blocks;
    return *blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    // malloc(0) may return NULL; a zero-sized block is still a valid block.
    SIZE_T n = dwBytes ? dwBytes : 1;
    void* p = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (!p) return nullptr;
    Blocks& b = TheBlocks();
    try {
        std::lock_guard<std::mutex> lk(b.mutex);
        b.sizes[p] = dwBytes;
    } catch (...) {
        std::free(p);
        return nullptr;
    }
    return p;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    if (!hMem) return nullptr;
    Blocks& b = TheBlocks();
    {
        std::lock_guard<std::mutex> lk(b.mutex);
        if (b.sizes.erase(hMem) == 0) return hMem;  // not a block: left alone
    }
    std::free(hMem);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem)
{
    if (!hMem) return 0;
    Blocks& b = TheBlocks();
    std::lock_guard<std::mutex> lk(b.mutex);
    auto it = b.sizes.find(hMem);
    return it == b.sizes.end() ? 0 : it->second;
}
