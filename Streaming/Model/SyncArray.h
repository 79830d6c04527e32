// CSyncArray: the growable array (a CObject through CArray) every shared collection of the library
// rests on. Each member runs under the array's own re-entrant lock; a caller may hold that lock
// over several calls through the sync object or the signal handle. Owning derived arrays delete
// their elements in RemoveAll.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Afx.h"
#include "LocalAutoMutex.h"
#include "SignalMutex.h"
#include "Trace.h"

// Holds the locks of two arrays for an operation that reads one and writes the other (or compares
// them). They are always taken in the same order, by address, whichever array is the source, so
// a = b, b = a and a == b on different threads cannot deadlock each other.
class CArrayPairLock {
public:
    CArrayPairLock(const ICoreSyncObject* pA, const ICoreSyncObject* pB)
        : m_First(Before(pB, pA) ? pB : pA, 0), m_Second(Before(pB, pA) ? pA : pB, 0)
    {
    }
    CArrayPairLock(const CArrayPairLock&) = delete;
    CArrayPairLock& operator=(const CArrayPairLock&) = delete;

private:
    static bool Before(const ICoreSyncObject* p, const ICoreSyncObject* q)
    {
        return reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(q);
    }
    CLocalAutoMutex m_First;
    CLocalAutoMutex m_Second;
};

template <class TYPE, class ARG_TYPE> class CSyncArray : public CArray<TYPE, ARG_TYPE> {
    typedef CArray<TYPE, ARG_TYPE> Base;

public:
    CSyncArray() = default;
    CSyncArray(const CSyncArray& src) : Base()
    {
        if (&src != this) Copy(src);
    }
    CSyncArray(CSyncArray&& src) : Base() { *this = std::move(src); }
    ~CSyncArray() override
    {
        ClearData(0);
        delete m_pMutex.load(std::memory_order_acquire);
    }

    CSyncArray& operator=(const CSyncArray& src)
    {
        if (&src != this) Copy(src);
        return *this;
    }
    CSyncArray& operator=(CSyncArray&& src)
    {
        if (&src == this) return *this;
        CArrayPairLock lock(&Mutex(), &src.Mutex());
        TakeStorage(src);
        OnChanged();
        return *this;
    }

    int GetSize() const
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return static_cast<int>(this->m_nSize);
    }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return GetSize() == 0; }
    int GetUpperBound() const { return GetSize() - 1; }

    void SetSize(int nNewSize, int nLockFlag, int nGrowBy)
    {
        if (nNewSize < 0) AfxThrowInvalidArgException();
        CLocalAutoMutex lock(nLockFlag == 1 ? &Mutex() : nullptr, 0);
        Base::SetSize(nNewSize, nGrowBy);
        OnChanged();
    }
    void FreeExtra()
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        Base::FreeExtra();
    }
    virtual void RemoveAll()
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        SetSize(0, 0, -1);
    }

    const TYPE& GetAt(int nIndex) const
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::GetAt(nIndex);
    }
    TYPE& GetAt(int nIndex)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::GetAt(nIndex);
    }
    const TYPE& ElementAt(int nIndex) const
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::ElementAt(nIndex);
    }
    TYPE& ElementAt(int nIndex)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::ElementAt(nIndex);
    }
    void SetAt(int nIndex, ARG_TYPE newElement)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        Base::SetAt(nIndex, newElement);
        OnChanged();
    }
    const TYPE* GetData() const
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return this->m_pData;
    }
    TYPE* GetData()
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return this->m_pData;
    }
    void SetAtGrow(int nIndex, ARG_TYPE newElement)
    {
        if (nIndex < 0) AfxThrowInvalidArgException();
        CLocalAutoMutex lock(&Mutex(), 0);
        Base::SetAtGrow(nIndex, newElement);
        OnChanged();
    }
    int Add(ARG_TYPE newElement)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        int n = static_cast<int>(this->m_nSize);
        SetAtGrow(n, newElement);
        return n;
    }
    int Append(const CSyncArray& src)
    {
        if (&src == this) AfxThrowInvalidArgException();
        CArrayPairLock lock(&Mutex(), &src.Mutex());
        const int first = static_cast<int>(Base::Append(src));
        OnChanged();
        return first;
    }
    void Copy(const CSyncArray& src)
    {
        if (&src == this) return;
        CArrayPairLock lock(&Mutex(), &src.Mutex());
        Base::Copy(src);
        OnChanged();
    }
    void Move(CSyncArray&& src)
    {
        if (&src == this) AfxThrowInvalidArgException();
        CArrayPairLock lock(&Mutex(), &src.Mutex());
        TakeStorage(src);
        OnChanged();
    }

    // Any integer index (int, INT_PTR, size_t ...) is an exact match here, so the conversions to
    // the sync handle and object below never compete with the subscript; an index that does not
    // fit is refused like one past the end, never cut down to a valid one.
    template <class INDEX, std::enable_if_t<std::is_integral_v<INDEX> && !std::is_same_v<INDEX, bool>, int> = 0>
    TYPE& operator[](INDEX nIndex)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::ElementAt(ToIndex(nIndex));
    }
    template <class INDEX, std::enable_if_t<std::is_integral_v<INDEX> && !std::is_same_v<INDEX, bool>, int> = 0>
    const TYPE& operator[](INDEX nIndex) const
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        return Base::GetAt(ToIndex(nIndex));
    }

    operator HSIGNAL() const { return Mutex().GetSignalHandle(); }
    operator const ICoreSyncObject*() const { return &Mutex(); }
    ICoreSyncObject* GetSyncObject() { return &Mutex(); }

    void InsertAt(int nStartIndex, CSyncArray* pNewArray)
    {
        if (!pNewArray || nStartIndex < 0) AfxThrowInvalidArgException();
        CArrayPairLock lock(&Mutex(), &pNewArray->Mutex());
        const int n = pNewArray->GetSize();
        if (n <= 0) return;
        if (pNewArray == this) {
            // into itself: the elements as they were before the insertion, not the slots it moved
            CSyncArray snapshot(*this);
            InsertAt(nStartIndex, &snapshot);
            return;
        }
        // element 0 is passed by value: its slot may be the one the insertion moves
        TYPE first = pNewArray->GetAt(0);
        InsertAt(nStartIndex, first, n);
        for (int i = 1; i < n; ++i) SetAt(nStartIndex + i, pNewArray->GetAt(i));
    }
    void InsertAt(int nIndex, ARG_TYPE newElement, int nCount)
    {
        if (nIndex < 0 || nCount <= 0) AfxThrowInvalidArgException();
        CLocalAutoMutex lock(&Mutex(), 0);
        Base::InsertAt(nIndex, newElement, nCount);
        OnChanged();
    }
    void RemoveAt(int nIndex, int nCount)
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        if (nIndex < 0 || nCount < 0 || nIndex > static_cast<int>(this->m_nSize) - nCount) AfxThrowInvalidArgException();
        if (nCount > 0) Base::RemoveAt(nIndex, nCount);
        OnChanged();
    }

    void Serialize(CArchive& ar) override
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        try {
            if (ar.IsStoring()) {
                ar.WriteCount(static_cast<DWORD_PTR>(this->m_nSize));
            } else {
                DWORD_PTR n = ar.ReadCount();
                if (n > static_cast<DWORD_PTR>(INT_MAX)) AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
                SetSize(static_cast<int>(n), 0, -1);
            }
            SerializeElements<TYPE>(ar, this->m_pData, this->m_nSize);
            if (!ar.IsStoring()) OnChanged();
        } catch (CArchiveException*) {
            CTRACE(16, u"CSyncArray<TYPE, ARG_TYPE>::Serialize failed...");
            throw;
        }
    }

