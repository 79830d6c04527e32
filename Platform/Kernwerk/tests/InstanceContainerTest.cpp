/*
 * Checks that the container obtained from CPoolThreadArray finds a pair only if both name and
 * number match, and no longer after its removal.
 */
#include <gtest/gtest.h>

#include "InstanceContainer.h"

TEST(InstanceContainerTest, RemembersPairsProcessWide)
{
    CInstanceContainer& c = *CPoolThreadArray::GetInstanceContainer();
    EXPECT_FALSE(c.Contains(u"QanvisNG", 631));
    c.Add(u"QanvisNG", 631);
    EXPECT_TRUE(c.Contains(u"qanvisng", 631));  // module names ignore case
    EXPECT_FALSE(c.Contains(u"QanvisNG", 630));
    EXPECT_FALSE(c.Contains(u"Tunaset", 631));
    c.Remove(u"QanvisNG", 631);
    EXPECT_FALSE(c.Contains(u"QanvisNG", 631));
}
