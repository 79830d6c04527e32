/*
 * Sorts the array's strings in place: the overloads all lead to the one taking a CompareFunction,
 * which turns a three-way result into the less-than test std::stable_sort needs.
 */
#include "SortableStringArray.h"

#include <algorithm>

int CSortableStringArray::CompareOrdinal(const CString& a, const CString& b)
{
    const int r = a.str().compare(b.str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CSortableStringArray::Sort() { Sort(&CSortableStringArray::CompareOrdinal); }

void CSortableStringArray::Sort(const CompareFunction& compare)
{
    // An empty function object would throw when called, so the order is left as it is.
    if (!compare || GetSize() < 2) return;
    CString* first = GetData();
    std::stable_sort(first, first + GetSize(), [&](const CString& a, const CString& b) { return compare(a, b) < 0; });
}

void CSortableStringArray::Sort(int (*compare)(const CString* a, const CString* b))
{
    if (compare) Sort([compare](const CString& a, const CString& b) { return compare(&a, &b); });
}