protected:
    CSignalMutex* GetMutex() const { return &Mutex(); }
    // Runs under the array's lock after every change made through its members (not through the
    // references they hand out).
    virtual void OnChanged() {}

    // For arrays that own the objects their pointer elements point to: deletes every object,
    // then empties the array.
    void DeleteAll()
    {
        CLocalAutoMutex lock(&Mutex(), 0);
        for (INT_PTR i = 0; i < this->m_nSize; ++i) {
            delete this->m_pData[i];
            this->m_pData[i] = nullptr;
        }
        CSyncArray::RemoveAll();
    }
    // For owning arrays: appends a copy of every object of the source (empty slots skipped),
    // holding both locks in the one order of CArrayPairLock.
    void AppendCopies(const CSyncArray& src)
    {
        CArrayPairLock lock(&Mutex(), &src.Mutex());
        for (INT_PTR i = 0; i < src.m_nSize; ++i) {
            if (!src.m_pData[i]) continue;
            TYPE copy = new std::remove_pointer_t<TYPE>(*src.m_pData[i]);
            try {
                Add(copy);
            } catch (...) {
                delete copy;
                throw;
            }
        }
    }
    // For the destructor of an owning array, where no other thread may use it any more: an array
    // whose lock was never needed is emptied without making one.
    void DeleteAllDestroying()
    {
        if (m_pMutex.load(std::memory_order_acquire)) {
            DeleteAll();
            return;
        }
        for (INT_PTR i = 0; i < this->m_nSize; ++i) delete this->m_pData[i];
        if (this->m_pData) this->Free();
    }
    void ClearData(int nLockFlag)
    {
        CLocalAutoMutex lock(nLockFlag == 1 ? &Mutex() : nullptr, 0);
        if (this->m_pData) this->Free();
    }

private:
    template <class INDEX> static INT_PTR ToIndex(INDEX nIndex)
    {
        if constexpr (!std::is_signed_v<INDEX> && sizeof(INDEX) >= sizeof(INT_PTR)) {
            if (nIndex > static_cast<std::make_unsigned_t<INT_PTR>>(INTPTR_MAX)) AfxThrowInvalidArgException();
        }
        return static_cast<INT_PTR>(nIndex);
    }
    void TakeStorage(CSyncArray& src)
    {
        this->Free();
        this->m_pData = src.m_pData;
        this->m_nSize = src.m_nSize;
        this->m_nMaxSize = src.m_nMaxSize;
        src.m_pData = nullptr;
        src.m_nSize = src.m_nMaxSize = 0;
    }

    // The lock is made on first use: many arrays (the guide every channel holds) never need one,
    // and each costs a signal with its handle.
    CSignalMutex& Mutex() const
    {
        CSignalMutex* p = m_pMutex.load(std::memory_order_acquire);
        if (p) return *p;
        auto* made = new CSignalMutex();
        if (m_pMutex.compare_exchange_strong(p, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return *made;
        delete made;  // another thread made it first
        return *p;
    }

    mutable std::atomic<CSignalMutex*> m_pMutex{nullptr};
};
