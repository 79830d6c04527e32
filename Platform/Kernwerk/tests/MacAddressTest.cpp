/*
 * Checks the look-up of a station's hardware address in a neighbour table, and the text forms that
 * the address class reads and writes. The fixture writes a fixed table into a temporary folder and
 * points the finder at it, so results do not depend on the machine's network. That path is static
 * state of the finder, which is why it is set before and taken back after each look-up test.
 */
#include <gtest/gtest.h>

#include "CoreTools.h"
#include "MacAddress.h"
#include "TestEnv.h"

namespace {
// The neighbour table as the kernel shows it; the look-up must only read it.
const char kTable[] =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.178.20   0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
    "192.168.178.21   0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "192.168.178.1    0x1         0x6         AA-BB-CC-DD-EE-FF     *        eth0\n"
    "10.0.0.7         0x1         0x2         garbage               *        wlan0\n"
    "broken line\n";

class NeighbourTable : public testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.path() + "/arp";
        WriteFile(m_path, kTable);
        CRemoteMacFinder::SetNeighbourTablePath(m_path.c_str());
    }
    void TearDown() override { CRemoteMacFinder::SetNeighbourTablePath(nullptr); }
    TempDir m_dir;
    std::string m_path;
};

TEST_F(NeighbourTable, FindsCompleteEntriesOnly)
{
    struct Case {
        const char16_t* address;
        bool found;
        const char16_t* mac;
    } cases[] = {
        {u"192.168.178.20", true, u"00:1A:2B:3C:4D:5E"},
        {u"192.168.178.1", true, u"AA:BB:CC:DD:EE:FF"},
        {u"192.168.178.21", false, nullptr},  // incomplete: not learned yet
        {u"10.0.0.7", false, nullptr},        // unreadable address
        {u"192.168.178.99", false, nullptr},  // not in the table
        {u"192.168.178.2", false, nullptr},   // a prefix of another entry is not a match
        {u"receiver.local", false, nullptr},  // names are not looked up
        {u"", false, nullptr},
    };
    for (const Case& c : cases) {
        CMacAddress mac;
        mac.FromString(u"01:02:03:04:05:06");  // an old value must not survive a failure
        BOOL found = CCoreTools::GetRemoteMACAddress(c.address, mac);
        // BOOL is an integer type, so it is compared with FALSE first; comparing it directly with
        // a bool would reject a true value other than 1.
        EXPECT_EQ(found != FALSE, c.found) << ToUtf8(c.address);
        EXPECT_EQ(mac.IsValid() != FALSE, c.found) << ToUtf8(c.address);
        if (c.found) {
            EXPECT_EQ(mac.ToString(2), CString(c.mac));
        }
    }
    CMacAddress mac;
    // The numeric form carries the first octet in the highest byte: C0.A8.B2.14 is 192.168.178.20.
    EXPECT_TRUE(CRemoteMacFinder::FindRemoteMac(0xC0A8B214u, mac));  // 192.168.178.20
    EXPECT_EQ(mac.ToString(0), CString(u"001A2B3C4D5E"));
}

TEST_F(NeighbourTable, MissingTableIsAFailure)
{
    // Replaces the path from SetUp, so the file cannot be opened; TearDown takes this path back as
    // well.
    CRemoteMacFinder::SetNeighbourTablePath((m_dir.path() + "/none").c_str());
    CMacAddress mac;
    EXPECT_FALSE(CCoreTools::GetRemoteMACAddress(u"192.168.178.20", mac));
    EXPECT_FALSE(mac.IsValid());
}

TEST(MacAddress, TextForms)
{
    CMacAddress mac;
    EXPECT_FALSE(mac.IsValid());
    EXPECT_TRUE(mac.FromString(u"0a-1B-2c-3D-4e-5F"));
    EXPECT_EQ(mac.ToString(1), CString(u"0A-1B-2C-3D-4E-5F"));
    EXPECT_TRUE(mac.FromString(u"0A1B2C3D4E5F"));
    EXPECT_EQ(mac.ToString(2), CString(u"0A:1B:2C:3D:4E:5F"));
    // In order: one group too few, mixed separators, a separator at the end, digits that are not
    // hexadecimal, and no text.
    for (const char16_t* bad : {u"0A:1B:2C:3D:4E", u"0A:1B-2C:3D:4E:5F", u"0A:1B:2C:3D:4E:5F:", u"GG:1B:2C:3D:4E:5F", u""}) {
        CMacAddress m;
        EXPECT_FALSE(m.FromString(bad)) << ToUtf8(bad);
    }
    EXPECT_TRUE(mac.FromString(u"00:00:00:00:00:00"));
    EXPECT_FALSE(mac.IsValid());  // all zero names no station
}
}  // namespace
