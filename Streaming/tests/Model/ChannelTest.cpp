// Bouquets and channels: the archive forms of the two lists (exact bytes, incomplete and damaged
// data), finders and movers, channel texts and ids, deep copies and moves, and a channel list
// shared between threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "BouquetArray.h"
#include "Trace.h"

using namespace ArchiveBytes;

namespace {

namespace fs = std::filesystem;

// Wraps a text pointer so that EXPECT_EQ compares contents; two LPCTSTR values would be compared
// by address.
CString S(LPCTSTR p) { return CString(p); }

// Fixed noon dates keep the results independent of the clock. The day must exist in May, so 1 to
// 31.
COleDateTime Day(int day) { return COleDateTime(2024, 5, day, 12, 0, 0); }

// A date with invalid status stands for "no selection yet": IsAlreadySelected answers FALSE for it
// and hands the invalid status out.
COleDateTime NeverSelected()
{
    COleDateTime date;
    date.SetStatus(COleDateTime::invalid);
    return date;
}

// The caller owns the new channel and passes it on with Add or AddChannel. After that no test
// deletes it, except the remover thread below, which takes the channel out of its list first.
CChannel* NewChannel(LPCTSTR bouquet, LPCTSTR id, LPCTSTR name)
{
    return new CChannel(bouquet, id, name, nullptr, NeverSelected(), 0, 0, 0);
}

// Two bouquets with one channel each, as the tests store them.
void FillTwoBouquets(CBouquetArray& list)
{
    CBouquet* b1 = new CBouquet(u"b1", u"News");
    b1->SetFavId(u"fav");  // never stored
    // The channel repeats the id of its bouquet, so "b1" is stored twice: at offset 4 for the
    // bouquet and at offset 52 for the channel.
    b1->AddChannel(NewChannel(u"b1", u"1:0:1", u"One"));
    CBouquet* b2 = new CBouquet(u"b2", u"Kids");
    b2->AddChannel(NewChannel(u"b2", u"1:0:2", u"Two"));
    list.Add(b1);
    list.Add(b2);
}

// The bouquet list above, byte by byte.
const Bytes kTwoBouquets = {
    0x02, 0x00, 0x00, 0x00,                                      // 0: two bouquets
    0xFF, 0xFE, 0xFF, 0x02, 0x62, 0x00, 0x31, 0x00,              // 4: id "b1"
    0xFF, 0xFE, 0xFF, 0x04, 0x4E, 0x00, 0x65, 0x00, 0x77, 0x00,  // 12: name "News"
    0x73, 0x00,                                                  //
    0x01, 0x00, 0x00, 0x00,                                      // 24: one channel
    0xFF, 0xFE, 0xFF, 0x03, 0x4F, 0x00, 0x6E, 0x00, 0x65, 0x00,  // 28: name "One"
    0xFF, 0xFE, 0xFF, 0x05, 0x31, 0x00, 0x3A, 0x00, 0x30, 0x00,  // 38: id "1:0:1"
    0x3A, 0x00, 0x31, 0x00,                                      //
    0xFF, 0xFE, 0xFF, 0x02, 0x62, 0x00, 0x31, 0x00,              // 52: bouquet id "b1"
    0xFF, 0xFE, 0xFF, 0x02, 0x62, 0x00, 0x32, 0x00,              // 60: id "b2"
    0xFF, 0xFE, 0xFF, 0x04, 0x4B, 0x00, 0x69, 0x00, 0x64, 0x00,  // 68: name "Kids"
    0x73, 0x00,                                                  //
    0x01, 0x00, 0x00, 0x00,                                      // 80: one channel
    0xFF, 0xFE, 0xFF, 0x03, 0x54, 0x00, 0x77, 0x00, 0x6F, 0x00,  // 84: name "Two"
    0xFF, 0xFE, 0xFF, 0x05, 0x31, 0x00, 0x3A, 0x00, 0x30, 0x00,  // 94: id "1:0:2"
    0x3A, 0x00, 0x32, 0x00,                                      //
    0xFF, 0xFE, 0xFF, 0x02, 0x62, 0x00, 0x32, 0x00,              // 108: bouquet id "b2"
};                                                               // 116 bytes

// Joins the names with commas, so that one comparison checks number, order and content. An empty
// list gives an empty text.
std::string Names(CChannelArray& list)
{
    std::string s;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (i) s += ',';
        s += ToUtf8(S(list[i]->GetName()));
    }
    return s;
}

std::string Names(CBouquetArray& list)
{
    std::string s;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (i) s += ',';
        s += ToUtf8(S(list[i]->GetName()));
    }
    return s;
}

