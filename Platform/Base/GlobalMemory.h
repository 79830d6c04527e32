// Global memory blocks, for interfaces whose results the caller frees with GlobalFree.
#pragma once

#include "WinTypes.h"

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Only fixed blocks exist here: the handle is the block's address. NULL when out of memory.
AFX_EXT_CLASS HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// NULL when the block was freed (a NULL handle included); a handle that is no block is returned
// unchanged and nothing is freed.
AFX_EXT_CLASS HGLOBAL GlobalFree(HGLOBAL hMem);
// The size the block was allocated with; 0 for NULL and for a handle that is no block.
AFX_EXT_CLASS SIZE_T GlobalSize(HGLOBAL hMem);
