#include "InstanceContainer.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace {
std::mutex g_lock;
std::set<std::pair<std::u16string, UINT>>& Pairs()
{
    static auto* pairs = new std::set<std::pair<std::u16string, UINT>>;
    return *pairs;
}
std::u16string Key(LPCTSTR module)
{
    CString s(module ? module : u"");
    s.MakeLower();
    return std::u16string(s.GetString());
}
}  // namespace

CInstanceContainer& CInstanceContainer::GetInstance()
{
    static auto* instance = new CInstanceContainer;
    return *instance;
}

BOOL CInstanceContainer::Lookup(LPCTSTR module, UINT id) const
{
    std::lock_guard<std::mutex> g(g_lock);
    return Pairs().count({Key(module), id}) ? TRUE : FALSE;
}

void CInstanceContainer::Add(LPCTSTR module, UINT id)
{
    std::lock_guard<std::mutex> g(g_lock);
    Pairs().insert({Key(module), id});
}

void CInstanceContainer::Remove(LPCTSTR module, UINT id)
{
    std::lock_guard<std::mutex> g(g_lock);
    Pairs().erase({Key(module), id});
}