// A file that cannot be opened gives an empty text, not an error; a search in the result then
// simply finds nothing.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sends failure traces to a log file of the test's own.
class TracedChannels : public ::testing::Test {
protected:
    // The order matters: the state directory is redirected before the trace is opened, and the log
    // path is asked for only once the trace is running.
    void SetUp() override
    {
        // The process id keeps test processes that run side by side from sharing a directory and
        // removing it under each other.
        m_dir = fs::temp_directory_path() / ("channels-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        const char* old = std::getenv("XDG_STATE_HOME");
        m_hadState = old != nullptr;
        // Copied at once, because the pointer from getenv may become invalid with the setenv
        // below.
        if (old) m_oldState = old;
        setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
        // When this fails, gtest skips the test body but still runs TearDown, so the environment
        // is restored in that case too.
        ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE, u"channels.log"));
        m_log = KernwerkGetLogFilePath();
    }
    // Undoes SetUp: the trace is closed before its directory is removed, and the variable gets its
    // former value back or is unset if it did not exist.
    void TearDown() override
    {
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(0);
        if (m_hadState) setenv("XDG_STATE_HOME", m_oldState.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    std::string m_log;
    std::string m_oldState;
    // Kept apart from m_oldState because a variable set to an empty text must be restored as
    // empty, not unset.
    bool m_hadState = false;
};

}  // namespace

// Checks both directions against the hand-written bytes, so that an error made alike in storing
// and loading cannot cancel itself out. Comparing through Hex makes a mismatch readable as rows of
// 16 bytes.
TEST(BouquetArchive, TwoBouquetsWithOneChannelEach)
{
    CBouquetArray list;
    FillTwoBouquets(list);
    // Guards the table itself: the offsets in its remarks, and the cuts in the next test, hold
    // only for this length.
    ASSERT_EQ(kTwoBouquets.size(), 116u);
    EXPECT_EQ(Hex(Store(list)), Hex(kTwoBouquets));

    // Loading appends behind what the list holds.
    CBouquetArray back;
    // An entry that is already there shows the appending: one old bouquet plus two loaded ones
    // must give three, with the old one in front.
    back.Add(new CBouquet(u"old", u"Old"));
    Load(back, kTwoBouquets);
    ASSERT_EQ(Names(back), "Old,News,Kids");
    EXPECT_EQ(S(back[1]->GetID()), S(u"b1"));
    // FillTwoBouquets set "fav", but the archive has no field for it, so a loaded bouquet starts
    // with an empty one.
    EXPECT_EQ(S(back[1]->GetFavID()), S(u""));
    CChannelArray* channels = back[2]->GetChannels();
    ASSERT_EQ(channels->GetSize(), 1);
    EXPECT_EQ(S(channels->GetAt(0)->GetID()), S(u"1:0:2"));
    EXPECT_EQ(S(channels->GetAt(0)->GetBouquetID()), S(u"b2"));
    EXPECT_EQ(S(channels->GetAt(0)->GetName()), S(u"Two"));

    // As a framework object the list carries its class name and schema ahead of the same bytes.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // The cast selects the archive operator for object pointers, which writes the class
        // information and then calls Serialize. Store calls Serialize directly and so yields the
        // bare bytes.
        ar << static_cast<const CObject*>(&list);
        ar.Close();
    }
    // Writing left the position at the end of the file; without the rewind the load would find no
    // data.
    file.SeekToBegin();
    CBouquetArray* pLoaded = nullptr;
    {
        CArchive ar(&file, CArchive::load);
        // The operator creates the list from the class name in the archive. The pointer belongs to
        // the caller, hence the delete below, and the new list holds only the two stored bouquets.
        ar >> pLoaded;
    }
    ASSERT_NE(pLoaded, nullptr);
    EXPECT_EQ(Names(*pLoaded), "News,Kids");
    delete pLoaded;
}

// The two lists treat short data differently: the bouquet list lets the archive exception through,
// while the channel list inside a bouquet ends its own loading without one. A cut in channel data
// therefore shows as an exception only if another bouquet has still to be read.
TEST(BouquetArchive, DamagedListPassesTheErrorOn)
{
    struct Case {
        // Number of bytes kept from the start of kTwoBouquets.
        size_t cut;
        const char* bouquets;  // what the list holds afterwards: name/channel count
        bool throws;
    };
    // The cuts follow the offsets noted in the table. 16 keeps the four header bytes of the first
    // name but none of its text, so that bouquet is not added. 40 keeps two bytes of the channel
    // id that starts at 38; the bouquet stays, without the channel. 110 keeps two bytes of the
    // bouquet id that starts at 108.
    const Case cases[] = {
        {2, "", true},                 // inside the count
        {16, "", true},                // inside the first name
        {40, "News/0", true},          // inside the first channel: that list stops quietly, the next bouquet fails
        {70, "News/1", true},          // inside the second name
        {110, "News/1,Kids/0", false}, // inside the last channel: nothing left to fail
        {116, "News/1,Kids/1", false}, // whole
    };
    for (const Case& c : cases) {
        CBouquetArray list;
        bool thrown = false;
        try {
            Load(list, Bytes(kTwoBouquets.begin(), kTwoBouquets.begin() + static_cast<long>(c.cut)));
        } catch (CArchiveException* e) {
            thrown = true;
            EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
            e->Delete();
        }
        EXPECT_EQ(thrown, c.throws) << c.cut;
        // Builds the same form as the table, for example "News/1,Kids/0", so that one comparison
        // covers the bouquets and their channel counts.
        std::string got;
        for (int i = 0; i < list.GetSize(); ++i)
            got += (i ? "," : "") + ToUtf8(S(list[i]->GetName())) + "/" + std::to_string(list[i]->GetChannels()->GetSize());
        EXPECT_EQ(got, c.bouquets) << c.cut;
    }
}

