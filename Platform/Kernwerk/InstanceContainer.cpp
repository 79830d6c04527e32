/*
 * Keeps a mutex-guarded set of module name and id pairs, and hands out one shared instance of it.
 * Each public method of the set locks for its whole body, so a single Add both tests and inserts
 * without a gap.
 */
#include "InstanceContainer.h"

// Module names compare as this system names files: with case.
CInstanceContainer::Key CInstanceContainer::MakeKey(LPCTSTR lpszModule, UINT nID)
{
    // A null name can't be passed to the string constructor; it becomes an empty name and shares
    // its key.
    return {lpszModule ? std::u16string(lpszModule) : std::u16string(), nID};
}

BOOL CInstanceContainer::Contains(LPCTSTR lpszModule, UINT nID) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.count(MakeKey(lpszModule, nID)) ? TRUE : FALSE;
}

BOOL CInstanceContainer::Add(LPCTSTR lpszModule, UINT nID)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.insert(MakeKey(lpszModule, nID)).second ? TRUE : FALSE;
}

BOOL CInstanceContainer::Remove(LPCTSTR lpszModule, UINT nID)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.erase(MakeKey(lpszModule, nID)) ? TRUE : FALSE;
}

void CInstanceContainer::RemoveAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

CInstanceContainer* CPoolThreadArray::GetInstanceContainer()
{
    static CInstanceContainer container;
    return &container;
}
