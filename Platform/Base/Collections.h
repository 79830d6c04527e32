// The framework's collections the system uses: the CArray template with its typed arrays, and
// CMapPtrToPtr. Index and size errors raise CInvalidArgException, exhausted memory
// CMemoryException; nothing is checked by assertion only.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Archive.h"
#include "CString.h"
#include "Exceptions.h"
#include "Object.h"

struct AfxPositionTag;
typedef AfxPositionTag* POSITION;
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<intptr_t>(-1)))

// Elements' archive form used by CArray::Serialize. Strings are written as strings; other
// element types as their bytes, as the framework does. Loading bytes into pointers or into
// types that are not plain bytes would build garbage, so that is refused with an archive error.
// Specialise for element types that need their own form.
template <class TYPE> void SerializeElements(CArchive& ar, TYPE* pElements, INT_PTR nCount)
{
    if (nCount <= 0) return;
    if constexpr (std::is_same_v<TYPE, CString> || std::is_same_v<TYPE, CStringA>) {
        for (INT_PTR i = 0; i < nCount; ++i) {
            if (ar.IsStoring()) ar << pElements[i];
            else ar >> pElements[i];
        }
    } else {
        constexpr bool loadable = std::is_trivially_copyable_v<TYPE> && !std::is_pointer_v<TYPE>;
        if (!ar.IsStoring() && !loadable) AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        BYTE* p = reinterpret_cast<BYTE*>(static_cast<void*>(pElements));
        size_t left = static_cast<size_t>(nCount) * sizeof(TYPE);
        while (left) {
            UINT piece = left > 0x40000000u ? 0x40000000u : static_cast<UINT>(left);
            if (ar.IsStoring()) ar.Write(p, piece);
            else ar.EnsureRead(p, piece);
            p += piece;
            left -= piece;
        }
    }
}

// MFC's growable array. Like the framework's it is a CObject, so arrays derived from it carry
// run-time class information and are deleted through a base pointer correctly. Elements with
// constructors are constructed and destroyed properly and moved on reallocation (never copied
// bit-wise, which CString does not survive); plain types are zero-filled when the array grows.
template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray& src) : CObject() { Copy(src); }
    CArray(CArray&& src) noexcept : CObject() { Swap(src); }
    CArray& operator=(const CArray& src)
    {
        Copy(src);
        return *this;
    }
    CArray& operator=(CArray&& src) noexcept
    {
        if (this != &src) {
            Free();
            Swap(src);
        }
        return *this;
    }
    ~CArray() override { Free(); }

    INT_PTR GetSize() const { return m_nSize; }
    INT_PTR GetCount() const { return m_nSize; }
    BOOL IsEmpty() const { return m_nSize == 0; }
    INT_PTR GetUpperBound() const { return m_nSize - 1; }

    // nGrowBy -1 keeps the growth step; a step of 0 grows by an eighth of the count (4 to 1024).
    void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1);
    void FreeExtra();
    void RemoveAll() { SetSize(0, -1); }

    const TYPE& GetAt(INT_PTR nIndex) const { return m_pData[Checked(nIndex)]; }
    TYPE& GetAt(INT_PTR nIndex) { return m_pData[Checked(nIndex)]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_pData[Checked(nIndex)] = newElement; }
    const TYPE& ElementAt(INT_PTR nIndex) const { return m_pData[Checked(nIndex)]; }
    TYPE& ElementAt(INT_PTR nIndex) { return m_pData[Checked(nIndex)]; }
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }
    const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }

    void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement);
    INT_PTR Add(ARG_TYPE newElement)
    {
        INT_PTR n = m_nSize;
        SetAtGrow(n, newElement);
        return n;
    }
    // Appending an array to itself is refused; returns the old count.
    INT_PTR Append(const CArray& src);
    void Copy(const CArray& src);

    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1);
    void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray);
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1);

    // Storing: WriteCount, then the elements. Loading: ReadCount, then the elements; a large
    // count grows the array as the data arrives, so a damaged count ends in endOfFile rather
    // than in a huge allocation.
    void Serialize(CArchive& ar) override;