TEST_F(TracedChannels, ChannelListDropsIncompleteRecordsAndStopsQuietly)
{
    Builder b;
    // The count includes the record that will be dropped. Its three texts are still read in full,
    // so the third record starts at the right place.
    b.Int(3);
    b.Text(u" One ").Text(u" 1:0:1 ").Text(u" b1 ");  // trimmed on load
    b.Text(u"Two").Text(u"1:0:2").Text(u"");          // no bouquet id: dropped
    b.Text(u"Three").Text(u"1:0:3").Text(u"b1");
    CChannelArray list;
    // Must stay in front: loading appends to a channel list just as it does to a bouquet list.
    list.Add(NewChannel(u"b0", u"1:0:0", u"Zero"));
    Load(list, b.b);
    EXPECT_EQ(Names(list), "Zero,One,Three");
    EXPECT_EQ(S(list[1]->GetID()), S(u"1:0:1"));
    EXPECT_EQ(S(list[1]->GetBouquetID()), S(u"b1"));

    // Cut inside the second record: the first channel, a trace, no exception.
    Builder cut;
    cut.Int(2).Text(u"One").Text(u"1:0:1").Text(u"b1").Text(u"Two").Text(u"1:0");
    // The last text "1:0" takes 4 header bytes and 6 bytes of text. Without the last 3 bytes the
    // text breaks off in the middle of its second character.
    cut.b.resize(cut.b.size() - 3);
    CChannelArray damaged;
    EXPECT_NO_THROW(Load(damaged, cut.b));
    EXPECT_EQ(Names(damaged), "One");
    // The log is read only after the trace is closed, so that the message has reached the file.
    // TearDown closes it once more.
    KernwerkCloseTrace();
    EXPECT_NE(ReadText(m_log).find("CChannelArray::Serialize: Error loading channels..."), std::string::npos)
        << ReadText(m_log);

    // Stored: only name, id and bouquet id.
    CChannelArray one;
    CChannel* p = NewChannel(u"b", u"i", u"n");
    p->SetSatIdx(u"19.2");
    p->SetComent(1);
    one.Add(p);
    // The expected size is 22 bytes: 4 for the count and three texts of 4 + 2 bytes each. The
    // satellite index and the comment mark set above must add nothing.
    EXPECT_EQ(Hex(Store(one)), Hex(Builder().Int(1).Text(u"n").Text(u"i").Text(u"b").b));
}

// Pins which comparisons respect case: bouquet ids do, bouquet names do not when searched for but
// do when moved, and channel ids do not.
TEST(BouquetLists, FindersAndMovers)
{
    CBouquetArray list;
    list.Add(new CBouquet(u"Id", u"Alpha"));
    list.Add(new CBouquet(u"id", u"Beta"));
    list.Add(new CBouquet(u"Id", u"Gamma"));  // the same id as the first: the first wins
    list[1]->AddChannel(NewChannel(u"id", u"1:0:A", u"Chan"));
    list[2]->AddChannel(NewChannel(u"Id", u"1:0:a", u"Other"));

    struct Find {
        LPCTSTR key;
        int byId;    // FindBouquetIndex
        int byName;  // index of FindBouquetByName, -1 for none
    };
    // "Id" must give index 0 although index 2 has the same id. "ID" matches nothing, while "alpha"
    // and "BETA" are found, but only by name.
    for (Find f : {Find{u"Id", 0, -1}, Find{u"id", 1, -1}, Find{u"ID", -1, -1}, Find{u"alpha", -1, 0},
                   Find{u"BETA", -1, 1}, Find{u"Delta", -1, -1}}) {
        EXPECT_EQ(list.FindBouquetIndex(f.key), f.byId) << ToUtf8(S(f.key));
        EXPECT_EQ(list.FindBouquet(f.key), f.byId < 0 ? nullptr : list[f.byId]) << ToUtf8(S(f.key));
        EXPECT_EQ(list.FindBouquetByName(f.key), f.byName < 0 ? nullptr : list[f.byName]) << ToUtf8(S(f.key));
    }
    EXPECT_EQ(list.FindBouquet(nullptr), nullptr);
    EXPECT_EQ(list.FindBouquetByName(nullptr), nullptr);

    // Channel ids ignore case; the first bouquet in order wins.
    CChannel* pFound = list.FindChannel(u"1:0:a");
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(S(pFound->GetName()), S(u"Chan"));
    EXPECT_EQ(list.FindChannel(u"1:0:b"), nullptr);

    // Only the value 1 moves towards the front. The rows with 0, 2 and 5 all move one place
    // towards the end, whatever the size of the number. FALSE means that nothing moved: already at
    // the edge, name not found, or no name.
    struct Move {
        LPCTSTR name;
        int up;
        BOOL result;
        const char* order;
    };
    // The rows work on one list, each starting from the order the previous one left, so they
    // cannot be rearranged freely. "beta" fails because the name must match in case here, unlike
    // in FindBouquetByName.
    for (Move m : {Move{u"Alpha", 1, FALSE, "Alpha,Beta,Gamma"}, Move{u"Gamma", 0, FALSE, "Alpha,Beta,Gamma"},
                   Move{u"Gamma", 2, FALSE, "Alpha,Beta,Gamma"}, Move{u"beta", 1, FALSE, "Alpha,Beta,Gamma"},
                   Move{nullptr, 1, FALSE, "Alpha,Beta,Gamma"}, Move{u"Beta", 1, TRUE, "Beta,Alpha,Gamma"},
                   Move{u"Beta", 0, TRUE, "Alpha,Beta,Gamma"}, Move{u"Alpha", 5, TRUE, "Beta,Alpha,Gamma"}}) {
        EXPECT_EQ(list.MoveElementByName(m.name, m.up), m.result) << m.order;
        EXPECT_EQ(Names(list), m.order);
    }

    // Selection dates through the bouquet list.
    COleDateTime out = Day(1);
    EXPECT_FALSE(list.IsChannelAlreadySelected(u"id", u"1:0:A", out));  // never selected
    EXPECT_EQ(out.GetStatus(), COleDateTime::invalid);
    // Set with "a" and read back with "A": the channel id ignores case, while the bouquet id "id"
    // must match exactly to reach the right bouquet.
    EXPECT_TRUE(list.SetChannelAlreadySelected(u"id", u"1:0:a", Day(3)));
    EXPECT_TRUE(list.IsChannelAlreadySelected(u"id", u"1:0:A", out));
    EXPECT_EQ(out, Day(3));
    // An unknown bouquet or channel leaves the output alone, whereas a known channel without a
    // selection overwrites it with an invalid date. The return value is FALSE in both cases, so
    // callers can tell them apart only by the date.
    out = Day(9);
    EXPECT_FALSE(list.IsChannelAlreadySelected(u"nope", u"1:0:A", out));
    EXPECT_FALSE(list.IsChannelAlreadySelected(u"id", u"1:0:Z", out));
    EXPECT_EQ(out, Day(9));  // untouched
    EXPECT_FALSE(list.SetChannelAlreadySelected(u"nope", u"1:0:A", Day(3)));
}

