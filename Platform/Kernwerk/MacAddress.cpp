/*
 * Converts six-byte hardware addresses to and from hex text, and looks one up by IPv4 address in
 * the kernel's ARP table. The lookup reads the table line by line and parses the address column
 * with FromString. The table's path is shared by all threads and guarded by a mutex.
 */
#include "MacAddress.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "Trace.h"

void CMacAddress::Set(const tagMACADDR& addr)
{
    m_addr = addr;
    m_valid = TRUE;
}

BOOL CMacAddress::IsValid() const
{
    if (!m_valid) return FALSE;
    for (BYTE b : m_addr.bytes)
        if (b) return TRUE;
    return FALSE;
}

void CMacAddress::SetInvalid()
{
    std::memset(&m_addr, 0, sizeof(m_addr));
    m_valid = FALSE;
}

CString CMacAddress::ToString(int separator) const
{
    CString out;
    const TCHAR* sep = separator == 1 ? u"-" : separator == 2 ? u":" : u"";
    for (int i = 0; i < 6; ++i) {
        if (i > 0) out += sep;
        CString pair;
        pair.Format(u"%02X", static_cast<unsigned>(m_addr.bytes[i]));
        out += pair;
    }
    return out;
}

BOOL CMacAddress::FromString(LPCTSTR text)
{
    if (!text) return FALSE;
    tagMACADDR addr{};
    const TCHAR* p = text;
    auto hexDigit = [](TCHAR c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    TCHAR sep = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            // The character after the first pair settles the separator for the whole text; later
            // gaps must repeat it, so mixed ':' and '-' fail. If it is neither, sep stays 0 and
            // the digits must follow on directly.
            if (i == 1 && (*p == u':' || *p == u'-')) sep = *p;
            if (sep) {
                if (*p != sep) return FALSE;
                ++p;
            }
        }
        int hi = hexDigit(p[0]);
        // p[1] is read only when p[0] is a hex digit, so a text that ends early is never read past
        // its terminator. "1A" gives 1 * 16 + 10 = 26.
        int lo = hi < 0 ? -1 : hexDigit(p[1]);
        if (lo < 0) return FALSE;
        addr.bytes[i] = static_cast<BYTE>(hi * 16 + lo);
        p += 2;
    }
    if (*p) return FALSE;
    // Only a fully parsed text gets here, so a failed call leaves the old address in place.
    Set(addr);
    return TRUE;
}

namespace {
std::mutex g_tableLock;
std::string g_tablePath = "/proc/net/arp";

// Flags bit of an entry whose hardware address is known.
constexpr unsigned kAtfComplete = 0x2;
}  // namespace

void CRemoteMacFinder::SetNeighbourTablePath(const char* path)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    g_tablePath = (path && *path) ? path : "/proc/net/arp";
}

std::string CRemoteMacFinder::GetNeighbourTablePath()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    return g_tablePath;
}

BOOL CRemoteMacFinder::FindRemoteMac(DWORD ipAddress, CMacAddress& mac)
{
    mac.SetInvalid();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        // Copied so that the lock isn't held while the file is read.
        path = g_tablePath;
    }
    // Fits the longest dotted form, 15 characters, and the terminator.
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), "%u.%u.%u.%u", (ipAddress >> 24) & 0xFF, (ipAddress >> 16) & 0xFF,
                  (ipAddress >> 8) & 0xFF, ipAddress & 0xFF);
    std::ifstream table(path);
    if (!table) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CRemoteMacFinder::FindRemoteMac: can't read the neighbour table %hs",
               path.c_str());
        return FALSE;
    }
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string ip, hwType, flags, hw;
        if (!(fields >> ip >> hwType >> flags >> hw)) continue;
        if (ip != wanted) continue;
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (!(flagBits & kAtfComplete)) continue;
        CMacAddress found;
        CString text(hw.c_str());
        // An unparsable or all-zero address doesn't end the search; a later line may still match.
        if (found.FromString(text) && found.IsValid()) {
            mac = found;
            return TRUE;
        }
    }
    CTRACE(CTRACE_LEVEL_WARNING, "CRemoteMacFinder::FindRemoteMac: no MAC address known for %hs", wanted);
    return FALSE;
}
