#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestRegistry.h"
#include "TestStoreLock.h"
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

// A thread keeps the application's key path between reads: a new profile name or registry key
// must be followed by the very next read.
TEST_F(ProfileTest, ANewProfileNameIsReadAtOnce)
{
    ASSERT_TRUE(AfxWriteProfileInt(u"S", u"Level", 3));
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 3u);
    AppProfile::SetProfileName(u"Other");
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 7u);
    ASSERT_TRUE(AfxWriteProfileInt(u"S", u"Level", 4));
    const CString key = AppProfile::GetRegistryKey();
    AppProfile::SetRegistryKey(u"QanvisNG HD\\Elsewhere");
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 7u);
    AppProfile::SetRegistryKey(key);
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 4u);
    AppProfile::SetProfileName(u"QanvisNG");
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 3u);
}

// Settings read while another process had the store locked came back as defaults; saving them
// must not replace what is stored, until a read of the value succeeds.
TEST_F(ProfileTest, AFailedReadIsNotFollowedByAWriteOverTheValue)
{
    ASSERT_TRUE(AfxWriteProfileInt(u"S", u"Level", 3));
    ASSERT_TRUE(AfxWriteProfileString(u"S", u"Name", u"mine"));
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Missing", 5), 5u);
    EXPECT_EQ(AppProfile::GetLastError(), ERROR_FILE_NOT_FOUND);
    RegistryStoreReset();
    {
        TestStoreLock lock(m_registry.path().string(), TestStoreLock::Exclusive);
        ASSERT_TRUE(lock.Holding());
        EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 7u);
        EXPECT_EQ(AppProfile::GetLastError(), ERROR_TIMEOUT);
        EXPECT_EQ(AfxGetProfileString(u"S", u"Name", u"default"), u"default");
        EXPECT_EQ(AppProfile::GetLastError(), ERROR_TIMEOUT);
        EXPECT_EQ(lock.Release(), 0);
    }
    RegistryStoreReset();  // no pause before the next try

    EXPECT_FALSE(AfxWriteProfileInt(u"S", u"Level", 7));
    EXPECT_EQ(AppProfile::GetLastError(), ERROR_TIMEOUT);
    EXPECT_FALSE(AfxWriteProfileString(u"s", u"NAME", u"default"));
    EXPECT_FALSE(AfxWriteProfileString(u"S", u"Name", nullptr));
    EXPECT_FALSE(AfxWriteProfileString(u"S", nullptr, nullptr));
    EXPECT_TRUE(AfxWriteProfileInt(u"S", u"Other", 1));  // values that were not lost are written

    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 3u);
    EXPECT_EQ(AppProfile::GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(AfxGetProfileString(u"S", u"Name"), u"mine");
    EXPECT_TRUE(AfxWriteProfileInt(u"S", u"Level", 4));
    EXPECT_TRUE(AfxWriteProfileString(u"S", u"Name", u"new"));
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 4u);
}
