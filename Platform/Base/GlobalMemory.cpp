#include "GlobalMemory.h"

#include <cstdlib>

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    // malloc(0) may return NULL; a zero-sized block is still a valid block.
    SIZE_T n = dwBytes ? dwBytes : 1;
    return (uFlags & GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    std::free(hMem);
    return nullptr;
}
