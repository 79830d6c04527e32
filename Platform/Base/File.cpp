/*
 * Implements file access over a single POSIX descriptor kept in m_hFile as a handle. Open converts
 * the path and flags, refuses folders and stores the descriptor; reading, writing, seeking and
 * sizing then work on it and raise invalidFile when no file is open. System errors pass through
 * OsErrorToException, so an exception carries both a cause and the errno value. Close reports
 * errors and Abort does not, which is why cleanup paths use Abort.
 */
#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

// The inverse of CFile::Fd(). Descriptor 0 becomes a null handle, so an open file is recognised by
// comparing with hFileNull, never by testing for zero.
HANDLE FdHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

void FillError(CFileException* pError, int err, LPCTSTR name)
{
    if (!pError) return;
    pError->m_cause = CFileException::OsErrorToException(err);
    pError->m_lOsError = err;
    pError->m_strFileName = name;
}

}  // namespace

// A null name gives an empty path. Replacing bytes after the conversion works because UTF-8 never
// uses the backslash byte inside a longer character: "data\cfg.bin" becomes "data/cfg.bin".
std::string AfxNativePath(LPCTSTR name)
{
    std::string p = name ? TextConv::ToUtf8(name) : std::string();
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile()
{
    // Open fills this local object, and its values are copied into a heap object because catchers
    // expect a pointer they can Delete().
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e)) throw new CFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile()
{
    // Abort rather than Close, since Close can throw and a destructor must not.
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

void CFile::ThrowOsError(int err) const { AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName); }

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    // Reopening drops the file held so far without reporting its close errors. The new name is
    // stored before the attempt, so it remains even if opening fails.
    if (m_hFile != hFileNull) Abort();
    m_strFileName = lpszFileName;

    int flags = O_CLOEXEC;
    // modeRead is zero and cannot be tested as a bit, so reading is what remains when neither
    // write flag is set.
    if (nOpenFlags & modeReadWrite) flags |= O_RDWR;
    else if (nOpenFlags & modeWrite) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    // modeCreateNew and modeNoTruncate count only together with modeCreate. modeCreate alone
    // empties an existing file.
    if (nOpenFlags & modeCreate) {
        flags |= O_CREAT;
        if (nOpenFlags & modeCreateNew) flags |= O_EXCL;
        else if (!(nOpenFlags & modeNoTruncate)) flags |= O_TRUNC;
    }

    std::string path = AfxNativePath(lpszFileName);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FillError(pError, errno, lpszFileName);
        return FALSE;
    }
    // A folder opens for reading on POSIX; as a file it is refused.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // EISDIR maps to accessDenied, so the caller sees that cause for a folder.
        FillError(pError, EISDIR, lpszFileName);
        return FALSE;
    }
    m_hFile = FdHandle(fd);
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    if (nCount == 0) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    BYTE* p = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    // One read call may return less than asked, as pipes do, so the loop goes on until the request
    // is filled or the end is reached. An error after some bytes throws, and their count is not
    // reported.
    while (done < nCount) {
        ssize_t n = ::read(Fd(), p + done, nCount - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    if (nCount == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    const BYTE* p = static_cast<const BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        ssize_t n = ::write(Fd(), p + done, nCount - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        // No progress without an error: nothing more fits.
        if (n == 0) ThrowOsError(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    // An nFrom outside the three positions becomes -1 and is raised as EINVAL, which maps to
    // badSeek.
    int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : -1;
    if (whence < 0) ThrowOsError(EINVAL);
    off_t pos = ::lseek(Fd(), static_cast<off_t>(lOff), whence);
    if (pos < 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    struct stat st;
    if (::fstat(Fd(), &st) != 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    // off_t is signed; a larger value would turn negative in the cast below.
    if (dwNewLen > static_cast<ULONGLONG>(INT64_MAX)) ThrowOsError(EINVAL);
    int r;
    do {
        // Shrinking discards the tail and growing adds zero bytes; the file position stays where
        // it was.
        r = ::ftruncate(Fd(), static_cast<off_t>(dwNewLen));
    } while (r != 0 && errno == EINTR);
    if (r != 0) ThrowOsError(errno);
}

ULONGLONG CFile::GetPosition() const
{
    if (m_hFile == hFileNull) ThrowOsError(EBADF);
    off_t pos = ::lseek(Fd(), 0, SEEK_CUR);
    if (pos < 0) ThrowOsError(errno);
    return static_cast<ULONGLONG>(pos);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull) return;
    // Devices and pipes cannot be synced; that is no failure.
    if (::fsync(Fd()) != 0 && errno != EINVAL && errno != EROFS) ThrowOsError(errno);
}

void CFile::Close()
{
    if (m_hFile == hFileNull) return;
    int fd = Fd();
    // Cleared before closing, so that if the error below throws, the destructor does not close the
    // same number again after another file may have received it.
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) ThrowOsError(errno);
}

void CFile::Abort()
{
    if (m_hFile == hFileNull) return;
    ::close(Fd());
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFileName() const
{
    const std::u16string& s = m_strFileName.str();
    // Either separator ends the folder part: "a\b/c.txt" gives "c.txt". A path ending in a
    // separator gives an empty name.
    size_t slash = s.find_last_of(u"/\\");
    return slash == std::u16string::npos ? m_strFileName : CString(s.substr(slash + 1));
}

void CFile::Remove(LPCTSTR lpszFileName)
{
    std::string path = AfxNativePath(lpszFileName);
    if (::unlink(path.c_str()) != 0) {
        int err = errno;
        AfxThrowFileException(CFileException::OsErrorToException(err), err, lpszFileName);
    }
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName)
{
    std::string from = AfxNativePath(lpszOldName), to = AfxNativePath(lpszNewName);
    // An existing target file is replaced, as POSIX rename does. On failure the exception names
    // the old path.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int err = errno;
        AfxThrowFileException(CFileException::OsErrorToException(err), err, lpszOldName);
    }
}
