#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Convert.h"
#include "SortableStringArray.h"

TEST(SortableStringArray, SortsWithTheComparatorAndKeepsEveryText)
{
    // Short texts live inside the string object and long ones outside: a byte-wise sort would
    // leave either kind pointing at the wrong place.
    const std::vector<std::u16string> texts = {
        u"QanvisNG HD_2.1.0.4_de-de_x86.msi",
        u"QanvisNG HD_2.0.9.1 Build_de-de_x86.msi",
        u"b",
        u"QanvisNG HD_2.1.0.4_de-de_x86.msi",
        u"QanvisNG HD_2.1.0.10 final_de-de_x86.msi",
        u"a",
        std::u16string(300, u'z'),
        u"\u00e4",  // above ASCII: ordinal order puts it last
    };
    CSortableStringArray array;
    for (const auto& t : texts) array.Add(CString(t.c_str()));
    array.Sort();
    std::vector<std::u16string> sorted(texts);
    std::stable_sort(sorted.begin(), sorted.end());
    ASSERT_EQ(array.GetSize(), static_cast<INT_PTR>(sorted.size()));
    for (INT_PTR i = 0; i < array.GetSize(); ++i) EXPECT_EQ(array[i].str(), sorted[static_cast<size_t>(i)]) << i;

    // Callbacks written over element pointers sort the same way.
    array.Sort([](const CString* a, const CString* b) { return -CSortableStringArray::CompareOrdinal(*a, *b); });
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        EXPECT_EQ(array[i].str(), sorted[sorted.size() - 1 - static_cast<size_t>(i)]) << i;
}
