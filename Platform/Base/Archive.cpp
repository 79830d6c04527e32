/*
 * Moves binary values between a CFile and its callers through a buffer, and encodes strings,
 * counts, classes and object graphs on top of that. When loading, the bytes between the current
 * and the maximum pointer are read but not yet consumed; when storing, that span is the space
 * still free. Classes and objects are numbered in the order they are met, by the same steps on
 * both sides, so a repeated one is stored as its number alone. Damaged input ends in an archive
 * exception. Call Close before destruction to learn of write errors.
 */
#include "Archive.h"

#include <new>
#include <unordered_map>
#include <vector>

#include "File.h"

namespace {

// FillBuffer gathers a whole value in the buffer, so even the smallest buffer must hold the
// largest such value.
constexpr int kMinBufSize = 16;
// Strings are read in pieces of this size, so a damaged length never allocates more than the
// data actually holds.
constexpr size_t kStringChunk = 64 * 1024;

}  // namespace

// Store: object or class → index. Load: index → object or class, with the stored schema.
struct CArchive::ObjectMaps {
    // p is a CRuntimeClass when isClass is set and a CObject otherwise, so the flag must be
    // checked before p is cast. The schema has a meaning for classes only.
    struct Entry {
        void* p;
        bool isClass;
        UINT schema;
    };
    // Keyed by address: objects being stored must stay alive until the archive is done, or a new
    // object at a reused address would be written as a reference to the old one.
    std::unordered_map<const void*, DWORD> store;
    std::vector<Entry> load;
};

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void* lpBuf)
    : m_nMode(nMode), m_pFile(pFile), m_nBufSize(nBufSize < kMinBufSize ? kMinBufSize : nBufSize),
      m_bUserBuf(FALSE), m_lpBufStart(nullptr), m_lpBufCur(nullptr), m_lpBufMax(nullptr),
      m_nObjectSchema(static_cast<UINT>(-1)), m_nMapCount(1), m_pMaps(nullptr)
{
    if (!pFile) AfxThrowInvalidArgException();
    m_strFileName = pFile->GetFilePath();
    // A caller's buffer below the minimum is passed over and one is allocated instead. m_bUserBuf
    // keeps the destructor from deleting memory that belongs to the caller.
    if (lpBuf && nBufSize >= kMinBufSize) {
        m_lpBufStart = static_cast<BYTE*>(lpBuf);
        m_bUserBuf = TRUE;
    } else {
        m_lpBufStart = new (std::nothrow) BYTE[static_cast<size_t>(m_nBufSize)];
        if (!m_lpBufStart) AfxThrowMemoryException();
    }
    m_lpBufCur = m_lpBufStart;
    // Loading starts with nothing buffered, so the first read goes to the file; storing starts
    // with the whole buffer free.
    m_lpBufMax = IsLoading() ? m_lpBufStart : m_lpBufStart + m_nBufSize;
}

// A destructor must not throw, so errors of this last flush are swallowed. After Close or Abort
// the file pointer is null and nothing more is written.
CArchive::~CArchive()
{
    if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Close();
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }
    if (!m_bUserBuf) delete[] m_lpBufStart;
    delete m_pMaps;
}

// Made on first use, so an archive without objects needs no maps. While loading, load.size() and
// m_nMapCount stay equal, the null entry included.
CArchive::ObjectMaps& CArchive::Maps()
{
    if (!m_pMaps) {
        m_pMaps = new ObjectMaps;
        m_pMaps->load.push_back({nullptr, false, 0});  // index 0 is the null object
    }
    return *m_pMaps;
}

// When loading, the file is moved back over the bytes read ahead, so that its position matches
// what the caller has consumed: with 100 bytes buffered and 30 used it seeks back by 70.
void CArchive::Flush()
{
    if (!m_pFile) return;
    if (IsStoring()) {
        UINT n = static_cast<UINT>(m_lpBufCur - m_lpBufStart);
        // Dropped before the write: a failed write is never repeated by a later flush.
        m_lpBufCur = m_lpBufStart;
        if (n) m_pFile->Write(m_lpBufStart, n);
    } else {
        LONGLONG unread = m_lpBufMax - m_lpBufCur;
        m_lpBufCur = m_lpBufMax = m_lpBufStart;
        if (unread) m_pFile->Seek(-unread, CFile::current);
    }
}

// Detaches the file without closing it. If Flush throws while storing, the file stays attached,
// but the buffer is already empty, so the destructor's second attempt writes nothing.
void CArchive::Close()
{
    if (!m_pFile) return;
    Flush();
    m_pFile = nullptr;
}