TEST(ChannelLists, FindersMarksAndUsableChannels)
{
    // Ids lose the blanks around them, and a null name becomes an empty text.
    CBouquet bouquet(u"  b ", nullptr);
    EXPECT_EQ(S(bouquet.GetID()), S(u"b"));
    EXPECT_EQ(S(bouquet.GetName()), S(u""));
    // A null channel is ignored; the count of 3 below would otherwise be 4.
    bouquet.AddChannel(nullptr);
    CChannel* comment = NewChannel(u"b", u"1:64:0:0:0:0:0:0:0:0:", u"--- News ---");
    comment->SetComent(1);
    bouquet.AddChannel(comment);
    bouquet.AddChannel(NewChannel(u"b", u"1:0:1:2", u"Plain"));
    bouquet.AddChannel(NewChannel(u"b", u"1:0:1:3:http%3a//host/x", u"Stream"));
    // A reference to the list inside the bouquet, not a copy: marks and dates set through either
    // one are seen by the other.
    CChannelArray& list = *bouquet.GetChannels();
    ASSERT_EQ(list.GetSize(), 3);

    struct Usable {
        int icam;
        int skipComment;
        const char16_t* name;  // NULL: none
    };
    // Both arguments are compared by value, not taken as yes or no. An icam of 2 fits neither
    // plain nor stream channels and finds nothing; a skipComment of 2 lets comments through just
    // as 0 does. With icam 1 the comment is passed over in any case, because its id holds no
    // stream address.
    for (Usable u : {Usable{0, 1, u"Plain"}, Usable{0, 0, u"--- News ---"}, Usable{1, 1, u"Stream"},
                     Usable{1, 0, u"Stream"}, Usable{2, 1, nullptr}, Usable{0, 2, u"--- News ---"}}) {
        CChannel* p = bouquet.FindFirstUsableChannel(u.icam, u.skipComment);
        if (!u.name) {
            EXPECT_EQ(p, nullptr) << u.icam << u.skipComment;
        } else {
            ASSERT_NE(p, nullptr) << u.icam << u.skipComment;
            EXPECT_EQ(S(p->GetName()), S(u.name)) << u.icam << u.skipComment;
        }
    }

    EXPECT_EQ(list.FindChannel(u"1:0:1:2"), list[1]);
    // Case is ignored over the whole id, the address part included.
    EXPECT_EQ(list.FindChannel(u"1:0:1:3:HTTP%3A//HOST/X"), list[2]);
    EXPECT_EQ(list.FindChannel(nullptr), nullptr);
    EXPECT_EQ(list.FindChannelByName(u"plain"), list[1]);
    // The name must match as a whole; the beginning of a name is not enough.
    EXPECT_EQ(list.FindChannelByName(u"Plai"), nullptr);

    // Returns the first channel without a mark, and comment lines count as channels here. Marking
    // the first two moves the answer on to the third, and marking all three leaves none.
    EXPECT_EQ(list.FindFirstChannel(), list[0]);
    EXPECT_TRUE(list.SetMarked(u"1:64:0:0:0:0:0:0:0:0:", 1));
    EXPECT_TRUE(list.SetMarked(u"1:0:1:2", 1));
    EXPECT_FALSE(list.SetMarked(u"1:0:9", 1));
    EXPECT_EQ(list.FindFirstChannel(), list[2]);
    list.SetMarked(u"1:0:1:3:http%3a//host/x", 1);
    EXPECT_EQ(list.FindFirstChannel(), nullptr);
    list.UnmarkAll();
    EXPECT_EQ(list.FindFirstChannel(), list[0]);

    COleDateTime out;
    EXPECT_TRUE(bouquet.SetChannelAlreadySelected(u"1:0:1:2", Day(2)));
    EXPECT_TRUE(bouquet.IsChannelAlreadySelected(u"1:0:1:2", out));
    EXPECT_EQ(out, Day(2));
    EXPECT_FALSE(bouquet.SetChannelAlreadySelected(u"x", Day(2)));
}

