// The framework's binary archive over a CFile, in its exact byte format: little-endian numbers,
// counts and strings with their length prefixes, and objects with class records and
// back-references. A short or damaged archive raises CArchiveException, never reads past the
// data; file errors pass as CFileException.
#pragma once

#include <bit>
#include <concepts>
#include <cstring>

#include "CString.h"
#include "Exceptions.h"
#include "Object.h"

class CFile;

static_assert(std::endian::native == std::endian::little, "archive byte order is little-endian");

class AFX_EXT_CLASS CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // Object and class tags of the archive format.
    static constexpr WORD wNullTag = 0;
    static constexpr WORD wNewClassTag = 0xFFFF;
    static constexpr WORD wClassTag = 0x8000;
    static constexpr WORD wBigObjectTag = 0x7FFF;
    static constexpr DWORD dwBigClassTag = 0x80000000u;
    static constexpr DWORD nMaxMapCount = 0x3FFFFFFEu;

    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    // Closes (flushes) unless bNoFlushOnDelete; a failure there is dropped, so callers that
    // must know call Close themselves.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }

    // Raw bytes. Read returns fewer bytes at the end of the data; EnsureRead raises endOfFile.
    UINT Read(void* lpBuf, UINT nMax);
    void EnsureRead(void* lpBuf, UINT nCount);
    void Write(const void* lpBuf, UINT nMax);

    // Storing: the buffered bytes go to the file. Loading: the buffer is dropped and the file
    // is put back to the archive's position, so the file can be repositioned afterwards.
    void Flush();
    void Close();
    // Leaves the file without flushing.
    void Abort();

    CArchive& operator<<(BYTE by) { return WriteValue(by); }
    CArchive& operator<<(WORD w) { return WriteValue(w); }
    CArchive& operator<<(SHORT w) { return WriteValue(w); }
    CArchive& operator<<(int i) { return WriteValue(i); }
    CArchive& operator<<(UINT u) { return WriteValue(u); }
    CArchive& operator<<(char ch) { return WriteValue(ch); }
    CArchive& operator<<(WCHAR ch) { return WriteValue(ch); }
    CArchive& operator<<(LONGLONG l) { return WriteValue(l); }
    CArchive& operator<<(ULONGLONG l) { return WriteValue(l); }
    CArchive& operator<<(float f) { return WriteValue(f); }
    CArchive& operator<<(double d) { return WriteValue(d); }
    // One byte. Exactly bool: a pointer must never end up here by conversion.
    template <typename B> requires std::same_as<B, bool> CArchive& operator<<(B b)
    {
        return WriteValue(static_cast<BYTE>(b ? 1 : 0));
    }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const CStringA& s);
    CArchive& operator<<(LPCWSTR s) { return *this << CString(s); }
    CArchive& operator<<(LPCSTR s) { return *this << CStringA(s); }

    CArchive& operator>>(BYTE& by) { return ReadValue(by); }
    CArchive& operator>>(WORD& w) { return ReadValue(w); }
    CArchive& operator>>(SHORT& w) { return ReadValue(w); }
    CArchive& operator>>(int& i) { return ReadValue(i); }
    CArchive& operator>>(UINT& u) { return ReadValue(u); }
    CArchive& operator>>(char& ch) { return ReadValue(ch); }
    CArchive& operator>>(WCHAR& ch) { return ReadValue(ch); }
    CArchive& operator>>(LONGLONG& l) { return ReadValue(l); }
    CArchive& operator>>(ULONGLONG& l) { return ReadValue(l); }
    CArchive& operator>>(float& f) { return ReadValue(f); }
    CArchive& operator>>(double& d) { return ReadValue(d); }
    CArchive& operator>>(bool& b);
    // Both string forms are read: UTF-16 (FF FE FF marker) and 8-bit, which a CString takes as
    // Windows-1252 and a CStringA as it stands.
    CArchive& operator>>(CString& s);
    CArchive& operator>>(CStringA& s);

    // WORD below 0xFFFF, else 0xFFFF and a DWORD (and beyond that 0xFFFFFFFF and a ULONGLONG).
    void WriteCount(DWORD_PTR dwCount);
    DWORD_PTR ReadCount();

    // Strings' length prefix; nCharSize 2 writes the Unicode marker first.
    void WriteStringLength(ULONGLONG nLength, int nCharSize);
    // The length, and in nCharSize 1 or 2 the form found.
    ULONGLONG ReadStringLength(int& nCharSize);

    void WriteObject(const CObject* pOb);
    // pClassRefRequested (or NULL for any class): the object read must be of it.
    CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
    void WriteClass(const CRuntimeClass* pClassRef);
    CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr, UINT* pSchema = nullptr,
                             DWORD* pObTag = nullptr);
    // Forgets every class and object seen so far, so the data can be read (or written) again
    // from its start.
    void ResetObjectMaps();
    // Enters an object into the reference map as if it had been written or read here.
    void MapObject(const CObject* pOb);
    // The schema stored for the object being read (for versionable classes); -1 once asked.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }

    CString m_strFileName;

protected:
    struct ObjectMaps;

    void CheckStoring()
    {
        if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly, m_strFileName);
        if (!m_pFile) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    }
    void CheckLoading()
    {
        if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly, m_strFileName);
        if (!m_pFile) AfxThrowArchiveException(CArchiveException::genericException, m_strFileName);
    }
    // Makes at least nBytesNeeded bytes available in the buffer or raises endOfFile.
    void FillBuffer(UINT nBytesNeeded);
    ObjectMaps& Maps();

    template <typename T> CArchive& WriteValue(T v)
    {
        CheckStoring();
        if (static_cast<size_t>(m_lpBufMax - m_lpBufCur) < sizeof(T)) Flush();
        std::memcpy(m_lpBufCur, &v, sizeof(T));
        m_lpBufCur += sizeof(T);
        return *this;
    }
    template <typename T> CArchive& ReadValue(T& v)
    {
        CheckLoading();
        size_t have = static_cast<size_t>(m_lpBufMax - m_lpBufCur);
        if (have < sizeof(T)) FillBuffer(static_cast<UINT>(sizeof(T) - have));
        std::memcpy(&v, m_lpBufCur, sizeof(T));
        m_lpBufCur += sizeof(T);
        return *this;
    }

    UINT m_nMode;
    CFile* m_pFile;
    int m_nBufSize;
    BOOL m_bUserBuf;
    BYTE* m_lpBufStart;
    BYTE* m_lpBufCur;
    BYTE* m_lpBufMax;
    UINT m_nObjectSchema;
    UINT m_nMapCount;
    ObjectMaps* m_pMaps;
};

AFX_EXT_CLASS CArchive& operator<<(CArchive& ar, const CObject* pOb);
AFX_EXT_CLASS CArchive& operator>>(CArchive& ar, CObject*& pOb);
AFX_EXT_CLASS CArchive& operator>>(CArchive& ar, const CObject*& pOb);

#include "OleDateTime.h"

// Dates and spans: the status as a 32-bit integer, then the value as a double.
AFX_EXT_CLASS CArchive& operator<<(CArchive& ar, const COleDateTime& dt);
AFX_EXT_CLASS CArchive& operator>>(CArchive& ar, COleDateTime& dt);
AFX_EXT_CLASS CArchive& operator<<(CArchive& ar, const COleDateTimeSpan& span);
AFX_EXT_CLASS CArchive& operator>>(CArchive& ar, COleDateTimeSpan& span);
