/*
 * Checks the channel history on two levels: bare CChannelHistory lists in memory, and the TV and
 * radio lists that the program loads from and saves to the archive CHANNELHISTORY under SETTINGS.
 * Adding a channel or stepping moves a list's position, so most checks look at size, order and
 * position together. The archive tests build their bytes by hand with ArchiveBytes: a count and
 * its entries for TV, then the same for radio. Each test has its own program object and test
 * registry, and a load finds only what the test has put or saved there.
 */
#include <gtest/gtest.h>

#include <string>

#include "ArchiveBytes.h"
#include "ChannelHistory.h"
#include "Qanvis.h"
#include "TestRegistry.h"
#include "TestStoreLock.h"

namespace {
// The defaults make a complete channel, so a test need only give the ID. An empty bouquet makes
// one that AddChannel refuses.
CChannel Channel(const char16_t* id, const char16_t* name = u"Name", const char16_t* bouquet = u"B")
{
    CChannel c;
    c.SetID(id);
    c.SetName(name);
    c.SetBouquetID(bouquet);
    return c;
}

// Reads by index from the oldest entry on, not by stepping, so the position under test stays where
// it is.
std::u16string Ids(CChannelHistory& h)
{
    std::u16string out;
    for (int i = 0; i < h.GetSize(); ++i) {
        if (i) out += u",";
        out += h.GetAt(i)->GetID();
    }
    return out;
}

// A null pointer becomes the text "null", so a failed step shows up as a mismatch instead of a
// crash.
std::u16string IdOf(const CChannel* c) { return c ? std::u16string(c->GetID()) : u"null"; }

// Appends one entry in the archive's field order: name, ID, bouquet. The count in front of the
// entries is the caller's to write.
ArchiveBytes& Entry(ArchiveBytes& a, const std::u16string& name, const std::u16string& id,
                    const std::u16string& bouquet)
{
    return a.Text(name).Text(id).Text(bouquet);
}

class ChannelHistoryTest : public testing::Test {
protected:
    // A failed assertion here ends only Put, not the calling test, which then goes on with nothing
    // stored.
    void Put(const ArchiveBytes& a) { ASSERT_TRUE(PutArchive(u"SETTINGS", u"CHANNELHISTORY", a.bytes)); }
    // Declared before the program object, so it is set up first and torn down last: the program
    // has the test registry for its whole life.
    TestRegistry m_registry;
    CQanvisApp m_app;
};
}  // namespace

TEST_F(ChannelHistoryTest, AddAndStep)
{
    CChannelHistory h;
    // empty: next gives null at 0, previous null at -1
    EXPECT_EQ(h.GetNextChannel(), nullptr);
    EXPECT_EQ(h.GetPosition(), 0);
    // A second empty list is needed because the step above has already moved the first one to 0.
    CChannelHistory h2;
    EXPECT_EQ(h2.GetPreviousChannel(), nullptr);
    EXPECT_EQ(h2.GetPosition(), -1);

    struct Step {
        char op;                  // 'a' add, 'n' next, 'p' previous
        const char16_t* id;       // channel to add
        const char16_t* bouquet;  // its bouquet ID
        bool result;              // AddChannel's answer
        const char16_t* got;      // the channel stepped to
        int position;
        // The whole list expected after the step, oldest first.
        const char16_t* list;
    } steps[] = {
        {'a', u"a", u"B", true, nullptr, 0, u"a"},
        {'a', u"b", u"B", true, nullptr, 1, u"a,b"},
        {'a', u"c", u"B", true, nullptr, 2, u"a,b,c"},
        {'n', nullptr, nullptr, true, u"a", 0, u"a,b,c"},  // wraps to the first
        {'p', nullptr, nullptr, true, u"c", 2, u"a,b,c"},  // wraps to the last
        {'p', nullptr, nullptr, true, u"b", 1, u"a,b,c"},
        {'a', u"a", u"B", true, nullptr, 0, u"a,b,c"},    // held: becomes current, stays in place
        {'a', u"A", u"B", true, nullptr, 3, u"a,b,c,A"},  // letter case tells apart
        {'a', u"d", u"", false, nullptr, 3, u"a,b,c,A"},  // incomplete: refused
    };
    // One history serves all rows, so each row starts from the position the row before it left.
    // From 2, next wraps to 0, previous wraps back to 2, and one more previous gives 1.
    CChannelHistory history;
    for (const Step& s : steps) {
        if (s.op == 'a') {
            // This channel is gone after the pass, but later rows still read its ID, so the list
            // has to hold a copy of its own.
            CChannel c = Channel(s.id, u"Other name", s.bouquet);
            EXPECT_EQ(history.AddChannel(&c), s.result ? TRUE : FALSE) << TextConv::ToUtf8(s.id);
        } else {
            CChannel* got = s.op == 'n' ? history.GetNextChannel() : history.GetPreviousChannel();
            EXPECT_EQ(IdOf(got), std::u16string(s.got));
        }
        EXPECT_EQ(history.GetPosition(), s.position);
        EXPECT_EQ(Ids(history), std::u16string(s.list));
    }
    EXPECT_FALSE(history.AddChannel(nullptr));
    // the entry held first keeps its name
    EXPECT_EQ(std::u16string(history.GetAt(0)->GetName()), u"Other name");
}