// Drops whatever is buffered and lets go of the file; later calls of Flush and Close then do
// nothing.
void CArchive::Abort()
{
    m_lpBufCur = m_lpBufStart;
    m_lpBufMax = IsLoading() ? m_lpBufStart : m_lpBufStart + m_nBufSize;
    m_pFile = nullptr;
}

// nBytesNeeded counts on top of what is still unread: with 3 bytes left and 5 needed, the 3 move
// to the front and reading goes on until at least 8 are there. That sum must fit the buffer, since
// a full buffer asks the file for 0 bytes and ends as endOfFile.
void CArchive::FillBuffer(UINT nBytesNeeded)
{
    CheckLoading();
    UINT have = static_cast<UINT>(m_lpBufMax - m_lpBufCur);
    if (have && m_lpBufCur != m_lpBufStart) std::memmove(m_lpBufStart, m_lpBufCur, have);
    m_lpBufCur = m_lpBufStart;
    m_lpBufMax = m_lpBufStart + have;
    UINT want = have + nBytesNeeded;
    while (have < want) {
        UINT n = m_pFile->Read(m_lpBufMax, static_cast<UINT>(m_nBufSize) - have);
        if (n == 0) break;
        have += n;
        m_lpBufMax += n;
    }
    if (have < want) AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
}

// Returns less than nMax only when the file runs out; EnsureRead turns that into an exception.
// Buffered bytes are handed out first, to keep the order. With a 4096-byte buffer holding 100
// bytes, a request for 10000 copies those 100 and then reads the other 9900 directly.
UINT CArchive::Read(void* lpBuf, UINT nMax)
{
    CheckLoading();
    if (nMax == 0) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    BYTE* out = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nMax) {
        UINT have = static_cast<UINT>(m_lpBufMax - m_lpBufCur);
        if (have == 0) {
            UINT rest = nMax - done;
            if (rest >= static_cast<UINT>(m_nBufSize)) {
                // Large reads go straight to the caller's memory.
                UINT n = m_pFile->Read(out + done, rest);
                if (n == 0) break;
                done += n;
                continue;
            }
            // The rest is smaller than the buffer, so a full buffer is requested and what is left
            // over serves the next reads.
            m_lpBufCur = m_lpBufMax = m_lpBufStart;
            UINT n = m_pFile->Read(m_lpBufStart, static_cast<UINT>(m_nBufSize));
            if (n == 0) break;
            m_lpBufMax += n;
            have = n;
        }
        UINT n = have < nMax - done ? have : nMax - done;
        std::memcpy(out + done, m_lpBufCur, n);
        m_lpBufCur += n;
        done += n;
    }
    return done;
}

void CArchive::EnsureRead(void* lpBuf, UINT nCount)
{
    if (Read(lpBuf, nCount) != nCount) AfxThrowArchiveException(CArchiveException::endOfFile, m_strFileName);
}

void CArchive::Write(const void* lpBuf, UINT nMax)
{
    CheckStoring();
    if (nMax == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    const BYTE* in = static_cast<const BYTE*>(lpBuf);
    UINT space = static_cast<UINT>(m_lpBufMax - m_lpBufCur);
    if (nMax <= space) {
        std::memcpy(m_lpBufCur, in, nMax);
        m_lpBufCur += nMax;
        return;
    }
    // Earlier bytes must reach the file before these. With 4000 of 4096 bytes used, a write of 200
    // flushes the 4000 and then starts the buffer anew with the 200.
    Flush();
    if (nMax >= static_cast<UINT>(m_nBufSize)) {
        m_pFile->Write(in, nMax);
        return;
    }
    std::memcpy(m_lpBufCur, in, nMax);
    m_lpBufCur += nMax;
}

// Read as a byte first, because a bool holding anything but 0 or 1 would be undefined behaviour.
CArchive& CArchive::operator>>(bool& b)
{
    BYTE v = 0;
    ReadValue(v);
    b = v != 0;
    return *this;
}

// The length counts characters, not bytes, and takes the shortest form that fits. A wide string of
// 5 becomes byte 0xFF, word 0xFFFE, byte 5; a narrow one of 300 becomes byte 0xFF, word 300.
// Length 0xFFFE already takes the 32-bit form, because that word is the wide marker.
void CArchive::WriteStringLength(ULONGLONG nLength, int nCharSize)
{
    if (nCharSize == 2) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    }
    if (nLength < 0xFF) {
        *this << static_cast<BYTE>(nLength);
    } else if (nLength < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(nLength);
    } else if (nLength < 0xFFFFFFFFu) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(nLength);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFFu) << nLength;
    }
}

