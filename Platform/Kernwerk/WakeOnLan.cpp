/*
 * Builds a Wake-on-LAN packet and sends it as a single UDP datagram. CCoreTools::WakeOnLAN parses
 * the address text and hands it to a temporary CWakeOnLan, whose WakeUp checks MAC address, port
 * and destination in turn before it opens a socket, so those failures leave nothing to close. Each
 * failure is traced and gives FALSE.
 */
#include "WakeOnLan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Convert.h"
#include "CoreTools.h"
#include "Profile.h"
#include "Trace.h"

const TCHAR CWakeOnLan::szDefaultAddress[] = u"255.255.255.255";
const TCHAR CWakeOnLan::szSettingSection[] = u"SETTINGS";
const TCHAR CWakeOnLan::szSettingEntry[] = u"WakeOnLanAddress";

CWakeOnLan::CWakeOnLan(const CMacAddress& mac) : m_mac(mac) {}

BOOL CWakeOnLan::BuildPacket(const CMacAddress& mac, BYTE (&packet)[PACKET_SIZE])
{
    if (!mac.IsValid()) return FALSE;
    std::memset(packet, 0xFF, 6);
    // The copies start at offset 6; the last one (i = 15) fills bytes 96 to 101, the end of the
    // 102-byte packet.
    for (int i = 0; i < 16; ++i) std::memcpy(packet + 6 + i * 6, mac.Get().bytes, 6);
    return TRUE;
}

CString CWakeOnLan::GetDestinationAddress()
{
    CString address = AfxGetProfileString(szSettingSection, szSettingEntry, szDefaultAddress);
    address.Trim();
    // A setting of blanks only is empty after Trim and also yields the default.
    return address.IsEmpty() ? CString(szDefaultAddress) : address;
}

BOOL CWakeOnLan::WakeUp(int nPort)
{
    BYTE packet[PACKET_SIZE];
    if (!BuildPacket(m_mac, packet)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CWakeOnLan::WakeUp: invalid MAC address...");
        return FALSE;
    }
    if (nPort < 1 || nPort > 65535) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CWakeOnLan::WakeUp: invalid port %d...", nPort);
        return FALSE;
    }
    const CString destination = GetDestinationAddress();
    DWORD address = 0;
    if (!CCoreTools::IPAddressFromString(destination, address)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CWakeOnLan::WakeUp: destination '%s' is no IPv4 address...",
               destination.GetString());
        return FALSE;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // The format is narrow because strerror returns char text, while "%s" in a wide format
        // expects UTF-16.
        CTRACE(CTRACE_LEVEL_FAILURE, "CWakeOnLan::WakeUp: no socket (%s)...", std::strerror(errno));
        return FALSE;
    }
    const int on = 1;
    // Without SO_BROADCAST the system refuses a broadcast destination with EACCES. The result is
    // not checked here; such a refusal shows up in sendto.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    to.sin_addr.s_addr = htonl(address);
    const ssize_t sent = sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // Saved first, since close may change errno before the trace uses it.
    const int err = errno;
    close(fd);
    if (sent != static_cast<ssize_t>(sizeof(packet))) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CWakeOnLan::WakeUp: send failed (%s)...", std::strerror(err));
        return FALSE;
    }
    // Success means only that the system accepted the datagram; the card sends no reply.
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CWakeOnLan::WakeUp: packet for %s sent to %s:%d...", m_mac.ToString().GetString(),
           destination.GetString(), nPort);
    return TRUE;
}

BOOL CCoreTools::WakeOnLAN(LPCTSTR macAddress, int nPort)
{
    CMacAddress mac;
    if (!mac.FromString(macAddress)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CCoreTools::WakeOnLAN: '%s' is no MAC address...",
               macAddress ? macAddress : u"");
        return FALSE;
    }
    return CWakeOnLan(mac).WakeUp(nPort);
}
