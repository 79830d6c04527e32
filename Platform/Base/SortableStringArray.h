// A string array that sorts itself with a comparison function (default: ordinal UTF-16 order).
// The elements are moved as strings, never as bytes, so sorting keeps every text intact.
#pragma once

#include <functional>

#include "Collections.h"

class AFX_EXT_CLASS CSortableStringArray : public CStringArray {
public:
    // <0, 0 or >0 as a sorts before, with or after b.
    typedef std::function<int(const CString& a, const CString& b)> CompareFunction;

    // Stable: equal elements keep their order. The default compares code unit by code unit.
    void Sort();
    void Sort(const CompareFunction& compare);
    // A comparison of two elements by pointer, as sort callbacks of arrays are written.
    void Sort(int (*compare)(const CString* a, const CString* b));
    static int CompareOrdinal(const CString& a, const CString& b);
};