// Undoes WriteStringLength. nCharSize is set to 2 when the wide marker comes first and is 1
// otherwise; the length proper follows the marker in the same forms.
ULONGLONG CArchive::ReadStringLength(int& nCharSize)
{
    nCharSize = 1;
    BYTE b = 0;
    WORD w = 0;
    *this >> b;
    if (b < 0xFF) return b;
    *this >> w;
    if (w == 0xFFFE) {
        nCharSize = 2;
        *this >> b;
        if (b < 0xFF) return b;
        *this >> w;
    }
    // 0xFFFE is the marker before a wide string's length; as a length word (after the marker)
    // it, like 0xFFFF, announces a 32-bit length, as the framework reads it
    if (w < 0xFFFE) return w;
    DWORD d = 0;
    *this >> d;
    if (d < 0xFFFFFFFFu) return d;
    ULONGLONG q = 0;
    *this >> q;
    return q;
}

// Always stored wide, without a terminator: the length in 16-bit units, then twice as many bytes.
CArchive& CArchive::operator<<(const CString& s)
{
    WriteStringLength(static_cast<ULONGLONG>(s.GetLength()), 2);
    Write(s.GetString(), static_cast<UINT>(s.GetLength()) * 2u);
    return *this;
}

CArchive& CArchive::operator<<(const CStringA& s)
{
    WriteStringLength(static_cast<ULONGLONG>(s.GetLength()), 1);
    Write(s.GetString(), static_cast<UINT>(s.GetLength()));
    return *this;
}

namespace {

// Reads nLength units of the given size into out, piece by piece.
template <typename Ch> void ReadUnits(CArchive& ar, ULONGLONG nLength, std::basic_string<Ch>& out)
{
    // CString lengths are int.
    if (nLength > 0x7FFFFFFFu / sizeof(Ch)) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
    out.clear();
    size_t total = static_cast<size_t>(nLength);
    // A narrow string of 150000 characters arrives in pieces of 65536, 65536 and 18928. A piece is
    // counted in characters, so a wide one takes twice the bytes. If the length is false,
    // EnsureRead throws at the first piece the data cannot fill.
    while (out.size() < total) {
        size_t piece = total - out.size();
        if (piece > kStringChunk) piece = kStringChunk;
        size_t at = out.size();
        out.resize(at + piece);
        ar.EnsureRead(out.data() + at, static_cast<UINT>(piece * sizeof(Ch)));
    }
}

}  // namespace

// Accepts both stored widths; narrow text is decoded as Windows-1252, whatever the machine's own
// code page. The target is assigned only after the full read, so a failed one leaves it unchanged.
CArchive& CArchive::operator>>(CString& s)
{
    int charSize = 1;
    ULONGLONG n = ReadStringLength(charSize);
    if (charSize == 2) {
        std::u16string w;
        ReadUnits(*this, n, w);
        s = CString(std::move(w));
    } else {
        std::string a;
        ReadUnits(*this, n, a);
        s = CString(TextConv::Decode(a.data(), a.size(), CP_WINDOWS_1252));
    }
    return *this;
}

// Narrow bytes are taken over as they are; only wide text is converted, to CP_ACP.
CArchive& CArchive::operator>>(CStringA& s)
{
    int charSize = 1;
    ULONGLONG n = ReadStringLength(charSize);
    if (charSize == 2) {
        std::u16string w;
        ReadUnits(*this, n, w);
        s = CStringA(TextConv::Encode(w.data(), w.size(), CP_ACP));
    } else {
        std::string a;
        ReadUnits(*this, n, a);
        s = CStringA(std::move(a));
    }
    return *this;
}

// A count of 70000 is stored as word 0xFFFF and then a 32-bit 70000. 0xFFFF itself needs the long
// form too, since that word is the escape.
void CArchive::WriteCount(DWORD_PTR dwCount)
{
    if (dwCount < 0xFFFF) {
        *this << static_cast<WORD>(dwCount);
        return;
    }
    *this << static_cast<WORD>(0xFFFF);
    if (dwCount < 0xFFFFFFFFu) {
        *this << static_cast<DWORD>(dwCount);
        return;
    }
    *this << static_cast<DWORD>(0xFFFFFFFFu) << static_cast<ULONGLONG>(dwCount);
}

// The count comes straight from the data and is not checked here, so callers should not allocate
// by it.
DWORD_PTR CArchive::ReadCount()
{
    WORD w = 0;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD d = 0;
    *this >> d;
    if (d != 0xFFFFFFFFu) return d;
    ULONGLONG q = 0;
    *this >> q;
    return static_cast<DWORD_PTR>(q);
}

