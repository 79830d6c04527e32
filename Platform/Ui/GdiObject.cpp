#include "GdiObject.h"

#include "HandleTable.h"

// A GDI handle is an id of the process-wide handle table: a deleted object's handle is refused by
// its generation and never reaches an object created later at the same address.
GdiObject::GdiObject() : m_handle(HandleTable::HandleOf<HGDIOBJ>(HandleTable::Register(this, HandleTable::Kind::Gdi))) {}

GdiObject::~GdiObject() { HandleTable::ReleasePointer(this, HandleTable::Kind::Gdi); }

GdiObject* GdiObject::FromHandle(HGDIOBJ h)
{
    if (!h || !HandleTable::IsId(h)) return nullptr;
    return HandleTable::LookupAs<GdiObject>(HandleTable::IdOf(h), HandleTable::Kind::Gdi);
}

BOOL DeleteObject(HGDIOBJ h)
{
    GdiObject* o = GdiObject::FromHandle(h);
    if (!o || o->m_selectCount > 0) return FALSE;
    delete o;
    return TRUE;
}

int GetObjectW(HGDIOBJ h, int size, LPVOID out)
{
    GdiObject* o = GdiObject::FromHandle(h);
    return o ? o->Describe(size, out) : 0;
}
