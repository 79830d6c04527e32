#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "Convert.h"
#include "CoreTools.h"
#include "Profile.h"
#include "TestRegistry.h"
#include "WakeOnLan.h"

namespace {
// A UDP socket on 127.0.0.1 that receives what the packet sender puts out.
class UdpReceiver {
public:
    UdpReceiver()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero from the initialiser, so the kernel picks a free one; getsockname
        // then reads it back into the same struct.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~UdpReceiver() { close(m_fd); }
    int Port() const { return m_port; }
    // One datagram, or nothing within the time.
    std::vector<unsigned char> Receive(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        // Polling first keeps recv from blocking for ever when no packet comes. A time-out and a
        // poll error both give an empty vector.
        if (poll(&p, 1, ms) <= 0) return {};
        // Much larger than the expected 102 bytes, so a packet that is too long shows in the size
        // instead of being cut to fit.
        std::vector<unsigned char> buf(2048);
        const ssize_t n = recv(m_fd, buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class WakeOnLanTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AfxWriteProfileString(CWakeOnLan::szSettingSection, CWakeOnLan::szSettingEntry, u"127.0.0.1"));
    }
    TestRegistry m_registry;
    UdpReceiver m_receiver;
};
}  // namespace

TEST_F(WakeOnLanTest, PacketHoldsSyncStreamAndMacSixteenTimes)
{
    CMacAddress mac;
    ASSERT_TRUE(mac.FromString(u"00:1A:2B:3C:4D:5E"));
    ASSERT_TRUE(CWakeOnLan(mac).WakeUp(m_receiver.Port()));
    const std::vector<unsigned char> packet = m_receiver.Receive(2000);
    // 6 sync bytes + 16 * 6 address bytes = 102. It must be an ASSERT, because the loops below
    // index up to 6 + 15 * 6 + 5 = 101.
    ASSERT_EQ(packet.size(), 102u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF) << i;
    const unsigned char expected[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (int copy = 0; copy < 16; ++copy)
        for (int b = 0; b < 6; ++b) EXPECT_EQ(packet[6 + copy * 6 + b], expected[b]) << copy << "/" << b;
}

TEST_F(WakeOnLanTest, TextFormSendsTheSamePacket)
{
    ASSERT_TRUE(CCoreTools::WakeOnLAN(u"aa-bb-cc-dd-ee-ff", m_receiver.Port()));
    const std::vector<unsigned char> packet = m_receiver.Receive(2000);
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(packet[101], 0xFF);
    EXPECT_EQ(packet[6], 0xAA);
}

TEST_F(WakeOnLanTest, RefusedInputSendsNothing)
{
    CMacAddress invalid;
    CMacAddress zero;
    zero.Set(tagMACADDR{});  // all zero bytes never name a card
    CMacAddress good;
    ASSERT_TRUE(good.FromString(u"001122334455"));
    EXPECT_FALSE(CWakeOnLan(invalid).WakeUp(m_receiver.Port()));
    EXPECT_FALSE(CWakeOnLan(zero).WakeUp(m_receiver.Port()));
    // The address is good here, so the port alone is at fault. Cut to 16 bits, 70000 would pass as
    // port 4464.
    EXPECT_FALSE(CWakeOnLan(good).WakeUp(0));
    EXPECT_FALSE(CWakeOnLan(good).WakeUp(70000));
    for (const char16_t* text : {u"", u"00:11:22:33:44", u"00:11:22:33:44:5G", u"00:11-22:33:44:55", u"hello"})
        EXPECT_FALSE(CCoreTools::WakeOnLAN(text, m_receiver.Port())) << TextConv::ToUtf8(text);
    EXPECT_FALSE(CCoreTools::WakeOnLAN(nullptr, m_receiver.Port()));
    // a destination that is no IPv4 address is refused, never looked up
    ASSERT_TRUE(AfxWriteProfileString(CWakeOnLan::szSettingSection, CWakeOnLan::szSettingEntry, u"receiver.local"));
    EXPECT_FALSE(CWakeOnLan(good).WakeUp(m_receiver.Port()));
    // Packets queue in the socket, so this one wait covers all the refused calls above.
    EXPECT_TRUE(m_receiver.Receive(200).empty());
}

TEST_F(WakeOnLanTest, DestinationDefaultsToTheLimitedBroadcast)
{
    // In the MFC profile functions a null value deletes the entry. A missing entry and a blank one
    // must both give the default.
    ASSERT_TRUE(AfxWriteProfileString(CWakeOnLan::szSettingSection, CWakeOnLan::szSettingEntry, nullptr));
    EXPECT_EQ(CWakeOnLan::GetDestinationAddress(), CString(u"255.255.255.255"));
    ASSERT_TRUE(AfxWriteProfileString(CWakeOnLan::szSettingSection, CWakeOnLan::szSettingEntry, u"  "));
    EXPECT_EQ(CWakeOnLan::GetDestinationAddress(), CString(u"255.255.255.255"));
    ASSERT_TRUE(AfxWriteProfileString(CWakeOnLan::szSettingSection, CWakeOnLan::szSettingEntry, u"192.168.178.255"));
    EXPECT_EQ(CWakeOnLan::GetDestinationAddress(), CString(u"192.168.178.255"));
}
