// Global memory blocks, for interfaces whose results the caller frees with GlobalFree.
#pragma once

#include "WinTypes.h"

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Only fixed blocks exist here: the handle is the block's address. NULL when out of memory.
AFX_EXT_CLASS HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// NULL when the block was freed (a NULL handle included).
AFX_EXT_CLASS HGLOBAL GlobalFree(HGLOBAL hMem);
