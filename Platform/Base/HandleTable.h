// Process-wide table of 32-bit handles. Records with a fixed byte layout had 32-bit pointer and
// handle fields on the original platform; here such a field holds an id from this table, and the
// reader turns it back into the pointer. Ids carry a generation count: a released id is not
// handed out again for a long time, so a stale id finds nothing.
#pragma once

#include "WinTypes.h"

namespace HandleTable {
// Registers a pointer and returns its id; the same pointer always gets the same id while it is
// registered. A null pointer is id 0.
AFX_EXT_CLASS DWORD Register(const void* p);
// The pointer behind an id, or nullptr for 0 and for ids that are not (or no longer) registered.
AFX_EXT_CLASS void* Lookup(DWORD id);
// Forgets an id; later look-ups of it give nullptr. Unknown ids are ignored.
AFX_EXT_CLASS void Release(DWORD id);
// Forgets the id of a pointer, if it has one.
AFX_EXT_CLASS void ReleasePointer(const void* p);

template <typename T> T* LookupAs(DWORD id) { return static_cast<T*>(Lookup(id)); }
}  // namespace HandleTable