TEST(Channel, TextsIdsAndDefaults)
{
    // A default channel has no ids: it is neither valid nor complete, and its dates and counts
    // must still be readable.
    CChannel none;
    COleDateTime out = Day(1);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.IsComplete());
    EXPECT_FALSE(none.IsAlreadySelected(out));
    EXPECT_EQ(out.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(none.GetLastEPGRefresh(), 0.0);
    EXPECT_FALSE(none.HasSubChannel());
    EXPECT_EQ(none.GetEPGCount(), 0);
    // The guide is created by this request; the count above had to answer 0 without one.
    EXPECT_TRUE(none.GetEPGArray()->IsLoadable());

    // The texts are trimmed on construction, tabs as well as blanks.
    CChannel c(u" b1 ", u"\t1:0:1 ", u" One", u" 19.2E ", Day(4), 1, 0, 0);
    EXPECT_EQ(S(c.GetBouquetID()), S(u"b1"));
    EXPECT_EQ(S(c.GetID()), S(u"1:0:1"));
    EXPECT_EQ(S(c.GetName()), S(u"One"));
    EXPECT_EQ(S(c.GetSatIdx()), S(u"19.2E"));
    EXPECT_TRUE(c.IsMarked());
    EXPECT_TRUE(c.IsAlreadySelected(out));
    EXPECT_EQ(out, Day(4));
    EXPECT_TRUE(c.IsComplete());
    c.SetName(nullptr);
    c.SetName(u"  Eins  ");
    // A null name keeps the current one. The constructor differs from this: there, null gives an
    // empty name.
    c.SetName(nullptr);
    EXPECT_EQ(S(c.GetName()), S(u"Eins"));
    c.SetLastEPGRefresh(Day(5));
    EXPECT_EQ(c.GetLastEPGRefresh(), Day(5).m_dt);

    // Equality rests on bouquet id and channel id alone; name, selection date and mark differ
    // here. The bouquet id is compared with case, so "B1" makes the channels unequal.
    CChannel sameKey(u"b1", u"1:0:1", u"Other name", nullptr, COleDateTime(), 0, 0, 0);
    EXPECT_TRUE(c == sameKey);
    sameKey.SetBouquetID(u"B1");
    EXPECT_TRUE(c != sameKey);
    c.SetInvalid();
    EXPECT_FALSE(c.IsValid());

    struct HD {
        const char16_t* name;
        BOOL hd;
    };
    // The rows accept "HD" in either case when a blank stands before it, and more letters may
    // follow, as in "HDTV". At the start of the name or joined to a word, as in "ZDFHD", it does
    // not count.
    for (HD h : {HD{u"Das Erste HD", TRUE}, HD{u"arte hd", TRUE}, HD{u"HD Film", FALSE}, HD{u"News HDTV", TRUE},
                 HD{u"Sky Cinema", FALSE}, HD{u"ZDFHD", FALSE}, HD{nullptr, FALSE}})
        EXPECT_EQ(CChannel::IsChannnelNameHD(h.name), h.hd) << (h.name ? ToUtf8(S(h.name)) : "null");

    // A comment is known by seven successive zero fields anywhere in the id. This id has eight;
    // the one that is refused below has six in a row, as its other zero stands alone.
    EXPECT_TRUE(CChannel::IsComment(u"1:64:0:0:0:0:0:0:0:0:"));
    EXPECT_TRUE(CChannel::IsComment(CString(u"x") + CChannel::COMMENTID));
    EXPECT_FALSE(CChannel::IsComment(u"1:0:1:0:0:0:0:0:0:1:"));  // six successive zero fields only
    EXPECT_EQ(S(CChannel::COMMENTID), S(u"0:0:0:0:0:0:0:"));
    EXPECT_EQ(CChannel::MIN_EPG_COUNT, 80);

    // Filled beforehand to show that both outputs are written even when there is no address: the
    // whole id goes to the first and " - " to the second.
    CString ref = u"x", url = u"y";
    EXPECT_FALSE(CChannel::SplittICAMId(u"1:0:1:", ref, url));
    EXPECT_EQ(ref, S(u"1:0:1:"));
    EXPECT_EQ(url, S(u" - "));
    // The split is made where the address begins, and everything after that belongs to it,
    // including ":Name".
    EXPECT_TRUE(CChannel::SplittICAMId(u"1:0:1:http://h/s:Name", ref, url));
    EXPECT_EQ(ref, S(u"1:0:1:"));
    EXPECT_EQ(url, S(u"http://h/s:Name"));
    CString same = u"4097:0:http://a";
    EXPECT_TRUE(CChannel::SplittICAMId(same, same, url));  // outputs may be the id itself
    EXPECT_EQ(same, S(u"4097:0:"));
    EXPECT_EQ(url, S(u"http://a"));

    // With two addresses in the id the result starts at the first one and runs to the end.
    CString id = u"1:0:http://a/http://b";
    EXPECT_EQ(CChannel::GetICamID(id), S(u"http://a/http://b"));
    CString plain = u"1:0:1";
    EXPECT_EQ(CChannel::GetICamID(plain), S(u""));
    CChannel stream(u"b", u"1:0:http://a", u"S", nullptr, COleDateTime(), 0, 0, 0);
    EXPECT_TRUE(stream.IsICAM());
    EXPECT_EQ(stream.GetICamID(), S(u"http://a"));
    EXPECT_FALSE(CChannel::IsICAM(nullptr));
    EXPECT_FALSE(CChannel::IsICAM(u"1:0:HTTP"));  // the marker is lower case
}

