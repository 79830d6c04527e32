#include "GdiObject.h"

#include <mutex>
#include <unordered_set>

namespace {
struct Live {
    std::mutex lock;
    std::unordered_set<const void*> objects;
};
Live& live()
{
    static Live* l = new Live;  // never destroyed: static objects may be freed during teardown
    return *l;
}
}  // namespace

GdiObject::GdiObject()
{
    Live& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.objects.insert(static_cast<const void*>(this));
}

GdiObject::~GdiObject()
{
    Live& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.objects.erase(static_cast<const void*>(this));
}

GdiObject* GdiObject::FromHandle(HGDIOBJ h)
{
    if (!h) return nullptr;
    Live& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    return l.objects.count(h) ? static_cast<GdiObject*>(h) : nullptr;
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
