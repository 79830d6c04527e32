// Messages the user asked not to see again during this run: a process-wide set of pairs of a
// module's name and a message's string id. Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "CString.h"

class AFX_EXT_CLASS CInstanceContainer {
public:
    CInstanceContainer() = default;
    CInstanceContainer(const CInstanceContainer&) = delete;
    CInstanceContainer& operator=(const CInstanceContainer&) = delete;

    BOOL Contains(LPCTSTR lpszModule, UINT nID) const;
    // TRUE when the pair was not held before.
    BOOL Add(LPCTSTR lpszModule, UINT nID);
    BOOL Remove(LPCTSTR lpszModule, UINT nID);
    void RemoveAll();

private:
    using Key = std::pair<std::u16string, UINT>;
    static Key MakeKey(LPCTSTR lpszModule, UINT nID);
    mutable std::mutex m_lock;
    std::set<Key> m_entries;
};

// The process's thread pool registry; it also keeps the process-wide instance container.
class AFX_EXT_CLASS CPoolThreadArray {
public:
    // The container of this process (never NULL once the process runs).
    static CInstanceContainer* GetInstanceContainer();
};
