/*
 * Inserts and swaps the guide chart's row entries; a negative insert index throws, and equal swap
 * indices return before the range check.
 */
#include "CEPGItemStorage.h"

#include "Exceptions.h"

void CEPGItemStorage::DoInsert(int nIndex, CBCGPGanttItem* pItem)
{
    if (nIndex < 0) AfxThrowInvalidArgException();
    if (nIndex < GetCount()) {
        m_arrItems.insert(m_arrItems.begin() + nIndex, pItem);
        return;
    }
    // With 3 entries, index 5 grows the array to 6 and leaves 3 and 4 null.
    m_arrItems.resize(static_cast<size_t>(nIndex) + 1, nullptr);
    m_arrItems[static_cast<size_t>(nIndex)] = pItem;
}

void CEPGItemStorage::DoSwap(int i, int j)
{
    if (i == j) return;
    if (i < 0 || j < 0 || i >= GetCount() || j >= GetCount()) AfxThrowInvalidArgException();
    std::swap(m_arrItems[static_cast<size_t>(i)], m_arrItems[static_cast<size_t>(j)]);
}
