/*
 * Checks a file class that keeps an archive's bytes as one binary value in the registry store.
 * Data goes from the archive's buffer into the file object and is committed when that file closes,
 * so a writer that dies earlier leaves the old value in place. The tests also cover how Open
 * reports its failures, how a failed read blocks later writes to the same value, and what a failed
 * commit puts into the log.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "TestRegistry.h"
#include "TestStoreLock.h"
#include "Trace.h"
#include "Profile.h"
#include "RegFile.h"

namespace {
class RegFileTest : public ::testing::Test {
protected:
    static BOOL Save(LPCTSTR path, const CString& text, int number)
    {
        // The file is declared before the archive, so on return the archive is destroyed first and
        // flushes into a file that is still there to commit. Swapping the two would break this.
        // Mode 1 opens for writing and 0 for reading.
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
    // 30 bytes: a string head of 4 bytes whose last one holds the length 11, then 11 UTF-16 units
    // of 2 bytes, then the 4-byte number.
    ASSERT_EQ(size, 4u + 11 * 2 + 4);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[3], 11);
    // The profile call allocates the buffer, and the caller has to free it with delete[].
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
    // Both resets are needed. The archive has already buffered bytes beyond the first string, so
    // rewinding the file alone would let it read on at the number.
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
        // The child starts afresh with the store, because the state it inherited through fork
        // belongs to the parent.
        RegistryStoreReset();
        // Allocated on the heap and never deleted, so no destructor can commit the new plan.
        CRegFile* file = new CRegFile;
        CArchiveExt* ar = new CArchiveExt(file, CArchive::store, 4096, nullptr);
        file->Open(u"SETTINGS\\RecordingInfo", 1, nullptr);
        for (int i = 0; i < 10000; ++i) *ar << CString(u"new plan entry") << i;
        // Hands the buffered bytes over to the file object, so it is the missing close, not a
        // missing flush, that keeps them out of the store.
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

namespace {
// Returns the cause of a failed Open, or none if it worked. osError is written on failure only.
int OpenCause(LPCTSTR path, int mode, LONG* osError = nullptr)
{
    CRegFile file;
    CFileException e;
    BOOL ok = file.Open(path, mode, &e);
    if (ok) {
        // A probe in write mode would otherwise store an empty value when the file closes.
        file.Abort();
        return CFileException::none;
    }
    if (osError) *osError = e.m_lOsError;
    return e.m_cause;
}
}  // namespace

// Open tells "nothing stored" apart from a store that could not be read, and a value that could
// not be read is not written over until a read of it succeeds.
TEST_F(RegFileTest, OpenTellsTheCauseAndAFailedReadBlocksTheWrite)
{
    EXPECT_EQ(OpenCause(u"SETTINGS\\Nothing", 0), CFileException::fileNotFound);
    ASSERT_TRUE(AfxWriteProfileInt(u"SETTINGS", u"Number", 5));
    EXPECT_EQ(OpenCause(u"SETTINGS\\Number", 0), CFileException::invalidFile);  // not an archive value
    EXPECT_EQ(OpenCause(u"SETTINGS\\Number", 1), CFileException::invalidFile);

    ASSERT_TRUE(Save(u"SETTINGS\\Plan", u"the user's plan", 9));
    RegistryStoreReset();
    {
        TestStoreLock lock(m_registry.path().string(), TestStoreLock::Exclusive);
        ASSERT_TRUE(lock.Holding());
        LONG osError = 0;
        EXPECT_EQ(OpenCause(u"SETTINGS\\Plan", 0, &osError), CFileException::sharingViolation);
        EXPECT_EQ(osError, ERROR_TIMEOUT);
        EXPECT_EQ(lock.Release(), 0);
    }
    RegistryStoreReset();
    // The lock is gone, yet the write is still refused: the earlier read failed, so the caller may
    // hold defaults that would replace the user's plan. The block covers this one value, so
    // OtherPlan can be saved, and the successful Load below lifts it.
    EXPECT_EQ(OpenCause(u"SETTINGS\\Plan", 1), CFileException::sharingViolation);
    EXPECT_FALSE(Save(u"SETTINGS\\Plan", u"empty", 0));
    EXPECT_TRUE(Save(u"SETTINGS\\OtherPlan", u"other", 1));

    CString text;
    int number = 0;
    ASSERT_TRUE(Load(u"SETTINGS\\Plan", text, number));
    EXPECT_EQ(text, u"the user's plan");
    EXPECT_EQ(number, 9);
    EXPECT_TRUE(Save(u"SETTINGS\\Plan", u"changed", 10));
}

// The store's errors and a commit that failed when the file closed reach the log.
TEST_F(RegFileTest, FailedCommitOnCloseIsTracedAndStoreErrorsAreLogged)
{
    TempDir state;
    ScopedEnv env("XDG_STATE_HOME", state.path().c_str());
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE, u"RegFile Test.log"));
    const std::string log = KernwerkGetLogFilePath();
    ASSERT_TRUE(AfxWriteProfileInt(u"SETTINGS", u"Before", 1));  // the store exists
    {
        CRegFile file;
        ASSERT_TRUE(file.Open(u"SETTINGS\\Locked", 1, nullptr));
        file.Write("abc", 3);
        // Declared after the file, so it is released before the file is destroyed; Close is
        // therefore called explicitly while the lock is held.
        TestStoreLock lock(m_registry.path().string(), TestStoreLock::Write);
        ASSERT_TRUE(lock.Holding());
        file.Close();  // the write lock stays taken: the commit fails
    }
    // The log is closed before it is read, so that the text is complete.
    KernwerkCloseTrace();
    KernwerkSetTraceLevel(0);
    const std::string text = ReadFile(log);
    // 1460 is the number of ERROR_TIMEOUT.
    EXPECT_NE(text.find("CRegFile::Close: SETTINGS\\Locked was not saved (error 1460)"), std::string::npos) << text;
    EXPECT_NE(text.find("Registry: setting a value failed: database is locked"), std::string::npos) << text;
    LPBYTE data = nullptr;
    UINT size = 0;
    // The failed commit must leave no value at all, not an empty or partial one.
    EXPECT_FALSE(AfxGetProfileBinary(u"SETTINGS", u"Locked", &data, &size));
    EXPECT_EQ(AppProfile::GetLastError(), ERROR_FILE_NOT_FOUND);
}