// Hands the schema out once: a second call returns -1 until another one is set. A Serialize that
// needs the value more than once must keep it.
UINT CArchive::GetObjectSchema()
{
    UINT n = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return n;
}

// Storing and loading must call this at the same points, because the index is just a running
// count.
void CArchive::MapObject(const CObject* pOb)
{
    ObjectMaps& maps = Maps();
    // a null object takes no index either way, or the indexes of later references would differ
    // between storing and loading
    if (!pOb) return;
    if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    if (IsStoring()) {
        maps.store[pOb] = m_nMapCount++;
    } else {
        maps.load.push_back({const_cast<CObject*>(pOb), false, 0});
        ++m_nMapCount;
    }
}

void CArchive::WriteClass(const CRuntimeClass* pClassRef)
{
    CheckStoring();
    if (!pClassRef) AfxThrowInvalidArgException();
    // With the versionable flag masked out, 0xFFFF marks a class that cannot be stored.
    if ((pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA) == 0xFFFF) AfxThrowNotSupportedException();
    ObjectMaps& maps = Maps();
    auto it = maps.store.find(pClassRef);
    if (it != maps.store.end()) {
        DWORD index = it->second;
        if (index < wBigObjectTag) {
            *this << static_cast<WORD>(wClassTag | index);
        } else {
            *this << wBigObjectTag << static_cast<DWORD>(dwBigClassTag | index);
        }
        return;
    }
    *this << wNewClassTag;
    // The index is taken after the class data is written, as ReadClass takes it after Load.
    pClassRef->Store(*this);
    if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
    maps.store[pClassRef] = m_nMapCount++;
}

// Writing objects A and B of one class and then A again gives: new class (index 1) with A's data
// (index 2), a reference to class 1 with B's data (index 3), then just index 2.
void CArchive::WriteObject(const CObject* pOb)
{
    CheckStoring();
    if (!pOb) {
        *this << wNullTag;
        return;
    }
    ObjectMaps& maps = Maps();
    auto it = maps.store.find(pOb);
    if (it != maps.store.end()) {
        DWORD index = it->second;
        if (index < wBigObjectTag) {
            *this << static_cast<WORD>(index);
        } else {
            *this << wBigObjectTag << index;
        }
        return;
    }
    WriteClass(pOb->GetRuntimeClass());
    // Mapped before its data, so that references back to it inside its own data work.
    MapObject(pOb);
    // Serialize serves loading as well and is not const, hence the cast.
    const_cast<CObject*>(pOb)->Serialize(*this);
}

// Returns the class that comes next, or null with *pObTag set when an object reference comes
// instead. A caller passing no pObTag accepts classes only.
CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag)
{
    CheckLoading();
    ObjectMaps& maps = Maps();
    WORD wTag = 0;
    *this >> wTag;
    DWORD obTag;
    if (wTag == wBigObjectTag) {
        *this >> obTag;
    } else {
        // Widens the short form to the 32-bit one by moving the class bit from the top of the word
        // to the top of the double word: 0x8001 becomes 0x80000001, class index 1.
        obTag = (static_cast<DWORD>(wTag & wClassTag) << 16) | (wTag & ~wClassTag & 0xFFFF);
    }
    if (!(obTag & dwBigClassTag)) {
        // An object reference, not a class.
        if (!pObTag) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        *pObTag = obTag;
        return nullptr;
    }

    CRuntimeClass* pClassRef;
    UINT nSchema;
    if (wTag == wNewClassTag) {
        pClassRef = CRuntimeClass::Load(*this, &nSchema);
        if (!pClassRef) AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
        // A differing schema is accepted only for versionable classes, which can ask for the
        // stored number through GetObjectSchema.
        if ((pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA) != nSchema && !(pClassRef->m_wSchema & VERSIONABLE_SCHEMA))
            AfxThrowArchiveException(CArchiveException::badSchema, m_strFileName);
        if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        maps.load.push_back({pClassRef, true, nSchema});
        ++m_nMapCount;
    } else {
        DWORD index = obTag & ~dwBigClassTag;
        // The index comes from the file: it must lie in the map and name a class before the
        // untyped pointer is cast.
        if (index == 0 || index >= maps.load.size() || !maps.load[index].isClass)
            AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        pClassRef = static_cast<CRuntimeClass*>(maps.load[index].p);
        nSchema = maps.load[index].schema;
    }
    if (pClassRefRequested && !pClassRef->IsDerivedFrom(pClassRefRequested))
        AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    // without a place for it the schema is kept for the next GetObjectSchema()
    if (pSchema) *pSchema = nSchema;
    else m_nObjectSchema = nSchema;
    return pClassRef;
}