TEST_F(ChannelHistoryTest, ElevenChannelsKeepTheLastTen)
{
    CChannelHistory history;
    // The IDs run from 0 to 10. The eleventh add pushes out "0", and the position ends on the last
    // index, 9.
    for (int i = 0; i < 11; ++i) {
        CChannel c = Channel(CString(std::to_string(i).c_str()).GetString());
        ASSERT_TRUE(history.AddChannel(&c));
    }
    EXPECT_EQ(history.GetSize(), 10);
    EXPECT_EQ(Ids(history), u"1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(history.GetPosition(), 9);
}

TEST_F(ChannelHistoryTest, TwelveEntriesLoadAndStayTwelve)
{
    ArchiveBytes a;
    a.Int(12);
    for (int i = 0; i < 12; ++i) {
        const std::u16string n = TextConv::FromUtf8(std::to_string(i));
        Entry(a, u"TV " + n, u"tv" + n, u"bq");
    }
    // The radio list follows directly, with a count of its own.
    a.Int(1);
    Entry(a, u"Radio", u"r1", u"bqr");
    Put(a);
    m_app.m_ChannelHistory.m_TVHistory.GetNextChannel();  // a position that loading resets
    ASSERT_TRUE(m_app.LoadChannelHistory());
    CChannelHistory& tv = m_app.m_ChannelHistory.m_TVHistory;
    EXPECT_EQ(tv.GetSize(), 12);
    EXPECT_EQ(tv.GetPosition(), -1);
    EXPECT_EQ(m_app.m_ChannelHistory.m_RadioHistory.GetSize(), 1);
    // after a load, previous gives the last entry and next the first
    EXPECT_EQ(IdOf(tv.GetPreviousChannel()), u"tv11");
    EXPECT_EQ(IdOf(tv.GetNextChannel()), u"tv0");
    CChannel c = Channel(u"new");
    // The limit of ten does not cut a longer loaded list back. The add pushes out just one entry,
    // tv0, so the count stays 12 and tv1 moves to index 0.
    ASSERT_TRUE(tv.AddChannel(&c));
    EXPECT_EQ(tv.GetSize(), 12);
    EXPECT_EQ(IdOf(tv.GetAt(0)), u"tv1");
}

TEST_F(ChannelHistoryTest, BlanksAreTrimmedAndIncompleteEntriesDropped)
{
    ArchiveBytes a;
    // The count includes the entries that get dropped. Their three texts must still be read, or
    // the entries behind them would be read out of step.
    a.Int(4);
    Entry(a, u"  Das Erste ", u"\t1:0:19 ", u" bq ");
    Entry(a, u"No bouquet", u"2", u"   ");
    Entry(a, u"", u"3", u"bq");
    Entry(a, u"ZDF", u"4", u"bq");
    a.Int(0);
    Put(a);
    ASSERT_TRUE(m_app.LoadChannelHistory());
    CChannelHistory& tv = m_app.m_ChannelHistory.m_TVHistory;
    ASSERT_EQ(Ids(tv), u"1:0:19,4");
    EXPECT_EQ(std::u16string(tv.GetAt(0)->GetName()), u"Das Erste");
    EXPECT_EQ(std::u16string(tv.GetAt(0)->GetBouquetID()), u"bq");
}

TEST_F(ChannelHistoryTest, CountLargerThanTheBytesKeepsWhatWasRead)
{
    m_app.m_ChannelHistory.m_RadioHistory.GetPreviousChannel();
    CChannel old = Channel(u"old");
    m_app.m_ChannelHistory.m_RadioHistory.AddChannel(&old);
    ArchiveBytes a;
    // The count promises far more than the bytes hold. Loading still answers TRUE and keeps the
    // two whole entries.
    a.Int(1000000);
    Entry(a, u"One", u"1", u"bq");
    Entry(a, u"Two", u"2", u"bq");
    a.Text(u"Thr");  // cut inside the third entry
    Put(a);
    EXPECT_TRUE(m_app.LoadChannelHistory());
    EXPECT_EQ(Ids(m_app.m_ChannelHistory.m_TVHistory), u"1,2");
    EXPECT_EQ(m_app.m_ChannelHistory.m_RadioHistory.GetSize(), 0);  // reached: emptied

    // garbage and a bare count
    for (const ArchiveBytes& bad :
         {ArchiveBytes().Raw({0x01}), ArchiveBytes().Int(-3), ArchiveBytes().Int(2).Raw({0xFF, 0xFE})}) {
        Put(bad);
        EXPECT_TRUE(m_app.LoadChannelHistory());
        // In the first pass the list still holds "1,2" from the load above, so 0 proves that bytes
        // without a usable entry empty it too.
        EXPECT_EQ(m_app.m_ChannelHistory.m_TVHistory.GetSize(), 0);
    }
}

TEST_F(ChannelHistoryTest, SaveAndLoadKeepBothLists)
{
    CChannel a = Channel(u"1:0:19", u"Das Erste", u"bq1");
    // The satellite index is not part of a stored entry: it is missing from the expected bytes and
    // comes back empty below.
    a.SetSatIdx(u"192");
    CChannel b = Channel(u"tv2", u"ZDF", u"bq1");
    CChannel r = Channel(u"r1", u"Bayern 3", u"bqr");
    m_app.m_ChannelHistory.m_TVHistory.AddChannel(&a);
    m_app.m_ChannelHistory.m_TVHistory.AddChannel(&b);
    m_app.m_ChannelHistory.m_RadioHistory.AddChannel(&r);
    ASSERT_TRUE(m_app.SaveChannelHistory());
    ArchiveBytes expected;
    expected.Int(2);
    Entry(expected, u"Das Erste", u"1:0:19", u"bq1");
    Entry(expected, u"ZDF", u"tv2", u"bq1");
    expected.Int(1);
    Entry(expected, u"Bayern 3", u"r1", u"bqr");
    EXPECT_EQ(GetArchive(u"SETTINGS", u"CHANNELHISTORY"), expected.bytes);
    EXPECT_EQ(m_app.m_ChannelHistory.m_TVHistory.GetPosition(), 1);  // saving keeps the position

    // A second program object has lists of its own, so what it shows after loading must come from
    // the store.
    CQanvisApp other;
    ASSERT_TRUE(other.LoadChannelHistory());
    EXPECT_EQ(Ids(other.m_ChannelHistory.m_TVHistory), u"1:0:19,tv2");
    EXPECT_EQ(std::u16string(other.m_ChannelHistory.m_TVHistory.GetAt(0)->GetSatIdx()), u"");
    EXPECT_EQ(Ids(other.m_ChannelHistory.m_RadioHistory), u"r1");
}

TEST_F(ChannelHistoryTest, MissingOrUnreadableArchiveLeavesTheListsAndTheStoredValue)
{
    CChannel c = Channel(u"kept");
    m_app.m_ChannelHistory.m_TVHistory.AddChannel(&c);
    // Nothing is stored yet: the load reports failure and leaves the list as it was.
    EXPECT_FALSE(m_app.LoadChannelHistory());
    EXPECT_EQ(Ids(m_app.m_ChannelHistory.m_TVHistory), u"kept");

    ArchiveBytes a;
    a.Int(1);
    Entry(a, u"Stored", u"s", u"bq");
    a.Int(0);
    Put(a);
    RegistryStoreReset();
    {
        TestStoreLock lock(m_registry.path().string(), TestStoreLock::Exclusive);
        ASSERT_TRUE(lock.Holding());
        // While the store is locked exclusively the archive exists but cannot be read, which must
        // not count as an empty history.
        EXPECT_FALSE(m_app.LoadChannelHistory());
    }
    RegistryStoreReset();
    EXPECT_EQ(Ids(m_app.m_ChannelHistory.m_TVHistory), u"kept");
    // After the failed read, saving is refused even though the lock is gone. Otherwise "kept"
    // would overwrite the stored entry "s", which the program never got to see.
    EXPECT_FALSE(m_app.SaveChannelHistory());
    EXPECT_EQ(GetArchive(u"SETTINGS", u"CHANNELHISTORY"), a.bytes);
}
