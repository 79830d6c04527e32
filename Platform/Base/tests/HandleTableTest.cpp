#include <gtest/gtest.h>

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