// Copies must share no guide entry and no sub-channel with their source, since each channel owns
// its own. A move passes the guide entries on, which is checked by comparing pointers.
TEST(Channel, CopiesAreDeepAndMovesHandOver)
{
    CChannel source(u"b", u"1:0:1", u"One", u"s", Day(1), 1, 1, 0);
    source.SetLastEPGRefresh(Day(2));
    source.GetEPGArray()->Add(new CEPG(u"e1", Day(1), 0.1, u"t", u"d"));
    source.GetEPGArray()->Add(new CEPG(u"e2", Day(2), 0.1, u"t", u"d"));
    // Lives on the stack, so the channel could not take ownership of it; SetSubChannel has to make
    // a copy.
    CChannel sub(u"b", u"1:0:2", u"Sub", nullptr, COleDateTime(), 0, 0, 0);
    source.SetSubChannel(&sub);
    ASSERT_TRUE(source.HasSubChannel());
    EXPECT_NE(source.GetSubChannel(), &sub);  // a copy: the caller keeps its object

    CChannel copy(source);
    EXPECT_EQ(S(copy.GetName()), S(u"One"));
    EXPECT_EQ(S(copy.GetSatIdx()), S(u"s"));
    EXPECT_TRUE(copy.IsComment());
    EXPECT_TRUE(copy.IsMarked());
    EXPECT_EQ(copy.GetLastEPGRefresh(), Day(2).m_dt);
    ASSERT_EQ(copy.GetEPGCount(), 2);
    // Different entry objects with equal content: the first check alone would pass for wrong data,
    // the second alone for shared entries.
    EXPECT_NE(copy.GetEPGArray()->GetAt(0), source.GetEPGArray()->GetAt(0));
    EXPECT_TRUE(*copy.GetEPGArray() == *source.GetEPGArray());
    ASSERT_TRUE(copy.HasSubChannel());
    EXPECT_NE(copy.GetSubChannel(), source.GetSubChannel());
    EXPECT_EQ(S(copy.GetSubChannel()->GetName()), S(u"Sub"));

    // Giving a channel its own sub-channel, or copying that into it, must not read freed memory.
    copy.SetSubChannel(copy.GetSubChannel());
    ASSERT_TRUE(copy.HasSubChannel());
    EXPECT_EQ(S(copy.GetSubChannel()->GetName()), S(u"Sub"));
    // The source of this assignment is owned by its target. The assignment also removes that
    // sub-channel and empties the guide, so everything needed from the source has to be taken
    // before it is freed.
    copy = *copy.GetSubChannel();
    EXPECT_EQ(S(copy.GetName()), S(u"Sub"));
    EXPECT_FALSE(copy.HasSubChannel());
    EXPECT_EQ(copy.GetEPGCount(), 0);
    copy.SetSubChannel(nullptr);
    EXPECT_FALSE(copy.HasSubChannel());

    // Remembered before the move, because the source's guide is empty afterwards.
    CEPG* first = source.GetEPGArray()->GetAt(0);
    CChannel target(u"x", u"y", u"z", nullptr, COleDateTime(), 0, 0, 0);
    // This entry must be gone after the move: the guide is replaced, giving 2 entries and not 3.
    target.GetEPGArray()->Add(new CEPG(u"old", 0, 0, nullptr, nullptr));
    target = std::move(source);
    EXPECT_EQ(S(target.GetName()), S(u"One"));
    EXPECT_EQ(target.GetEPGCount(), 2);
    EXPECT_EQ(target.GetEPGArray()->GetAt(0), first);  // handed over, not copied
    EXPECT_TRUE(target.HasSubChannel());
    EXPECT_EQ(target.GetLastEPGRefresh(), Day(2).m_dt);
    EXPECT_FALSE(source.HasSubChannel());
    EXPECT_EQ(source.GetEPGCount(), 0);
    EXPECT_EQ(S(source.GetName()), S(u"One"));  // texts are copied, not taken
    CChannel probe;
    // Reads from a channel that has been moved from: its texts and refresh date are still there,
    // only the guide and the sub-channel have left.
    probe = source;  // the copy carries the source's refresh date with its status
    EXPECT_EQ(probe.GetLastEPGRefresh(), Day(2).m_dt);

    CChannel built(std::move(target));
    EXPECT_EQ(built.GetEPGCount(), 2);
    EXPECT_EQ(target.GetEPGCount(), 0);
    built.ClearEPGArray();
    EXPECT_EQ(built.GetEPGCount(), 0);
}

