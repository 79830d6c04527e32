#include <gtest/gtest.h>

#include "InstanceContainer.h"

TEST(InstanceContainerTest, RemembersPairsProcessWide)
{
    CInstanceContainer& c = CInstanceContainer::GetInstance();
    EXPECT_EQ(&c, &CInstanceContainer::GetInstance());
    EXPECT_FALSE(c.Lookup(u"QanvisNG", 631));
    c.Add(u"QanvisNG", 631);
    EXPECT_TRUE(c.Lookup(u"qanvisng", 631));  // module names ignore case
    EXPECT_FALSE(c.Lookup(u"QanvisNG", 630));
    EXPECT_FALSE(c.Lookup(u"Tunaset", 631));
    c.Remove(u"QanvisNG", 631);
    EXPECT_FALSE(c.Lookup(u"QanvisNG", 631));
}