// A reference yields the pointer already loaded, so several reads may return the same object and
// it must be deleted only once. A new object belongs to the caller.
CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested)
{
    CheckLoading();
    UINT nSchema = 0;
    DWORD obTag = 0;
    CRuntimeClass* pClassRef = ReadClass(pClassRefRequested, &nSchema, &obTag);
    ObjectMaps& maps = Maps();
    if (!pClassRef) {
        // The mirror of the check in ReadClass: here a class entry is the error.
        if (obTag >= maps.load.size() || maps.load[obTag].isClass)
            AfxThrowArchiveException(CArchiveException::badIndex, m_strFileName);
        CObject* pOb = static_cast<CObject*>(maps.load[obTag].p);
        if (pOb && pClassRefRequested && !pOb->IsKindOf(pClassRefRequested))
            AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
        return pOb;
    }

    if (!pClassRef->m_pfnCreateObject) AfxThrowArchiveException(CArchiveException::badClass, m_strFileName);
    CObject* pOb = pClassRef->CreateObject();
    if (!pOb) AfxThrowMemoryException();
    // The slot MapObject is about to fill. It may throw before filling it, which is why the
    // handler compares with the size.
    size_t slot = maps.load.size();
    try {
        MapObject(pOb);
        // Objects nest: reading a member object inside Serialize sets a schema of its own, and
        // putting the old one back lets the outer object still ask for its own.
        UINT saved = m_nObjectSchema;
        m_nObjectSchema = nSchema;
        pOb->Serialize(*this);
        m_nObjectSchema = saved;
    } catch (...) {
        // The half-read object goes; a later reference to its slot reads as null.
        if (slot < maps.load.size()) maps.load[slot].p = nullptr;
        delete pOb;
        throw;
    }
    return pOb;
}

CArchive& operator<<(CArchive& ar, const CObject* pOb)
{
    ar.WriteObject(pOb);
    return ar;
}

// With no class requested any stored class is accepted, so the caller must check the type before
// casting.
CArchive& operator>>(CArchive& ar, CObject*& pOb)
{
    pOb = ar.ReadObject(nullptr);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb)
{
    pOb = ar.ReadObject(nullptr);
    return ar;
}

// The status goes first as a LONG, then the date value; loading reads them in this order.
CArchive& operator<<(CArchive& ar, const COleDateTime& dt)
{
    ar << static_cast<LONG>(dt.m_status);
    return ar << dt.m_dt;
}

CArchive& operator>>(CArchive& ar, COleDateTime& dt)
{
    LONG status = 0;
    DATE value = 0;
    ar >> status >> value;
    // a status this format does not know loads as invalid rather than as an out-of-range value
    dt.m_status = (status >= COleDateTime::error && status <= COleDateTime::null) ? static_cast<COleDateTime::DateTimeStatus>(status)
                                                                                : COleDateTime::invalid;
    dt.m_dt = value;
    // a valid date holds a value of the date range: infinity or 1e300 from a file is none
    if (dt.m_status == COleDateTime::valid && !COleDateTime::IsInRange(value)) dt.m_status = COleDateTime::invalid;
    return ar;
}

CArchive& operator<<(CArchive& ar, const COleDateTimeSpan& span)
{
    ar << static_cast<LONG>(span.m_status);
    return ar << span.m_span;
}

CArchive& operator>>(CArchive& ar, COleDateTimeSpan& span)
{
    LONG status = 0;
    double value = 0;
    ar >> status >> value;
    span.m_status = (status >= COleDateTimeSpan::valid && status <= COleDateTimeSpan::null)
                        ? static_cast<COleDateTimeSpan::DateTimeSpanStatus>(status)
                        : COleDateTimeSpan::invalid;
    span.m_span = value;
    // Written as a negated range test so that NaN, which fails both comparisons, also turns
    // invalid.
    if (span.m_status == COleDateTimeSpan::valid &&
        !(value >= -COleDateTimeSpan::maxDaysInSpan && value <= COleDateTimeSpan::maxDaysInSpan))
        span.m_status = COleDateTimeSpan::invalid;
    return ar;
}

// Forgets all classes and objects met so far, so later ones are written in full again. The loading
// side must reset at the same point, or the indexes no longer match.
void CArchive::ResetObjectMaps()
{
    delete m_pMaps;
    m_pMaps = nullptr;
    m_nMapCount = 1;
    m_nObjectSchema = static_cast<UINT>(-1);
}