// A channel's guide is made when first asked for: one guide however many threads ask at once, and
// the guide a caller holds stays that channel's through copies and moves into it.
TEST(Channel, GuideIsMadeOnceAndStaysPut)
{
    // Whether the two requests really meet depends on timing, so the race is repeated with a fresh
    // channel each time.
    for (int round = 0; round < 50; ++round) {
        CChannel channel(u"b", u"1:0:1", u"One", nullptr, COleDateTime(), 0, 0, 0);
        EXPECT_EQ(channel.GetEPGCount(), 0);
        // Each thread writes its own slot, and both are compared only after the join, so the test
        // adds no data race of its own.
        CEPGArray* seen[2] = {};
        std::thread other([&] { seen[1] = channel.GetEPGArray(); });
        seen[0] = channel.GetEPGArray();
        other.join();
        ASSERT_EQ(seen[0], seen[1]);

        seen[0]->Add(new CEPG(u"e1", Day(1).m_dt, 0.1, u"t", u"d"));
        EXPECT_EQ(channel.GetEPGCount(), 1);
        // The guide object is emptied and kept, not replaced; a caller still holding seen[0] would
        // otherwise be left with a freed pointer.
        channel = CChannel(u"b", u"1:0:2", u"Two", nullptr, COleDateTime(), 0, 0, 0);  // no guide
        EXPECT_EQ(channel.GetEPGArray(), seen[0]);
        EXPECT_EQ(channel.GetEPGCount(), 0);
        CChannel withGuide(u"b", u"1:0:3", u"Three", nullptr, COleDateTime(), 0, 0, 0);
        withGuide.GetEPGArray()->Add(new CEPG(u"e2", Day(2).m_dt, 0.1, u"t", u"d"));
        // The entries are copied into the existing guide: the count becomes 1 and the address
        // stays the same.
        channel = withGuide;
        EXPECT_EQ(channel.GetEPGArray(), seen[0]);
        EXPECT_EQ(channel.GetEPGCount(), 1);
    }
}

// Loading an object from an archive looks its class up by name and checks the schema number, so a
// change to either would make lists already stored as objects unreadable.
TEST(Channel, RegisteredClasses)
{
    struct Reg {
        CRuntimeClass* cls;
        const char* name;
        CRuntimeClass* base;
    };
    for (Reg r : {Reg{RUNTIME_CLASS(CBouquet), "CBouquet", RUNTIME_CLASS(CDragDropObject)},
                  Reg{RUNTIME_CLASS(CBouquetArray), "CBouquetArray", RUNTIME_CLASS(CObject)},
                  Reg{RUNTIME_CLASS(CChannel), "CChannel", RUNTIME_CLASS(CDragDropObject)},
                  Reg{RUNTIME_CLASS(CChannelArray), "CChannelArray", RUNTIME_CLASS(CObject)}}) {
        EXPECT_EQ(CRuntimeClass::FromName(r.name), r.cls) << r.name;
        EXPECT_EQ(r.cls->m_pBaseClass, r.base) << r.name;
        EXPECT_EQ(r.cls->m_wSchema, 0u) << r.name;
        // Creation by name needs a default constructor in each class. The object belongs to the
        // caller.
        CObject* p = CRuntimeClass::CreateObject(r.name);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->GetRuntimeClass(), r.cls);
        delete p;
    }
}

TEST(BouquetLists, CopiesAreDeepAndMovesHandOver)
{
    CBouquetArray source;
    FillTwoBouquets(source);
    CBouquetArray copy(source);
    ASSERT_EQ(Names(copy), "News,Kids");
    EXPECT_NE(copy[0], source[0]);
    EXPECT_NE(copy[0]->GetChannels()->GetAt(0), source[0]->GetChannels()->GetAt(0));
    // A copy carries this id, although the archive form leaves it out.
    EXPECT_EQ(S(copy[0]->GetFavID()), S(u"fav"));
    const CBouquetArray& alias = copy;
    // Assigning the list to itself must not clear the elements before they are copied.
    copy = alias;
    EXPECT_EQ(Names(copy), "News,Kids");

    CBouquet* first = source[0];
    CBouquetArray moved(std::move(source));
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(moved[0], first);
    // The target already holds two bouquets; they are replaced by the moved ones, not joined with
    // them.
    copy = std::move(moved);
    EXPECT_EQ(copy[0], first);
    EXPECT_TRUE(moved.IsEmpty());

    CChannelArray channels;
    channels.Add(NewChannel(u"b", u"1", u"A"));
    CChannelArray channelCopy;
    channelCopy.Add(NewChannel(u"b", u"2", u"B"));
    // Assignment replaces the content, unlike loading, which appends: "B" must be gone.
    channelCopy = channels;
    EXPECT_EQ(Names(channelCopy), "A");
    EXPECT_NE(channelCopy[0], channels[0]);
    CChannel* a = channels[0];
    CChannelArray channelMoved(std::move(channels));
    EXPECT_EQ(channelMoved[0], a);
    EXPECT_TRUE(channels.IsEmpty());
}

