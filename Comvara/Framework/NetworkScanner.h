// The hosts of the local network, as the system's neighbour table knows them. The scanner is
// passive: it reads the table the system keeps (by default the one CRemoteMacFinder reads) and
// sends nothing, so it never wakes or probes a device. Names are not looked up for the same
// reason.
#pragma once

#include <mutex>
#include <string>

#include "CDlgChooseIP.h"

class CWnd;

class AFX_EXT_CLASS CNetworkScanner {
public:
    CNetworkScanner() = default;
    CNetworkScanner(const CNetworkScanner&) = delete;
    CNetworkScanner& operator=(const CNetworkScanner&) = delete;

    // From now on GetNetWorkElements answers from the table. bCompleteOnly keeps only entries
    // whose hardware address the system has learned; bSorted orders the hosts by address.
    BOOL StartScan(CWnd* pOwner, BOOL bCompleteOnly, BOOL bSorted);
    void StopScan();
    BOOL IsScanning() const;

    // The hosts of the table as it stands now; empty while no scan runs or when the table cannot
    // be read (traced).
    CNetworkHostArray GetNetWorkElements() const;

    // The table to read; empty goes back to the neighbour table of CRemoteMacFinder.
    void SetNeighbourTablePath(const std::string& path);

private:
    mutable std::mutex m_lock;
    BOOL m_bScanning = FALSE;
    BOOL m_bCompleteOnly = TRUE;
    BOOL m_bSorted = TRUE;
    std::string m_path;
};
