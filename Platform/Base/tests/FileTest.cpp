/*
 * Exercises disk files, memory files and path conversion, including the cause carried by each
 * expected exception. The disk tests share a fixture that gives every test a fresh temporary
 * folder and deletes it afterwards. Results are often checked past the class under test, with
 * stat, access or the raw buffer. Where a throw is expected, the cause starts at -1, so a call
 * that fails to throw also fails the comparison.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Afx.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "cfileXXXXXX";
        // mkdtemp replaces the six X characters in place, so the buffer must be writable. A fatal
        // failure here keeps the test body from running.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    // An empty name yields the folder path with a trailing slash, which the failure table uses to
    // open the folder itself.
    CString Path(const char* name) const { return CString(TextConv::FromUtf8(m_dir + "/" + name)); }

    std::string m_dir;
};

// Returns -1 on success. The caller owns the exception object, so it can still read the system
// error and file name afterwards.
int OpenCause(const CString& path, UINT flags, CFileException& e)
{
    CFile f;
    return f.Open(path, flags, &e) ? -1 : e.m_cause;
}

}  // namespace

TEST_F(FileTest, RoundTripWithUtf8Name)
{
    CString path = Path("Aufnahme_ä.ts");
    {
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::shareDenyWrite));
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetPosition(), 11u);
        EXPECT_EQ(ToUtf8(f.GetFileName()), "Aufnahme_ä.ts");
        EXPECT_TRUE(f.GetFilePath() == path);
        f.Close();
        EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    }
    // Asks the system directly, to show that the name on disk is the UTF-8 spelling.
    struct stat st;
    ASSERT_EQ(::stat((m_dir + "/Aufnahme_ä.ts").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 11);

    CFile f(path, CFile::modeReadWrite);
    EXPECT_EQ(f.GetLength(), 11u);
    char buf[32] = {};
    EXPECT_EQ(f.Seek(6, CFile::begin), 6u);
    // Five bytes remain after offset 6 although 32 are asked for; the zeroed buffer supplies the
    // terminator for the string comparison.
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.SetLength(5);
    EXPECT_EQ(f.SeekToEnd(), 5u);
    int cause = -1;
    try {
        // The position is 5 after SeekToEnd, so this would land at -5.
        f.Seek(-10, CFile::current);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::badSeek);
    f.Close();

    // modeNoTruncate keeps the content, modeCreate alone empties it.
    CFile keep(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(keep.GetLength(), 5u);
    keep.Close();
    CFile fresh(path, CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(fresh.GetLength(), 0u);
}

TEST_F(FileTest, OpenFailuresCarryCauseAndOsError)
{
    std::ofstream(m_dir + "/plain") << "x";
    struct Row {
        const char* name;
        UINT flags;
        int cause;
        LONG osError;
    };
    // The third row uses the regular file created above as if it were a folder. A read-only open()
    // of a folder succeeds on Linux, so the second row catches a folder being accepted as a file.
    const Row rows[] = {
        {"missing", CFile::modeRead, CFileException::fileNotFound, ENOENT},
        {"", CFile::modeRead, CFileException::accessDenied, EISDIR},  // the folder itself
        {"plain/below", CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ENOTDIR},
    };
    for (const Row& r : rows) {
        // A fresh object per row, so no value from the previous row can satisfy the checks.
        CFileException e;
        EXPECT_EQ(OpenCause(Path(r.name), r.flags, e), r.cause) << r.name;
        EXPECT_EQ(e.m_lOsError, r.osError) << r.name;
        EXPECT_TRUE(e.m_strFileName == Path(r.name));
    }

    int cause = -1;
    try {
        CFile f(Path("missing"), CFile::modeRead);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::fileNotFound);

    CFile closed;
    cause = -1;
    try {
        char c;
        closed.Read(&c, 1);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::invalidFile);
}

TEST_F(FileTest, FullDiskThrows)
{
    CFile f;
    // This Linux device can be opened, but each write to it fails with ENOSPC.
    ASSERT_TRUE(f.Open(u"/dev/full", CFile::modeWrite));
    int cause = -1;
    try {
        f.Write("abc", 3);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::diskFull);
}

TEST_F(FileTest, RemoveAndRename)
{
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is renamed.
    std::ofstream(m_dir + "/a") << "x";
    CFile::Rename(Path("a"), Path("b"));
    EXPECT_NE(::access((m_dir + "/b").c_str(), F_OK), -1);
    CFile::Remove(Path("b"));
    EXPECT_EQ(::access((m_dir + "/b").c_str(), F_OK), -1);
    int cause = -1;
    try {
        CFile::Remove(Path("b"));
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::fileNotFound);
}

TEST_F(FileTest, ArchiveOverFile)
{
    CString path = Path("settings.bin");
    {
        CFile f(path, CFile::modeCreate | CFile::modeWrite);
        // Declared after the file, so it is destroyed first and can still flush into an open file.
        CArchive ar(&f, CArchive::store);
        ar << CString(u"Video") << static_cast<LONG>(-1);
    }  // the archive's destructor flushes
    CFile f(path, CFile::modeRead);
    // Three marker bytes and one length byte, five UTF-16 units, then a four-byte LONG.
    EXPECT_EQ(f.GetLength(), 4u + 10u + 4u);
    CArchive ar(&f, CArchive::load);
    EXPECT_TRUE(ar.m_strFileName == path);
    CString s;
    LONG l;
    ar >> s >> l;
    EXPECT_EQ(ToUtf8(s), "Video");
    EXPECT_EQ(l, -1);
}

TEST(MemFile, GrowReadSeek)
{
    CMemFile m(4);
    m.Write("hello", 5);
    // Seeking past the end is allowed; the write at 10 makes the length 11 and leaves a gap from 5
    // to 9.
    EXPECT_EQ(m.Seek(10, CFile::begin), 10u);
    m.Write("x", 1);
    EXPECT_EQ(m.GetLength(), 11u);
    char buf[16] = {1, 1, 1, 1};
    m.Seek(4, CFile::begin);
    EXPECT_EQ(m.Read(buf, 4), 4u);
    EXPECT_EQ(buf[0], 'o');
    EXPECT_EQ(buf[1], 0);  // the gap reads as zeros
    m.Seek(8, CFile::begin);
    EXPECT_EQ(m.Read(buf, sizeof buf), 3u);  // fewer at the end
    EXPECT_EQ(m.Read(buf, sizeof buf), 0u);
    // Beyond the length of 11, a read returns zero instead of throwing.
    m.Seek(20, CFile::begin);
    EXPECT_EQ(m.Read(buf, sizeof buf), 0u);
    m.SetLength(3);
    EXPECT_EQ(m.GetPosition(), 3u);  // the position follows a cut
    EXPECT_EQ(m.GetLength(), 3u);
    int cause = -1;
    try {
        m.Seek(-1, CFile::begin);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::badSeek);

    // Detach hands the buffer to the caller, who must free it, and leaves the file empty.
    BYTE* p = m.Detach();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 3), "hel");
    std::free(p);
    EXPECT_EQ(m.GetLength(), 0u);
}

TEST(MemFile, AttachedFixedBuffer)
{
    BYTE data[4] = {'a', 'b', 'c', 'd'};
    CMemFile m;
    // Without a growth size the attached buffer stays fixed, and writes go straight into it.
    m.Attach(data, sizeof data);
    EXPECT_EQ(m.GetLength(), 4u);
    char buf[4];
    EXPECT_EQ(m.Read(buf, 4), 4u);
    m.SeekToBegin();
    m.Write("AB", 2);
    EXPECT_EQ(data[1], 'B');
    bool refused = false;
    try {
        // The position is 2, so three more bytes would need 5 of the 4 available.
        m.Write("xyz", 3);
    } catch (CMemoryException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    // The same pointer comes back; it is a local array, so the file must not free it.
    EXPECT_EQ(m.Detach(), data);
}

TEST(FilePaths, BackslashesAreSeparators)
{
    EXPECT_EQ(AfxNativePath(u"C\\Rec\\Film ä.ts"), "C/Rec/Film ä.ts");
    EXPECT_EQ(AfxNativePath(nullptr), "");
}