// One channel list used by several threads at once: adders, removers, finders that use what they
// find under the list's lock, markers, copies and stores.
TEST(ChannelLists, SharedBetweenThreads)
{
    CChannelArray list;
    constexpr int kAdders = 3, kPerAdder = 200;
    std::atomic<int> removed {0};
    std::atomic<bool> done {false};
    // Counts the three adders and the four threads below, 7 in all, so that they start together. A
    // new thread has to be counted here: with a number larger than the threads that arrive, all of
    // them would wait forever.
    std::latch start(kAdders + 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
        // The number t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerAdder; ++i) {
                CString id;
                // The pair of thread and index makes each id unique among the 600 channels.
                id.Format(u"1:0:%d:%d", t, i);
                list.Add(NewChannel(u"b", id, u"name"));
            }
        });
    }
    threads.emplace_back([&] {  // remover: the last channel, under the lock
        start.arrive_and_wait();
        while (!done) {
            // Held from reading the size to the delete: the index n - 1 must still be the last one
            // when it is removed, and no finder may be using the channel when it is freed.
            // RemoveAt only takes the pointer out, so the channel is deleted here.
            CLocalAutoMutex lock(static_cast<const ICoreSyncObject*>(list), 0);
            const int n = list.GetSize();
            // Leaves ten channels in place so that the other threads still have something to work
            // on.
            if (n > 10) {
                CChannel* p = list[n - 1];
                list.RemoveAt(n - 1, 1);
                delete p;
                ++removed;
            }
        }
    });
    threads.emplace_back([&] {  // finder
        start.arrive_and_wait();
        for (int i = 0; !done; ++i) {
            CString id;
            // As 3 and 200 have no common factor, 600 successive values of i go through every id
            // once. An id not yet added or already removed is simply not found.
            id.Format(u"1:0:%d:%d", i % kAdders, i % kPerAdder);
            // Covers the search and the use of the result; without it the remover could delete the
            // channel in between.
            CLocalAutoMutex lock(static_cast<const ICoreSyncObject*>(list), 0);
            if (CChannel* p = list.FindChannel(id)) {
                EXPECT_EQ(S(p->GetName()), S(u"name"));
            }
        }
    });
    threads.emplace_back([&] {  // marker
        start.arrive_and_wait();
        for (int i = 0; !done; ++i) {
            CString id;
            id.Format(u"1:0:0:%d", i % kPerAdder);
            // Called without a lock, so the list must protect itself. The result is ignored
            // because the id may be missing at the moment.
            list.SetMarked(id, 1);
            if (i % 50 == 0) list.UnmarkAll();
            // Finding and checking are one step under the lock. This thread is the only one that
            // sets marks, so the channel found must still be unmarked.
            CLocalAutoMutex lock(static_cast<const ICoreSyncObject*>(list), 0);
            if (CChannel* p = list.FindFirstChannel()) {
                EXPECT_FALSE(p->IsMarked());
            }
        }
    });
    threads.emplace_back([&] {  // copier and store: each a consistent snapshot
        start.arrive_and_wait();
        while (!done) {
            CChannelArray copy;
            // No lock is taken here: the assignment itself has to keep the source unchanged while
            // it copies. The copy is private to this thread and can be walked without one.
            copy = list;
            for (int i = 0; i < copy.GetSize(); ++i) EXPECT_TRUE(copy[i]->IsComplete());
            const Bytes stored = Store(list);
            CChannelArray back;
            Load(back, stored);
            // Rebuilds the stored count from its four bytes, lowest first: 0x58 0x02 0x00 0x00
            // gives 88 + 512 = 600. If the list changed between writing the count and the records,
            // the number loaded would differ from it.
            const int count = static_cast<int>(stored[0] | stored[1] << 8 | stored[2] << 16 | stored[3] << 24);
            EXPECT_EQ(back.GetSize(), count);
        }
    });
    // The adders end by themselves and are joined first; the other four run until done is set, so
    // they work during the whole time of adding. Joining one of them before that would wait
    // forever.
    for (int t = 0; t < kAdders; ++t) threads[static_cast<size_t>(t)].join();
    done = true;
    for (size_t t = kAdders; t < threads.size(); ++t) threads[t].join();

    // Each of the 600 channels added must be either still in the list or counted by the remover; a
    // lost or doubled entry breaks the sum.
    EXPECT_EQ(list.GetSize() + removed, kAdders * kPerAdder);
    for (int i = 0; i < list.GetSize(); ++i) EXPECT_TRUE(list[i]->IsComplete());
}
