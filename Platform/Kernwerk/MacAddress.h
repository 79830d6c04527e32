// A MAC address (six bytes) with a validity flag, as the wake-on-LAN settings keep it.
#pragma once

#include <string>

#include "CString.h"
#include "WinTypes.h"

struct tagMACADDR {
    BYTE bytes[6];
};
static_assert(sizeof(tagMACADDR) == 6);

class AFX_EXT_CLASS CMacAddress {
public:
    CMacAddress() { SetInvalid(); }
    explicit CMacAddress(const tagMACADDR& addr) { Set(addr); }

    void Set(const tagMACADDR& addr);
    const tagMACADDR& Get() const { return m_addr; }
    // All zero bytes never name a station.
    BOOL IsValid() const;
    void SetInvalid();
    // Separator choice: 0 none ("001122AABBCC"), 1 '-', 2 ':'; upper-case hex.
    CString ToString(int separator = 2) const;
    // Accepts six hex pairs with ':' or '-' between them, or twelve digits in a row.
    BOOL FromString(LPCTSTR text);

private:
    tagMACADDR m_addr;
    BOOL m_valid;
};

// Finds the MAC address of a host of the local network in the system's neighbour table. It only
// reads what the system has already learned and never sends anything itself.
class AFX_EXT_CLASS CRemoteMacFinder {
public:
    // `ipAddress` with the first octet in the most significant byte. FALSE (and the address made
    // invalid) when the table has no complete entry for it.
    static BOOL FindRemoteMac(DWORD ipAddress, CMacAddress& mac);
    // The table read (tests); null or empty goes back to "/proc/net/arp".
    static void SetNeighbourTablePath(const char* path);
    static std::string GetNeighbourTablePath();
};
