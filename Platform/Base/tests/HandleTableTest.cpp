#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "HandleTable.h"

TEST(HandleTable, RegisterLookupRelease)
{
    int a = 1, b = 2;
    EXPECT_EQ(HandleTable::Register(nullptr), 0u);
    DWORD ia = HandleTable::Register(&a);
    DWORD ib = HandleTable::Register(&b);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(HandleTable::Register(&a), ia);
    EXPECT_EQ(HandleTable::LookupAs<int>(ia), &a);
    HandleTable::Release(ia);
    EXPECT_EQ(HandleTable::Lookup(ia), nullptr);
    EXPECT_EQ(HandleTable::Lookup(ib), &b);
    HandleTable::ReleasePointer(&b);
    EXPECT_EQ(HandleTable::Lookup(ib), nullptr);
    EXPECT_EQ(HandleTable::Lookup(0), nullptr);
}

TEST(HandleTable, StaleIdsStayDeadWhileSlotsAreReused)
{
    // Far more objects than the reuse delay, each released at once: every old id must keep
    // finding nothing, also after its slot serves a newer object, and no id may repeat.
    std::vector<int> objects(10000);
    std::vector<DWORD> ids;
    for (int& o : objects) {
        const DWORD id = HandleTable::Register(&o);
        ASSERT_NE(id, 0u);
        ids.push_back(id);
        HandleTable::Release(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    int live = 7;
    const DWORD liveId = HandleTable::Register(&live);
    for (DWORD id : ids) {
        EXPECT_NE(id, liveId);
        EXPECT_EQ(HandleTable::Lookup(id), nullptr);
    }
    EXPECT_EQ(HandleTable::Lookup(liveId), &live);
    HandleTable::ReleasePointer(&live);
    EXPECT_EQ(HandleTable::Lookup(liveId), nullptr);
}
