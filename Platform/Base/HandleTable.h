// Process-wide table of 32-bit handles: the one allocator behind every kind of handle (signals,
// registry keys, HTTP handles, GDI objects, resources, windows, and the 32-bit pointer fields of
// records with a fixed byte layout). Ids carry a generation count and the kind of object: a
// released id is not handed out again for a long time, and never finds an object of another kind,
// so a stale or foreign handle is refused instead of reaching a newer object.
#pragma once

#include <memory>

#include "WinTypes.h"

namespace HandleTable {

enum class Kind : BYTE {
    Pointer = 1,  // a record field standing for a pointer
    Signal,
    RegistryKey,
    Http,
    Gdi,
    Resource,
    Window,         // a CWnd
    HostInterface,  // an interface pointer a host hands its plug-ins (IRemoteCall*)
    WaitableTimer,
};

// Borrowed objects: the table holds the pointer only; the owner releases the id before the object
// goes. The same pointer always gets the same id (per kind) while it is registered; null is id 0.
AFX_EXT_CLASS DWORD Register(const void* p, Kind kind = Kind::Pointer);
// The pointer behind an id, or nullptr for 0, for ids no longer registered and for another kind.
AFX_EXT_CLASS void* Lookup(DWORD id, Kind kind = Kind::Pointer);
// Forgets an id; later look-ups of it give nullptr. Unknown ids are ignored.
AFX_EXT_CLASS void Release(DWORD id, Kind kind = Kind::Pointer);
// Forgets the id of a pointer; false when it had none.
AFX_EXT_CLASS bool ReleasePointer(const void* p, Kind kind = Kind::Pointer);

// Shared objects: the table keeps a reference until the id is removed, and a look-up hands out one
// of its own, so an object stays alive while a caller uses it even if another thread closes the id.
AFX_EXT_CLASS DWORD Insert(Kind kind, std::shared_ptr<void> object);
AFX_EXT_CLASS std::shared_ptr<void> Get(DWORD id, Kind kind);
// Takes the id out of the table and returns the table's reference (null when the id is not live),
// so the caller decides where the object is let go.
AFX_EXT_CLASS std::shared_ptr<void> Remove(DWORD id, Kind kind);

template <typename T> T* LookupAs(DWORD id, Kind kind = Kind::Pointer) { return static_cast<T*>(Lookup(id, kind)); }
template <typename T> std::shared_ptr<T> GetAs(DWORD id, Kind kind)
{
    return std::static_pointer_cast<T>(Get(id, kind));
}
template <typename T> std::shared_ptr<T> RemoveAs(DWORD id, Kind kind)
{
    return std::static_pointer_cast<T>(Remove(id, kind));
}

// Handles are pointer-typed in the API; inside they are ids.
inline DWORD IdOf(const void* handle) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle)); }
template <typename H> H HandleOf(DWORD id) { return reinterpret_cast<H>(static_cast<uintptr_t>(id)); }
// A pointer-typed handle that does not fit 32 bits is no id of this table.
inline bool IsId(const void* handle) { return reinterpret_cast<uintptr_t>(handle) <= 0xFFFFFFFFu; }

}  // namespace HandleTable
