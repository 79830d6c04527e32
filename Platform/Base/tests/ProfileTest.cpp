#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestRegistry.h"
#include "Profile.h"

namespace {
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { AppProfile::SetProfileName(u"QanvisNG"); }
    TestRegistry m_registry;
};
}  // namespace

TEST_F(ProfileTest, ValuesLiveBelowTheApplicationKey)
{
    EXPECT_EQ(AppProfile::GetAppKeyPath(), u"Software\\QanvisNG HD\\Test\\QanvisNG");
    EXPECT_EQ(AfxGetProfileInt(u"Trace", u"Level", 7), 7u);
    EXPECT_TRUE(AfxWriteProfileInt(u"Trace", u"Level", 3));
    EXPECT_EQ(AfxGetProfileInt(u"Trace", u"Level", 7), 3u);

    EXPECT_EQ(AfxGetProfileString(u"S", u"Name", u"none"), u"none");
    EXPECT_TRUE(AfxWriteProfileString(u"S", u"Name", u"Grüße"));
    EXPECT_EQ(AfxGetProfileString(u"S", u"Name"), u"Grüße");
    EXPECT_TRUE(AfxWriteProfileString(u"S", u"Name", nullptr));
    EXPECT_EQ(AfxGetProfileString(u"S", u"Name", u"gone"), u"gone");

    BYTE bytes[] = {1, 2, 0, 255};
    EXPECT_TRUE(AfxWriteProfileBinary(u"B", u"Blob", bytes, 4));
    LPBYTE data = nullptr;
    UINT n = 0;
    ASSERT_TRUE(AfxGetProfileBinary(u"B", u"Blob", &data, &n));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(data[3], 255);
    delete[] data;
    // a value of another type is not taken for an int
    EXPECT_EQ(AfxGetProfileInt(u"B", u"Blob", 9), 9u);

    EXPECT_TRUE(AfxWriteProfileString(u"S", nullptr, nullptr));
    HKEY k = AppProfile::OpenAppKey(u"S", false);
    EXPECT_EQ(k, nullptr);
}
