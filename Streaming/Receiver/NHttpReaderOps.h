// Small helpers shared by the receiver operations of CNHttpReader (not part of the library's
// interface).
#pragma once

#include "CString.h"
#include "CoreSyncObject.h"
#include "ReceiverTypes.h"

namespace NHttpOps {

// Holds a reader's operation lock for one operation. The lock is re-entrant, so the forms an
// operation dispatches to take it again. A lock that cannot be taken leaves IsLocked() false and
// the operation fails instead of throwing.
class OperationLock {
public:
    explicit OperationLock(const ICoreSyncObject& sync) : m_sync(sync), m_locked(sync.Lock() ? true : false) {}
    ~OperationLock()
    {
        if (m_locked) m_sync.Unlock();
    }
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;
    bool IsLocked() const { return m_locked; }

private:
    const ICoreSyncObject& m_sync;
    bool m_locked;
};

inline bool BeginsWith(const CString& text, LPCTSTR prefix) { return text.Find(prefix) == 0; }
inline bool Contains(const CString& text, LPCTSTR part) { return text.Find(part) >= 0; }

// The "svc_type" of a Fortis request: radio only when the box is known to be in radio mode. A
// Fortis box reads as TV until switched, so guide and zap ask for TV while the mode is unknown.
inline LPCTSTR FortisServiceType(_ReceiverDispalyMode mode) { return mode == DisplayModeRadio ? u"1" : u"0"; }

}  // namespace NHttpOps
