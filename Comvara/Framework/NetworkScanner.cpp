/*
 * Turns the rows of the neighbour table into a list of hosts on demand. StartScan launches no
 * thread and reads nothing: it stores the filter and the order under the mutex, and each
 * GetNetWorkElements call copies those settings and reads the file afresh.
 */
#include "NetworkScanner.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CoreTools.h"
#include "MacAddress.h"
#include "Trace.h"

namespace {
// Flags bit of an entry whose hardware address is known.
constexpr unsigned long kAtfComplete = 0x2;
}  // namespace

BOOL CNetworkScanner::StartScan(CWnd*, BOOL bCompleteOnly, BOOL bSorted)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bScanning = TRUE;
    m_bCompleteOnly = bCompleteOnly;
    m_bSorted = bSorted;
    return TRUE;
}

void CNetworkScanner::StopScan()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bScanning = FALSE;
}

BOOL CNetworkScanner::IsScanning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bScanning;
}

void CNetworkScanner::SetNeighbourTablePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_path = path;
}

CNetworkHostArray CNetworkScanner::GetNetWorkElements() const
{
    std::string path;
    BOOL completeOnly = TRUE;
    BOOL sorted = TRUE;
    {
        // Only the settings are copied under the lock; the file is read after it is released, so a
        // slow read does not hold up StopScan.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bScanning) return {};
        path = m_path.empty() ? CRemoteMacFinder::GetNeighbourTablePath() : m_path;
        completeOnly = m_bCompleteOnly;
        sorted = m_bSorted;
    }
    CNetworkHostArray hosts;
    std::ifstream table(path);
    if (!table) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CNetworkScanner::GetNetWorkElements: can't read the neighbour table %hs",
               path.c_str());
        return hosts;
    }
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string ip, hwType, flags;
        // Rows with fewer than three fields are skipped.
        if (!(fields >> ip >> hwType >> flags)) continue;
        // The column is hexadecimal text: "0x2" has the complete bit and passes the filter, "0x0"
        // does not.
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (completeOnly && !(flagBits & kAtfComplete)) continue;
        DWORD address = 0;
        if (!CCoreTools::IPAddressFromString(CString(ip.c_str()), address) || address == 0) continue;
        // One host per address, though the table lists it once per interface.
        if (std::any_of(hosts.begin(), hosts.end(), [&](const tagNETWORKHOST& h) { return h.dwIP == address; }))
            continue;
        hosts.push_back({address, CString()});
    }
    // Without sorting, hosts keep the order of their first row in the table.
    if (sorted)
        std::sort(hosts.begin(), hosts.end(), [](const tagNETWORKHOST& a, const tagNETWORKHOST& b) { return a.dwIP < b.dwIP; });
    return hosts;
}
