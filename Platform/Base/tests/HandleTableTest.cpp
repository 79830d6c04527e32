#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "HandleReuse.h"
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

TEST(HandleTable, AnIdOfOneKindNeverReachesAnotherKind)
{
    int a = 1;
    const DWORD asPointer = HandleTable::Register(&a);
    const DWORD asWindow = HandleTable::Register(&a, HandleTable::Kind::Window);
    EXPECT_NE(asPointer, asWindow);
    EXPECT_EQ(HandleTable::Lookup(asWindow, HandleTable::Kind::Window), &a);
    EXPECT_EQ(HandleTable::Lookup(asWindow), nullptr);
    EXPECT_EQ(HandleTable::Lookup(asWindow, HandleTable::Kind::Gdi), nullptr);
    EXPECT_EQ(HandleTable::Lookup(asPointer, HandleTable::Kind::Window), nullptr);
    HandleTable::Release(asWindow);  // the wrong kind: ignored
    EXPECT_EQ(HandleTable::Lookup(asWindow, HandleTable::Kind::Window), &a);
    EXPECT_TRUE(HandleTable::ReleasePointer(&a, HandleTable::Kind::Window));
    EXPECT_FALSE(HandleTable::ReleasePointer(&a, HandleTable::Kind::Window));
    EXPECT_EQ(HandleTable::Lookup(asPointer), &a);
    HandleTable::Release(asPointer);

    // A shared object is not handed out as a borrowed pointer, nor under another kind.
    const DWORD sig = HandleTable::Insert(HandleTable::Kind::Signal, std::make_shared<int>(5));
    EXPECT_EQ(HandleTable::Lookup(sig, HandleTable::Kind::Signal), nullptr);
    EXPECT_EQ(HandleTable::Get(sig, HandleTable::Kind::Http), nullptr);
    EXPECT_EQ(HandleTable::Remove(sig, HandleTable::Kind::Http), nullptr);
    ASSERT_NE(HandleTable::GetAs<int>(sig, HandleTable::Kind::Signal), nullptr);
    EXPECT_EQ(*HandleTable::GetAs<int>(sig, HandleTable::Kind::Signal), 5);
    EXPECT_NE(HandleTable::Remove(sig, HandleTable::Kind::Signal), nullptr);
}

TEST(HandleTable, ASharedObjectOutlivesItsIdWhileAUserHoldsIt)
{
    auto obj = std::make_shared<int>(9);
    std::weak_ptr<int> watch = obj;
    const DWORD id = HandleTable::Insert(HandleTable::Kind::Http, std::move(obj));
    std::shared_ptr<int> user = HandleTable::GetAs<int>(id, HandleTable::Kind::Http);
    std::shared_ptr<void> removed = HandleTable::Remove(id, HandleTable::Kind::Http);
    EXPECT_NE(removed, nullptr);
    EXPECT_EQ(HandleTable::Remove(id, HandleTable::Kind::Http), nullptr);  // closed twice
    EXPECT_EQ(HandleTable::Get(id, HandleTable::Kind::Http), nullptr);
    removed.reset();
    EXPECT_FALSE(watch.expired());  // the user still has it
    user.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(HandleTable, AStaleSharedIdIsRefusedWhileItsSlotServesANewObject)
{
    const DWORD old = HandleTable::Insert(HandleTable::Kind::Resource, std::make_shared<int>(1));
    ASSERT_NE(old, 0u);
    HandleTable::Remove(old, HandleTable::Kind::Resource);
    const DWORD live = HandleReuse::LiveInSlotOf(
        old, [] { return HandleTable::Insert(HandleTable::Kind::Resource, std::make_shared<int>(2)); },
        [](DWORD id) { HandleTable::Remove(id, HandleTable::Kind::Resource); });
    ASSERT_NE(live, 0u);
    EXPECT_NE(live, old);
    EXPECT_EQ(HandleTable::Get(old, HandleTable::Kind::Resource), nullptr);
    EXPECT_EQ(HandleTable::Remove(old, HandleTable::Kind::Resource), nullptr);
    ASSERT_NE(HandleTable::GetAs<int>(live, HandleTable::Kind::Resource), nullptr);
    EXPECT_EQ(*HandleTable::GetAs<int>(live, HandleTable::Kind::Resource), 2);
    HandleTable::Remove(live, HandleTable::Kind::Resource);
}