protected:
    static constexpr INT_PTR MaxElements() { return static_cast<INT_PTR>(static_cast<size_t>(INTPTR_MAX) / sizeof(TYPE)); }
    INT_PTR Checked(INT_PTR nIndex) const
    {
        if (nIndex < 0 || nIndex >= m_nSize) AfxThrowInvalidArgException();
        return nIndex;
    }
    static TYPE* Allocate(INT_PTR n)
    {
        if (n <= 0 || n > MaxElements()) AfxThrowInvalidArgException();
        void* p = ::operator new(static_cast<size_t>(n) * sizeof(TYPE), std::nothrow);
        if (!p) AfxThrowMemoryException();
        return static_cast<TYPE*>(p);
    }
    static void Construct(TYPE* p, INT_PTR n)
    {
        if constexpr (std::is_trivially_default_constructible_v<TYPE>) {
            if (n > 0) std::memset(static_cast<void*>(p), 0, static_cast<size_t>(n) * sizeof(TYPE));
        } else {
            for (INT_PTR i = 0; i < n; ++i) ::new (static_cast<void*>(p + i)) TYPE();
        }
    }
    static void Destroy(TYPE* p, INT_PTR n)
    {
        if constexpr (!std::is_trivially_destructible_v<TYPE>)
            for (INT_PTR i = 0; i < n; ++i) p[i].~TYPE();
    }
    // Moves n elements into raw storage and ends them at their old place.
    static void Relocate(TYPE* to, TYPE* from, INT_PTR n)
    {
        if constexpr (std::is_trivially_copyable_v<TYPE>) {
            if (n > 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), static_cast<size_t>(n) * sizeof(TYPE));
        } else {
            for (INT_PTR i = 0; i < n; ++i) {
                ::new (static_cast<void*>(to + i)) TYPE(std::move(from[i]));
                from[i].~TYPE();
            }
        }
    }
    void Free()
    {
        if (m_pData) {
            Destroy(m_pData, m_nSize);
            ::operator delete(static_cast<void*>(m_pData));
        }
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
    }
    void Swap(CArray& o) noexcept
    {
        std::swap(m_pData, o.m_pData);
        std::swap(m_nSize, o.m_nSize);
        std::swap(m_nMaxSize, o.m_nMaxSize);
        std::swap(m_nGrowBy, o.m_nGrowBy);
    }

    TYPE* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nMaxSize = 0;
    INT_PTR m_nGrowBy = 0;
};

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::SetSize(INT_PTR nNewSize, INT_PTR nGrowBy)
{
    if (nNewSize < 0 || nNewSize > MaxElements()) AfxThrowInvalidArgException();
    if (nGrowBy >= 0) m_nGrowBy = nGrowBy;

    if (nNewSize == 0) {
        Free();
        return;
    }
    if (!m_pData) {
        INT_PTR nAlloc = nNewSize > m_nGrowBy ? nNewSize : m_nGrowBy;
        m_pData = Allocate(nAlloc);
        Construct(m_pData, nNewSize);
        m_nSize = nNewSize;
        m_nMaxSize = nAlloc;
        return;
    }
    if (nNewSize <= m_nMaxSize) {
        if (nNewSize > m_nSize) Construct(m_pData + m_nSize, nNewSize - m_nSize);
        else Destroy(m_pData + nNewSize, m_nSize - nNewSize);
        m_nSize = nNewSize;
        return;
    }
    INT_PTR step = m_nGrowBy;
    if (step == 0) {
        step = m_nSize / 8;
        step = step < 4 ? 4 : step > 1024 ? 1024 : step;
    }
    INT_PTR nNewMax = m_nMaxSize > MaxElements() - step ? MaxElements() : m_nMaxSize + step;
    if (nNewSize > nNewMax) nNewMax = nNewSize;
    TYPE* pNew = Allocate(nNewMax);
    Relocate(pNew, m_pData, m_nSize);
    Construct(pNew + m_nSize, nNewSize - m_nSize);
    ::operator delete(static_cast<void*>(m_pData));
    m_pData = pNew;
    m_nSize = nNewSize;
    m_nMaxSize = nNewMax;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::FreeExtra()
{
    if (m_nSize == m_nMaxSize) return;
    if (m_nSize == 0) {
        Free();
        return;
    }
    TYPE* pNew = Allocate(m_nSize);
    Relocate(pNew, m_pData, m_nSize);
    ::operator delete(static_cast<void*>(m_pData));
    m_pData = pNew;
    m_nMaxSize = m_nSize;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement)
{
    if (nIndex < 0 || nIndex >= MaxElements()) AfxThrowInvalidArgException();
    if (nIndex >= m_nMaxSize) {
        // The argument may refer into this array, which the growth moves.
        TYPE keep(newElement);
        SetSize(nIndex + 1, -1);
        m_pData[nIndex] = std::move(keep);
        return;
    }
    if (nIndex >= m_nSize) SetSize(nIndex + 1, -1);
    m_pData[nIndex] = newElement;
}

template <class TYPE, class ARG_TYPE> INT_PTR CArray<TYPE, ARG_TYPE>::Append(const CArray& src)
{
    if (this == &src) AfxThrowInvalidArgException();
    INT_PTR nOldSize = m_nSize;
    SetSize(m_nSize + src.m_nSize, -1);
    for (INT_PTR i = 0; i < src.m_nSize; ++i) m_pData[nOldSize + i] = src.m_pData[i];
    return nOldSize;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::Copy(const CArray& src)
{
    if (this == &src) return;
    SetSize(src.m_nSize, -1);
    for (INT_PTR i = 0; i < src.m_nSize; ++i) m_pData[i] = src.m_pData[i];
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount)
{
    if (nIndex < 0 || nCount <= 0 || nCount > MaxElements() - (nIndex > m_nSize ? nIndex : m_nSize))
        AfxThrowInvalidArgException();
    // The argument may refer into this array, which the insertion moves.
    TYPE keep(newElement);
    if (nIndex >= m_nSize) {
        SetSize(nIndex + nCount, -1);
    } else {
        INT_PTR nOldSize = m_nSize;
        SetSize(m_nSize + nCount, -1);
        if constexpr (std::is_trivially_copyable_v<TYPE>) {
            std::memmove(static_cast<void*>(m_pData + nIndex + nCount), static_cast<const void*>(m_pData + nIndex),
                         static_cast<size_t>(nOldSize - nIndex) * sizeof(TYPE));
        } else {
            for (INT_PTR i = nOldSize - 1; i >= nIndex; --i) m_pData[i + nCount] = std::move(m_pData[i]);
        }
    }
    for (INT_PTR i = 0; i < nCount; ++i) m_pData[nIndex + i] = keep;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(INT_PTR nStartIndex, const CArray* pNewArray)
{
    if (!pNewArray || nStartIndex < 0) AfxThrowInvalidArgException();
    if (pNewArray == this) {
        // Inserting an array into itself reads from a copy, not from the moving elements.
        CArray copy(*this);
        InsertAt(nStartIndex, &copy);
        return;
    }
    INT_PTR n = pNewArray->GetSize();
    if (n <= 0) return;
    InsertAt(nStartIndex, pNewArray->GetAt(0), n);
    for (INT_PTR i = 0; i < n; ++i) SetAt(nStartIndex + i, pNewArray->GetAt(i));
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::RemoveAt(INT_PTR nIndex, INT_PTR nCount)
{
    if (nIndex < 0 || nCount < 0 || nIndex > m_nSize || nCount > m_nSize - nIndex) AfxThrowInvalidArgException();
    if (nCount == 0) return;
    INT_PTR nMove = m_nSize - (nIndex + nCount);
    if constexpr (std::is_trivially_copyable_v<TYPE>) {
        if (nMove)
            std::memmove(static_cast<void*>(m_pData + nIndex), static_cast<const void*>(m_pData + nIndex + nCount),
                         static_cast<size_t>(nMove) * sizeof(TYPE));
    } else {
        for (INT_PTR i = 0; i < nMove; ++i) m_pData[nIndex + i] = std::move(m_pData[nIndex + nCount + i]);
        Destroy(m_pData + m_nSize - nCount, nCount);
    }
    m_nSize -= nCount;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_nSize));
        SerializeElements<TYPE>(ar, m_pData, m_nSize);
        return;
    }
    DWORD_PTR nCount = ar.ReadCount();
    if (nCount > static_cast<DWORD_PTR>(MaxElements())) AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    INT_PTR n = static_cast<INT_PTR>(nCount);
    constexpr INT_PTR chunk = (1 << 20) / sizeof(TYPE) > 0 ? (1 << 20) / sizeof(TYPE) : 1;
    if (n <= chunk) {
        SetSize(n, -1);
        SerializeElements<TYPE>(ar, m_pData, n);
        return;
    }
    SetSize(0, -1);
    while (m_nSize < n) {
        INT_PTR old = m_nSize;
        INT_PTR next = old < chunk ? chunk : (old > n - old ? n : old * 2);
        if (next > n) next = n;
        SetSize(next, -1);
        SerializeElements<TYPE>(ar, m_pData + old, next - old);
    }
}

class CStringArray : public CArray<CString, const CString&> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CByteArray : public CArray<BYTE, BYTE> {};

// Pointer-to-pointer hash map with MFC's iteration by POSITION. Not thread-safe; its owner
// guards it.
class AFX_EXT_CLASS CMapPtrToPtr {
public:
    explicit CMapPtrToPtr(INT_PTR nBlockSize = 10);
    ~CMapPtrToPtr();
    CMapPtrToPtr(const CMapPtrToPtr&) = delete;
    CMapPtrToPtr& operator=(const CMapPtrToPtr&) = delete;

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    BOOL Lookup(void* key, void*& rValue) const;
    void*& operator[](void* key);
    void SetAt(void* key, void* newValue) { (*this)[key] = newValue; }
    BOOL RemoveKey(void* key);
    void RemoveAll();

    // NULL for an empty map. GetNextAssoc gives the entry at the position and moves it on;
    // NULL after the last entry. The map must not change while it is walked.
    POSITION GetStartPosition() const;
    void GetNextAssoc(POSITION& rNextPosition, void*& rKey, void*& rValue) const;

    UINT GetHashTableSize() const { return m_nHashTableSize; }
    // Only while the map is empty.
    void InitHashTable(UINT nHashSize, BOOL bAllocNow = TRUE);

protected:
    struct CAssoc {
        CAssoc* pNext;
        void* key;
        void* value;
    };
    UINT HashKey(void* key) const { return static_cast<UINT>((reinterpret_cast<uintptr_t>(key) >> 4) % m_nHashTableSize); }
    CAssoc* Find(void* key) const;

    CAssoc** m_pHashTable;
    UINT m_nHashTableSize;
    INT_PTR m_nCount;
};
