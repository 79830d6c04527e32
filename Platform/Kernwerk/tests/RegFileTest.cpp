#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "TestRegistry.h"
#include "Profile.h"
#include "RegFile.h"

namespace {
class RegFileTest : public ::testing::Test {
protected:
    static BOOL Save(LPCTSTR path, const CString& text, int number)
    {
        CRegFile file;
        CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
        if (!file.Open(path, 1, nullptr)) return FALSE;
        ar << text << number;
        return TRUE;
    }
    static BOOL Load(LPCTSTR path, CString& text, int& number)
    {
        CRegFile file;
        CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
        if (!file.Open(path, 0, nullptr)) return FALSE;
        ar >> text >> number;
        return TRUE;
    }
    TestRegistry m_registry;
};
}  // namespace

TEST_F(RegFileTest, BytesReachTheRegistryWhenArchiveAndFileAreGone)
{
    CString text;
    int number = 0;
    EXPECT_FALSE(Load(u"SETTINGS\\StreamingServer", text, number));
    ASSERT_TRUE(Save(u"SETTINGS\\StreamingServer", u"Aufnahmen ä", 42));
    ASSERT_TRUE(Load(u"SETTINGS\\StreamingServer", text, number));
    EXPECT_EQ(text, u"Aufnahmen ä");
    EXPECT_EQ(number, 42);

    // the value is one binary value below the application key, bytes as the archive wrote them
    LPBYTE data = nullptr;
    UINT size = 0;
    ASSERT_TRUE(AfxGetProfileBinary(u"SETTINGS", u"StreamingServer", &data, &size));
    ASSERT_EQ(size, 4u + 11 * 2 + 4);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[3], 11);
    delete[] data;
}

TEST_F(RegFileTest, ResetReadsTheSameBytesAgain)
{
    ASSERT_TRUE(Save(u"SETTINGS\\Twice", u"x", 7));
    CRegFile file;
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    ASSERT_TRUE(file.Open(u"SETTINGS\\Twice", 0, nullptr));
    CString a, b;
    int n = 0;
    ar >> a;
    file.Reset();
    ar.Reset();
    ar >> b >> n;
    EXPECT_EQ(a, u"x");
    EXPECT_EQ(b, u"x");
    EXPECT_EQ(n, 7);
}

TEST_F(RegFileTest, WriterKilledBeforeCommitLeavesTheOldValueWhole)
{
    ASSERT_TRUE(Save(u"SETTINGS\\RecordingInfo", u"old plan", 1));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegistryStoreReset();
        CRegFile* file = new CRegFile;
        CArchiveExt* ar = new CArchiveExt(file, CArchive::store, 4096, nullptr);
        file->Open(u"SETTINGS\\RecordingInfo", 1, nullptr);
        for (int i = 0; i < 10000; ++i) *ar << CString(u"new plan entry") << i;
        ar->Flush();
        raise(SIGKILL);  // dies before the archive and the file are closed
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    RegistryStoreReset();
    CString text;
    int number = 0;
    ASSERT_TRUE(Load(u"SETTINGS\\RecordingInfo", text, number));
    EXPECT_EQ(text, u"old plan");
    EXPECT_EQ(number, 1);
}
