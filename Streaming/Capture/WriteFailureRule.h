// How a recording takes a failed write of its file, the same for every writer: a transient failure
// is logged and the recording goes on (only that write's bytes are missing); a full disk, or
// failures in a row, end it, and the user is told. What reached the file before stays there.
#pragma once

#include "SafeTickCount.h"
#include "WinTypes.h"

class CWriteFailureRule {
public:
    // This many failed writes in a row end the recording.
    static constexpr int kMaxInRow = 3;
    // A run of failures is logged at most this often (ms); the one that ends it always is.
    static constexpr ULONGLONG kLogGap = 5000;

    struct Verdict {
        bool log;  // write the failure to the log
        bool end;  // the recording ends here
    };

    void Succeeded() { m_nInRow = 0; }

    Verdict Failed(bool bDiskFull)
    {
        ++m_nInRow;
        const bool end = bDiskFull || m_nInRow >= kMaxInRow;
        const ULONGLONG now = CSafeTickCount::GetSafeTickCount();
        const bool log = end || !m_bLogged || now - m_ullLastLog >= kLogGap;
        if (log) {
            m_bLogged = true;
            m_ullLastLog = now;
        }
        if (end) m_bFull = bDiskFull;
        return {log, end};
    }

    // What the user is told when the rule ended the recording.
    LPCTSTR Cause() const { return m_bFull ? u"the disk is full" : u"the recording file cannot be written"; }

    void Reset() { *this = CWriteFailureRule(); }

private:
    int m_nInRow = 0;
    bool m_bLogged = false;
    bool m_bFull = false;
    ULONGLONG m_ullLastLog = 0;
};
