// Wake-on-LAN: the magic packet for one network card (6 bytes 0xFF, then its MAC address 16
// times) sent as one UDP datagram. The destination address is the setting "SETTINGS" /
// "WakeOnLanAddress" of the application key, the limited broadcast 255.255.255.255 when unset.
#pragma once

#include "CString.h"
#include "MacAddress.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CWakeOnLan {
public:
    static constexpr int PACKET_SIZE = 102;
    static const TCHAR szDefaultAddress[];  // "255.255.255.255"
    static const TCHAR szSettingSection[];  // "SETTINGS"
    static const TCHAR szSettingEntry[];    // "WakeOnLanAddress"

    explicit CWakeOnLan(const CMacAddress& mac);

    // Sends the packet to UDP port nPort of the configured address. FALSE (traced) for an invalid
    // MAC address, a port outside 1 to 65535, an address that is no dotted IPv4 address, or when
    // the datagram cannot be sent.
    BOOL WakeUp(int nPort);

    // The packet for the MAC address; FALSE for an invalid one.
    static BOOL BuildPacket(const CMacAddress& mac, BYTE (&packet)[PACKET_SIZE]);
    // The configured destination (the default when unset or unreadable).
    static CString GetDestinationAddress();

private:
    CMacAddress m_mac;
};
