// A thread-safe counter for busy states and guards: above 0 means "held".
#pragma once

#include <atomic>

#include "WinTypes.h"

class AFX_EXT_CLASS CReferenceCount {
public:
    explicit CReferenceCount(LONG lCount = 0) : m_lCount(lCount) {}
    CReferenceCount(const CReferenceCount&) = delete;
    CReferenceCount& operator=(const CReferenceCount&) = delete;

    // Each returns the count after the change.
    LONG AddRef() { return m_lCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    LONG Release() { return m_lCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    LONG GetCount() const { return m_lCount.load(std::memory_order_acquire); }
    operator LONG() const { return GetCount(); }
    void Reset(LONG lCount = 0) { m_lCount.store(lCount, std::memory_order_release); }

private:
    std::atomic<LONG> m_lCount;
};
