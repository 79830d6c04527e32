// The readers of the receiver's list replies, family by family, on the simulator's fixture replies
// and on variants of them: comment and "." / ".." entries, missing line ends, empty titles,
// replies that are not XML, Fortis dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "CoreTools.h"
#include "FORTISService.h"
#include "ReceiverListParser.h"

namespace {

// COleDateTime values and event durations count in days, so one second is 1/86400.
const double kSecond = 1.0 / 86400.0;
const char16_t kE1Channel[] = u"1:0:1:2ee3:441:1:c00000:0:0:0:";

// The fixture body as the reader hands it over: decoded into UTF-16.
CString Fixture(const std::string& family, const std::string& file)
{
    // Binary mode keeps the CR LF pairs of a fixture as they are, and the line-end tests depend on
    // them.
    std::ifstream in(std::string(QANVIS_SOURCE_DIR) + "/tools/receiver-sim/fixtures/" + family + "/" + file,
                     std::ios::binary);
    // A function that returns a value cannot use ASSERT. A missing fixture is therefore recorded
    // as a failure and the test goes on with an empty text.
    EXPECT_TRUE(in) << family << "/" << file;
    return CString(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).c_str());
}

std::string S(LPCTSTR text) { return ToUtf8(CString(text)); }

// Continues one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa". The tests use it to derive the expected number of events from the fixture itself.
int Count(const CString& text, LPCTSTR what)
{
    int n = 0;
    for (int p = text.Find(what); p >= 0; p = text.Find(what, p + 1)) ++n;
    return n;
}

// Strips every CR and LF at the end, not just one pair: "a\r\n\r\n" becomes "a". The parameter is
// a copy, so the caller's text stays whole.
CString WithoutLastLineEnd(CString text)
{
    text.TrimRight(u"\r\n");
    return text;
}

// Collects the names in list order, so that one comparison covers count, order and text.
std::vector<std::string> Names(CChannelArray& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(S(list.GetAt(i)->GetName()));
    return out;
}

std::vector<std::string> Names(CBouquetArray& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(S(list.GetAt(i)->GetName()));
    return out;
}

// The day number that the guide readers are expected to store for this local time, for comparison
// with CEPG::GetTime().
double Local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return COleDateTime(year, month, day, hour, minute, second).m_dt;
}

class ReceiverListParser : public ::testing::Test {
protected:
    // The expected local times are those of the zone the suite runs in.
    static void SetUpTestSuite()
    {
        // Runs once before the first test of the suite. The zone must be set before any Unix time
        // is converted, as the expected values are Berlin's.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

}  // namespace

// ---------------- Neutrino ----------------

TEST_F(ReceiverListParser, NeutrinoBouquetsWithLfOrCrLfLineEnds)
{
    const std::vector<std::string> names = {"Favourites (TV)", "Sim Vollprogramme", "Sim Regional", "Sim Sport"};
    // Both families must give identical names, so a CR from a CR LF line end may not stay attached
    // to a name.
    for (const char* family : {"neutrino-sd", "neutrino-hd"}) {
        SCOPED_TRACE(family);
        CBouquetArray bouquets;
        CReceiverListParser::ReadNeutrinoBouquets(Fixture(family, "bouquets.txt"), bouquets);
        ASSERT_EQ(Names(bouquets), names);
        for (int i = 0; i < bouquets.GetSize(); ++i) EXPECT_EQ(S(bouquets.GetAt(i)->GetID()), std::to_string(i + 1));
    }
}

TEST_F(ReceiverListParser, NeutrinoLineVariants)
{
    struct Case {
        const char* name;
        CString reply;
        std::vector<std::string> ids;
        std::vector<std::string> names;
    };
    const CString bouquets = Fixture("neutrino-hd", "bouquets.txt");
    // The reader splits at the first blank, so "7 Sim  Sport  Extra" keeps its double blanks in
    // the name. A line without a blank becomes a name with an empty id. An empty line ends the
    // list, which loses "2 B". A missing last line end is tolerated after earlier lines, but a
    // reply without any line end gives nothing.
    const Case cases[] = {
        // A last line without its line end keeps its name.
        {"missing last line end", WithoutLastLineEnd(bouquets), {"1", "2", "3", "4"},
         {"Favourites (TV)", "Sim Vollprogramme", "Sim Regional", "Sim Sport"}},
        {"no line end at all", u"1 Favoriten", {}, {}},
        {"empty reply", u"", {}, {}},
        {"stops at an empty CR LF line", u"1 A\r\n\r\n2 B\r\n", {"1"}, {"A"}},
        {"name with blanks", u"7 Sim  Sport  Extra\n", {"7"}, {"Sim  Sport  Extra"}},
        // The number is never taken from the next line.
        {"line without a blank", u"Favoriten\n2 Sport\n", {"", "2"}, {"Favoriten", "Sport"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBouquetArray list;
        CReceiverListParser::ReadNeutrinoBouquets(c.reply, list);
        // Has to be an ASSERT: the loop indexes c.ids and c.names by the position in the list.
        ASSERT_EQ(list.GetSize(), static_cast<int>(c.ids.size()));
        for (int i = 0; i < list.GetSize(); ++i) {
            EXPECT_EQ(S(list.GetAt(i)->GetID()), c.ids[i]);
            EXPECT_EQ(S(list.GetAt(i)->GetName()), c.names[i]);
        }
    }
}

TEST_F(ReceiverListParser, NeutrinoChannelsTakeTheIdWordAndTheBouquet)
{
    for (const char* family : {"neutrino-sd", "neutrino-hd"}) {
        SCOPED_TRACE(family);
        CChannelArray channels;
        // The second argument is not looked up in the reply. It is the bouquet id that the
        // channels read here are given, as the check of GetBouquetID() shows.
        CReceiverListParser::ReadNeutrinoBouquetChannels(Fixture(family, "bouquet_1_tv.txt"), u"1", channels);
        ASSERT_EQ(channels.GetSize(), 10);
        EXPECT_EQ(S(channels.GetAt(0)->GetID()), "c00003f300012b66");
        EXPECT_EQ(S(channels.GetAt(0)->GetName()), "Kanal Eins HD");
        EXPECT_EQ(S(channels.GetAt(0)->GetBouquetID()), "1");
        EXPECT_EQ(S(channels.GetAt(9)->GetName()), "Seeblick Eins HD");

        CChannelArray all;
        CReceiverListParser::ReadNeutrinoChannels(Fixture(family, "channellist.txt"), u"all", all);
        ASSERT_EQ(all.GetSize(), 100);
        EXPECT_EQ(S(all.GetAt(99)->GetID()), "c00003fc00012bc9");
        for (int i = 0; i < all.GetSize(); ++i) {
            EXPECT_TRUE(all.GetAt(i)->IsComplete());
            EXPECT_FALSE(all.GetAt(i)->IsComment());
        }
    }
    CChannelArray hd;
    CReceiverListParser::ReadNeutrinoChannels(Fixture("neutrino-hd", "channellist.txt"), u"all", hd);
    EXPECT_EQ(S(hd.GetAt(40)->GetName()), "Stadtfunk Eins");
    // The umlaut also checks the way through UTF-16 and back, from the fixture's bytes to the text
    // that S() returns.
    EXPECT_EQ(S(hd.GetAt(14)->GetName()), "Nordlicht Fünf");
}

// ---------------- Enigma 2 ----------------

TEST_F(ReceiverListParser, Enigma2BouquetsCarryTheEscapedReference)
{
    CBouquetArray bouquets;
    ASSERT_EQ(CReceiverListParser::ReadEnigma2Bouquets(Fixture("enigma2", "bouquets_tv.xml"), bouquets),
              CReceiverListParser::Enigma2Complete);
    ASSERT_EQ(Names(bouquets),
              (std::vector<std::string> {"Favourites (TV)", "Sim Vollprogramme", "Sim Regional", "Sim Sport"}));
    // The reference is stored ready for a request path: blanks have become %20 and quotes %22,
    // while the colons stay. The fav id remains empty here; it is filled for Fortis groups.
    EXPECT_EQ(S(bouquets.GetAt(0)->GetID()),
              "1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22userbouquet.favourites.tv%22%20ORDER%20BY%20bouquet");
    EXPECT_EQ(S(bouquets.GetAt(0)->GetFavID()), "");
}

TEST_F(ReceiverListParser, Enigma2BouquetChannelsSkipDotsAndMarkComments)
{
    const CString reply = Fixture("enigma2", "bouquet_tv_favourites.xml");
    CChannelArray channels;
    ASSERT_EQ(CReceiverListParser::ReadEnigma2Channels(reply, u"fav", channels, TRUE),
              CReceiverListParser::Enigma2Complete);
    // The fixture has 13 entries. The "." and ".." entries are left out, which leaves ten channels
    // and the marker at index 4. A marker stays in the list and is told apart by IsComment().
    ASSERT_EQ(channels.GetSize(), 11);
    EXPECT_EQ(S(channels.GetAt(0)->GetName()), "Kanal Eins HD");
    EXPECT_EQ(S(channels.GetAt(0)->GetID()), "1:0:19:2B66:3F3:1:C00000:0:0:0:");
    EXPECT_EQ(S(channels.GetAt(0)->GetBouquetID()), "fav");
    CChannel* comment = channels.GetAt(4);
    EXPECT_EQ(S(comment->GetName()), "--- Sport ---");
    EXPECT_TRUE(comment->IsComment());
    EXPECT_EQ(S(comment->GetID()), "1:64:1:0:0:0:0:0:0:0::Sport");
    for (int i = 0; i < channels.GetSize(); ++i) EXPECT_EQ(channels.GetAt(i)->IsComment() != 0, i == 4) << i;

    // The flat lists keep every entry.
    CChannelArray unfiltered;
    // With FALSE as the last argument nothing is filtered, so ".." is an ordinary channel at index
    // 1.
    CReceiverListParser::ReadEnigma2Channels(reply, u"fav", unfiltered, FALSE);
    EXPECT_EQ(unfiltered.GetSize(), 13);
    EXPECT_EQ(S(unfiltered.GetAt(1)->GetName()), "..");

    CChannelArray all;
    ASSERT_EQ(CReceiverListParser::ReadEnigma2Channels(Fixture("enigma2", "allservices.xml"), u"", all, FALSE),
              CReceiverListParser::Enigma2Complete);
    EXPECT_EQ(all.GetSize(), 100);
    EXPECT_EQ(S(all.GetAt(14)->GetName()), "Nordlicht Fünf");
}

TEST_F(ReceiverListParser, Enigma2ReferencesWithBlanksAndQuotesAreStoredEscaped)
{
    // The reference mixes an escape that is already there (%3a) with a raw blank. Just the blank
    // may change: escaping the percent sign as well would turn %3a into %253a and spoil the
    // address.
    const CString reply = u"<e2servicelist><e2service>"
                          u"<e2servicereference>1:0:1:1:1:1:0:0:0:0:http%3a//a.b/c d</e2servicereference>"
                          u"<e2servicename>Strom</e2servicename></e2service></e2servicelist>";
    CChannelArray channels;
    CReceiverListParser::ReadEnigma2Channels(reply, u"b", channels, TRUE);
    ASSERT_EQ(channels.GetSize(), 1);
    // An id escaped once stays as it is when a request path is escaped as a whole.
    EXPECT_EQ(S(channels.GetAt(0)->GetID()), "1:0:1:1:1:1:0:0:0:0:http%3a//a.b/c%20d");
    // Escaping the stored id a second time must change nothing, because ids are placed into
    // request paths that are then escaped as a whole.
    EXPECT_EQ(S(CCoreTools::StringToWebString(channels.GetAt(0)->GetID())), S(channels.GetAt(0)->GetID()));
    EXPECT_TRUE(channels.GetAt(0)->IsICAM());
}

TEST_F(ReceiverListParser, Enigma2FaultyServiceLists)
{
    struct Case {
        const char* name;
        CString reply;
        int result;
        int kept;
    };
    // Reading stops at the first entry that lacks an element. A is kept, B fails, and C is not
    // reached although it is complete, hence one entry and Enigma2EntryFailed. An element that is
    // present but empty counts as a name. A missing list and an empty list are different results,
    // so a caller can tell a refusal from a bouquet without channels.
    const Case cases[] = {
        {"not XML", u"<html><body>404 Not Found", CReceiverListParser::Enigma2NotLoaded, 0},
        {"no service list", u"<e2simplexmlresult><e2state>False</e2state></e2simplexmlresult>",
         CReceiverListParser::Enigma2NoList, 0},
        {"empty list", u"<e2servicelist/>", CReceiverListParser::Enigma2Complete, 0},
        {"entry without name",
         u"<e2servicelist><e2service><e2servicereference>1:0:1:A:</e2servicereference><e2servicename>A</e2servicename>"
         u"</e2service><e2service><e2servicereference>1:0:1:B:</e2servicereference></e2service>"
         u"<e2service><e2servicereference>1:0:1:C:</e2servicereference><e2servicename>C</e2servicename></e2service>"
         u"</e2servicelist>",
         CReceiverListParser::Enigma2EntryFailed, 1},
        {"empty name is a name", u"<e2servicelist><e2service><e2servicereference>1:0:1:A:</e2servicereference>"
                                 u"<e2servicename></e2servicename></e2service></e2servicelist>",
         CReceiverListParser::Enigma2Complete, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChannelArray channels;
        EXPECT_EQ(CReceiverListParser::ReadEnigma2Channels(c.reply, u"b", channels, TRUE), c.result);
        EXPECT_EQ(channels.GetSize(), c.kept);
        CBouquetArray bouquets;
        // The same reply goes to the bouquet reader as well: both readers must agree on the result
        // code and on the number of entries they keep.
        EXPECT_EQ(CReceiverListParser::ReadEnigma2Bouquets(c.reply, bouquets), c.result);
        EXPECT_EQ(bouquets.GetSize(), c.kept);
    }
}

TEST_F(ReceiverListParser, Enigma2SubServicesAreDefaultBuiltChannels)
{
    CChannelArray channels;
    ASSERT_EQ(CReceiverListParser::ReadEnigma2SubServices(Fixture("enigma2", "subservices.xml"), u"sub", channels),
              CReceiverListParser::Enigma2Complete);
    ASSERT_EQ(Names(channels), (std::vector<std::string> {"Kanal Eins HD", "Kanal Eins HD - Perspektive 1",
                                                          "Kanal Eins HD - Perspektive 2"}));
    COleDateTime selected;
    // A sub-service that has just been read must not count as selected already.
    EXPECT_FALSE(channels.GetAt(1)->IsAlreadySelected(selected));
    EXPECT_EQ(S(channels.GetAt(1)->GetBouquetID()), "sub");
    EXPECT_EQ(S(channels.GetAt(1)->GetID()), "1:0:19:2B66:3F3:1:C00000:0:0:1:");
}

// ---------------- Enigma 1 ----------------

TEST_F(ReceiverListParser, Enigma1Bouquets)
{
    CBouquetArray bouquets;
    ASSERT_TRUE(CReceiverListParser::ReadDreamE1Bouquets(Fixture("enigma1", "bouquets_tv.txt"), bouquets));
    // The line without a name makes no bouquet; a third field does not belong to the name.
    ASSERT_EQ(Names(bouquets),
              (std::vector<std::string> {"Favourites (TV)", "Sim Vollprogramme", "Sim Regional", "Sim Sport"}));
    // Unlike an Enigma 2 reference, this one is expected just as the reply writes it, up to the
    // semicolon.
    EXPECT_EQ(S(bouquets.GetAt(1)->GetID()), "4097:7:0:33fc6:0:0:0:0:0:0:");

    struct Case {
        const char* name;
        CString reply;
        BOOL result;
        std::vector<std::string> names;
    };
    // A line needs both its semicolon and its line feed. If one is missing the result is FALSE,
    // but the bouquets read before it stay in the list. An empty reference is no failure: the line
    // is passed over and reading goes on with "Zwei". A name ends at the next semicolon or at the
    // line end, so "Zwei;x" gives "Zwei".
    const Case cases[] = {
        {"empty reply", u"", TRUE, {}},
        {"name up to the line end", u"4097:7:0:1:;Eins\n4097:7:0:2:;Zwei;x\n", TRUE, {"Eins", "Zwei"}},
        {"last line without LF fails", u"4097:7:0:1:;Eins\n4097:7:0:2:;Zwei", FALSE, {"Eins"}},
        {"line without ';' fails", u"4097:7:0:1:;Eins\nkaputt\n", FALSE, {"Eins"}},
        {"empty reference", u";Eins\n4097:7:0:2:;Zwei\n", TRUE, {"Zwei"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBouquetArray list;
        EXPECT_EQ(CReceiverListParser::ReadDreamE1Bouquets(c.reply, list), c.result);
        EXPECT_EQ(Names(list), c.names);
    }
}

TEST_F(ReceiverListParser, Enigma1Services)
{
    CChannelArray channels;
    CReceiverListParser::ReadDreamE1Channels(Fixture("enigma1", "bouquet_tv_favourites.txt"), u"b", channels);
    ASSERT_EQ(channels.GetSize(), 10);
    EXPECT_EQ(S(channels.GetAt(1)->GetID()), S(kE1Channel));
    EXPECT_EQ(S(channels.GetAt(1)->GetName()), "Kanal Zwei");

    CChannelArray all;
    // A missing last line end costs the channel reader nothing, all 100 entries arrive. The
    // bouquet reader above fails on the same defect, so the two must not be merged without care.
    CReceiverListParser::ReadDreamE1Channels(WithoutLastLineEnd(Fixture("enigma1", "services_all.txt")), u"b", all);
    ASSERT_EQ(all.GetSize(), 100);
    EXPECT_EQ(S(all.GetAt(99)->GetName()), "Heimat Zehn HD");

    struct Case {
        const char* name;
        CString reply;
        std::vector<std::string> ids;
        std::vector<std::string> names;
    };
    // A line without a semicolon is taken as a name and inherits the reference of the line before:
    // "Zwei" gets 1:0:1:a:. The next line with a reference of its own, "Drei", uses that one
    // again. A reply without any line feed gives no channel.
    const Case cases[] = {
        {"two lines", u"1:0:1:a:;Eins\n1:0:1:b:;Zwei\n", {"1:0:1:a:", "1:0:1:b:"}, {"Eins", "Zwei"}},
        {"no LF at all", u"1:0:1:a:;Eins", {}, {}},
        {"a line without reference keeps the one before", u"1:0:1:a:;Eins\nZwei\n", {"1:0:1:a:", "1:0:1:a:"},
         {"Eins", "Zwei"}},
        {"CR LF lines, stop at an empty one", u"1:0:1:a:;Eins\r\n\r\n1:0:1:b:;Zwei\r\n", {"1:0:1:a:"}, {"Eins"}},
        // The reference is never taken from a later line.
        {"a line without reference before one with", u"1:0:1:a:;Eins\nZwei\n1:0:1:b:;Drei\n",
         {"1:0:1:a:", "1:0:1:a:", "1:0:1:b:"}, {"Eins", "Zwei", "Drei"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChannelArray list;
        CReceiverListParser::ReadDreamE1Channels(c.reply, u"b", list);
        // Compares the names with ASSERT first, so the id loop below cannot run past c.ids.
        ASSERT_EQ(Names(list), c.names);
        for (int i = 0; i < list.GetSize(); ++i) EXPECT_EQ(S(list.GetAt(i)->GetID()), c.ids[i]);
    }
}

TEST_F(ReceiverListParser, Enigma1SubServices)
{
    CChannelArray channels;
    ASSERT_TRUE(CReceiverListParser::ReadDreamE1SubServices(Fixture("enigma1", "currentservicedata.xml"), u"s",
                                                            channels));
    // The running service itself comes first, followed by its sub-services.
    ASSERT_EQ(Names(channels), (std::vector<std::string> {"Kanal Zwei", "Kanal Zwei - Tribüne"}));
    EXPECT_EQ(S(channels.GetAt(1)->GetID()), "1:0:1:2ee4:441:1:c00000:0:0:0:");

    // Four ways to fail: text that is not XML, a foreign root element, a service element without
    // data, and a video channel with a reference but no name. Each must give FALSE and leave the
    // list empty.
    const LPCTSTR faulty[] = {
        u"not xml <",
        u"<other/>",
        u"<currentservicedata><service/></currentservicedata>",
        u"<currentservicedata><video_channels><service><reference>1:0:1:a:</reference></service>"
        u"</video_channels></currentservicedata>",
    };
    for (LPCTSTR reply : faulty) {
        CChannelArray list;
        EXPECT_FALSE(CReceiverListParser::ReadDreamE1SubServices(reply, u"s", list)) << S(reply);
        EXPECT_EQ(list.GetSize(), 0);
    }
}

// ---------------- Fortis ----------------

TEST_F(ReceiverListParser, FortisFavouriteGroups)
{
    CBouquetArray bouquets;
    ASSERT_TRUE(CReceiverListParser::ReadFortisFavouriteGroups(Fixture("fortis", "fav_group.xml"), bouquets));
    // The group of blanks is no bouquet.
    ASSERT_EQ(Names(bouquets), (std::vector<std::string> {"Favoriten", "Sim Sport", "Sim Regional", "Sim Kino"}));
    // The number 2 is absent because the group of blanks has it. The fav id comes from the entry's
    // own idx and is not counted anew, so the later groups keep the bit number their services
    // refer to. The bouquet id is the sat_idx.
    const char* favIds[] = {"0", "1", "3", "4"};
    for (int i = 0; i < bouquets.GetSize(); ++i) {
        EXPECT_EQ(S(bouquets.GetAt(i)->GetID()), "1");
        EXPECT_EQ(S(bouquets.GetAt(i)->GetFavID()), favIds[i]);
    }

    CBouquetArray partial;
    // The second entry has no sat_idx. Reading stops there with FALSE, so A is kept and the
    // complete entry C is not read.
    EXPECT_FALSE(CReceiverListParser::ReadFortisFavouriteGroups(
        u"<frior><results><fav idx=\"0\" sat_idx=\"1\">A</fav><fav idx=\"1\">B</fav><fav idx=\"2\" sat_idx=\"1\">C</fav>"
        u"</results></frior>",
        partial));
    EXPECT_EQ(Names(partial), std::vector<std::string> {"A"});
    CBouquetArray none;
    EXPECT_FALSE(CReceiverListParser::ReadFortisFavouriteGroups(u"kein XML", none));
}

TEST_F(ReceiverListParser, FortisFavouriteMasks)
{
    CFORTISServiceArray services;
    // Each mask is a decimal number in which bit n stands for group n. 9 is 1001 in binary, so
    // that service belongs to groups 0 and 3. 2147483648 is bit 31 alone and 4294967295 is all 32
    // groups. " 12" is read despite its blank and gives groups 2 and 3. Empty text and "abc"
    // belong to no group.
    const char16_t* masks[] = {u"1", u"8", u"9", u"2147483648", u"4294967295", u"", u" 12", u"abc"};
    for (int i = 0; i < 8; ++i) {
        // Builds s1 to s8, one service per mask. The loop bound must match the number of masks
        // above.
        const CString idx = CString(u"s") + CString(static_cast<char16_t>(u'1' + i));
        services.Add(new CFORTISService(u"7", idx, masks[i], CString(u"Name ") + idx, u"100", u"101"));
    }
    services.Add(nullptr);  // a missing entry is passed over
    struct Case {
        const char16_t* favID;
        std::vector<std::string> ids;
    };
    // Group numbers outside 0 to 31 must match nothing. If 32 wrapped round to bit 0, s1 would
    // turn up in its list. " +3x" is read as 3: a leading blank, a sign and trailing characters do
    // no harm.
    const Case cases[] = {
        {u"0", {"s1", "s3", "s5"}},
        {u"3", {"s2", "s3", "s5", "s7"}},
        {u"31", {"s4", "s5"}},  // the top bit of the mask is a group like the others
        {u"32", {}},
        {u"-1", {}},
        {u"", {"s1", "s3", "s5"}},  // no digits: group 0
        {u" +3x", {"s2", "s3", "s5", "s7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.favID));
        CBouquet bouquet(u"7", u"Gruppe");
        bouquet.SetFavId(c.favID);
        CReceiverListParser::ReadFortisFavouriteChannels(services, bouquet);
        CChannelArray* channels = bouquet.GetChannels();
        std::vector<std::string> ids;
        for (int i = 0; i < channels->GetSize(); ++i) {
            CChannel* channel = channels->GetAt(i);
            ids.push_back(S(channel->GetID()));
            EXPECT_EQ(S(channel->GetName()), "Name " + ids.back());
            EXPECT_EQ(S(channel->GetSatIdx()), "7");
            // The channel is given the id of the bouquet it was sorted into, which here equals the
            // satellite index.
            EXPECT_EQ(S(channel->GetBouquetID()), "7");
        }
        EXPECT_EQ(ids, c.ids);
    }
}

// ---------------- guides ----------------

TEST_F(ReceiverListParser, NeutrinoGuide)
{
    for (const char* family : {"neutrino-sd", "neutrino-hd"}) {
        SCOPED_TRACE(family);
        const CString reply = Fixture(family, "epg.txt");
        CEPGArray epg;
        EXPECT_TRUE(CReceiverListParser::ReadNeutrinoEPG(reply, epg));
        // Each line feed of the fixture ends one event, so their number is the expected count.
        ASSERT_EQ(epg.GetSize(), Count(reply, u"\n"));
        CEPG* first = epg.GetAt(0);
        EXPECT_EQ(S(first->GetID()), "30005");
        EXPECT_DOUBLE_EQ(first->GetTime(), Local(2024, 3, 1, 5, 0));
        // One hour as a fraction of a day.
        EXPECT_DOUBLE_EQ(first->GetDuration(), 1.0 / 24);
        EXPECT_EQ(S(first->GetTitle()), "Sport am Abend");
        EXPECT_EQ(S(first->GetDetails()), "");
    }

    struct Case {
        const char* name;
        CString reply;
        std::vector<std::string> titles;
    };
    // This reader is stricter than the bouquet reader: a last line without its line feed is
    // dropped, not kept. An event with an empty title is still added, but nothing after it is
    // read, so "Drei" is missing. None of these replies is reported as a failure; the result stays
    // TRUE and the list is just shorter.
    const Case cases[] = {
        {"last line without LF is dropped", u"1 0 60 Eins\n2 60 60 Zwei", {"Eins"}},
        {"empty title is kept and ends the guide", u"1 0 60 Eins\n2 60 60 \n3 120 60 Drei\n", {"Eins", ""}},
        {"no LF", u"1 0 60 Eins", {}},
        {"LF first", u"\n1 0 60 Eins\n", {}},
        {"line without a blank ends the guide", u"1 0 60 Eins\nEnde\n", {"Eins"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEPGArray epg;
        EXPECT_TRUE(CReceiverListParser::ReadNeutrinoEPG(c.reply, epg));
        ASSERT_EQ(epg.GetSize(), static_cast<int>(c.titles.size()));
        for (int i = 0; i < epg.GetSize(); ++i) EXPECT_EQ(S(epg.GetAt(i)->GetTitle()), c.titles[i]);
    }

    CEPGArray epoch;
    // A start of 0 is an ordinary time and does not mean that the time is missing.
    CReceiverListParser::ReadNeutrinoEPG(u"7 0 3600 Null\n", epoch);
    ASSERT_EQ(epoch.GetSize(), 1);
    EXPECT_DOUBLE_EQ(epoch.GetAt(0)->GetTime(), Local(1970, 1, 1, 1, 0));  // midnight UTC in Berlin
    EXPECT_DOUBLE_EQ(epoch.GetAt(0)->GetDuration(), 3600 * kSecond);
}

// Start times across both clock changes of a year (each event's local time as the C library gives
// it), and numbers in every shape a reply may hold (digits read eight at a time, a stray character
// inside the eight, signs, more digits than fit).
TEST_F(ReceiverListParser, NeutrinoGuideTimesAcrossClockChangesAndOddNumbers)
{
    std::vector<long long> starts;
    // Starts at noon UTC on 30 March 2024. The change to summer time comes 46800 seconds later,
    // and 46800 / 1800 = 26, so one event starts exactly on it.
    for (long long t = 1711800000; t < 1711800000 + 2 * 86400; t += 1800) starts.push_back(t);  // end of March
    // Spans the end of summer time on 27 October 2024. A step of 1700 seconds does not divide an
    // hour, so the events fall on changing minutes and seconds, also within the hour that local
    // clocks show twice.
    for (long long t = 1729900000; t < 1729900000 + 2 * 86400; t += 1700) starts.push_back(t);  // end of October
    std::u16string reply;
    for (long long t : starts) reply += u"1 " + CString(std::to_string(t).c_str()).str() + u" 60 T\n";
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadNeutrinoEPG(CString(reply), epg));
    ASSERT_EQ(epg.GetSize(), static_cast<int>(starts.size()));
    for (int i = 0; i < epg.GetSize(); ++i)
        ASSERT_DOUBLE_EQ(epg.GetAt(i)->GetTime(), COleDateTime(static_cast<time_t>(starts[i])).m_dt) << starts[i];

    struct Case {
        const char* text;
        long long value;
    };
    // Reading stops at the first character that is no digit: "17092656x0" gives 17092656,
    // "1709265x00" gives 1709265 and "x1709265600" gives 0. Leading zeros do not use up the range,
    // and a number too large for 64 bits becomes LLONG_MAX instead of wrapping round.
    const Case numbers[] = {
        {"1709265600", 1709265600},         {"000000000001709265", 1709265},   {"17092656x0", 17092656},
        {"1709265x00", 1709265},            {"x1709265600", 0},                {"+3600", 3600},
        {"-3600", -3600},                   {"99999999999999999999", LLONG_MAX}, {"12345678", 12345678},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.text);
        // The same text stands in both the start and the duration field, so one line tests both
        // conversions.
        const std::string line = std::string("5 ") + c.text + " " + c.text + " Titel\n";
        CEPGArray one;
        ASSERT_TRUE(CReceiverListParser::ReadNeutrinoEPG(CString(line.c_str()), one));
        ASSERT_EQ(one.GetSize(), 1);
        EXPECT_DOUBLE_EQ(one.GetAt(0)->GetTime(), COleDateTime(static_cast<time_t>(c.value)).m_dt);
        // The duration has the range of an int, the start that of 64 bits. The row with LLONG_MAX
        // therefore expects 2147483647 seconds, about 24855 days.
        const long long seconds = std::clamp<long long>(c.value, INT_MIN, INT_MAX);
        EXPECT_DOUBLE_EQ(one.GetAt(0)->GetDuration(), static_cast<double>(seconds) / 86400.0);
    }
}

TEST_F(ReceiverListParser, Enigma2Guide)
{
    const CString reply = Fixture("enigma2", "epgservice.xml");
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadEnigma2EPG(reply, epg));
    ASSERT_EQ(epg.GetSize(), Count(reply, u"<e2event>"));
    CEPG* first = epg.GetAt(0);
    EXPECT_EQ(S(first->GetID()), "30000");
    EXPECT_EQ(S(first->GetTitle()), "Nachrichten");
    EXPECT_DOUBLE_EQ(first->GetTime(), Local(2024, 3, 1, 5, 0));
    EXPECT_DOUBLE_EQ(first->GetDuration(), 900 * kSecond);
    // Short and extended descriptions are joined with an empty line between them. When the short
    // one is missing, the joining line ends must be missing too, as the second event shows.
    EXPECT_EQ(S(first->GetDetails()),
              "Folge 1\r\n\r\nAusführliche Beschreibung der Sendung 1. Mit Gästen und Beiträgen.");
    // No short description: the extended one alone.
    EXPECT_EQ(S(epg.GetAt(1)->GetTitle()), "Wetter");
    EXPECT_EQ(S(epg.GetAt(1)->GetDetails()), "Ausführliche Beschreibung der Sendung 2. Mit Gästen und Beiträgen.");
    EXPECT_TRUE(epg.IsLoadable());

    CEPGArray broken;
    EXPECT_FALSE(CReceiverListParser::ReadEnigma2EPG(u"<html>Internal error", broken));
    // IsLoadable() does not simply repeat the return value. A page that is not XML makes the list
    // not loadable, while the partly read guide below also returns FALSE but stays loadable with
    // its one event.
    EXPECT_FALSE(broken.IsLoadable());

    CEPGArray partial;
    EXPECT_FALSE(CReceiverListParser::ReadEnigma2EPG(
        u"<e2eventlist><e2event><e2eventid>1</e2eventid><e2eventstart>0</e2eventstart><e2eventduration>60"
        u"</e2eventduration><e2eventtitle>A</e2eventtitle><e2eventdescription/><e2eventdescriptionextended/>"
        u"</e2event><e2event><e2eventid>2</e2eventid></e2event></e2eventlist>",
        partial));
    EXPECT_EQ(partial.GetSize(), 1);
    EXPECT_TRUE(partial.IsLoadable());
    CEPGArray noList;
    EXPECT_FALSE(CReceiverListParser::ReadEnigma2EPG(u"<e2simplexmlresult/>", noList));
}

TEST_F(ReceiverListParser, Enigma1GuideEventsCarryTheChannelId)
{
    const CString reply = Fixture("enigma1", "currentepg.html");
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadDreamE1EPG(reply, kE1Channel, epg));
    // Every event of the page, also those after an event without description.
    ASSERT_EQ(epg.GetSize(), Count(reply, u"record('"));
    // The page's events are stored under the channel's id that was passed in, not under an event
    // id of their own.
    for (int i = 0; i < epg.GetSize(); ++i) EXPECT_EQ(S(epg.GetAt(i)->GetID()), S(kE1Channel));
    CEPG* first = epg.GetAt(0);
    EXPECT_EQ(S(first->GetTitle()), "Spielfilm: Der lange Weg");
    EXPECT_DOUBLE_EQ(first->GetTime(), Local(2024, 3, 1, 5, 0));
    EXPECT_DOUBLE_EQ(first->GetDuration(), 5400 * kSecond);
    EXPECT_EQ(S(first->GetDetails()),
              "Spielfilm: Der lange Weg\r\nAusführliche Beschreibung der Sendung 4. Mit Gästen und Beiträgen.");
    // The sixth event has no description of its own: it keeps the one before.
    EXPECT_EQ(S(epg.GetAt(5)->GetDetails()),
              S(epg.GetAt(5)->GetTitle()) + "\r\nAusführliche Beschreibung der Sendung 8. Mit Gästen und Beiträgen.");
    // The seventh event has its own description again, so one taken over from an earlier event is
    // not carried on past the gap.
    EXPECT_EQ(S(epg.GetAt(6)->GetDetails()),
              S(epg.GetAt(6)->GetTitle()) + "\r\nAusführliche Beschreibung der Sendung 10. Mit Gästen und Beiträgen.");

    CEPGArray other;
    // A page that never mentions the id is a guide without events, not a failure: TRUE with an
    // empty list.
    EXPECT_TRUE(CReceiverListParser::ReadDreamE1EPG(reply, u"1:0:1:9999:441:1:c00000:0:0:0:", other));
    EXPECT_EQ(other.GetSize(), 0);
}

TEST_F(ReceiverListParser, Enigma1GuideFindsTheIdAtTheStartAndAfterNearMisses)
{
    // The id opens the page, a near miss and a run of its own first characters stand before the
    // second mention.
    const CString id(u"1:0:1:2ee2:");
    // "1:0:1:2ee3:" differs from the id in its last digit. The text "1:0:1:1:0:" directly before
    // the second mention shares the id's beginning, so a search that skips too far after a partial
    // match would miss event B.
    const CString page = id + u",'100','60'<span class=\"event\">A</span> 1:0:1:2ee3: 1:0:1:1:0:" + id +
                         u",'200','60'<span class=\"event\">B</span>";
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadDreamE1EPG(page, id, epg));
    ASSERT_EQ(epg.GetSize(), 2);
    EXPECT_EQ(S(epg.GetAt(0)->GetTitle()), "A");
    EXPECT_EQ(S(epg.GetAt(1)->GetTitle()), "B");
    // The starts are 100 and 200, so the events lie 100 seconds apart. The tolerance is for the
    // rounding of day fractions.
    EXPECT_NEAR(epg.GetAt(1)->GetTime() - epg.GetAt(0)->GetTime(), 100 * kSecond, 1e-9);
}

// The id and the tags at every distance from the page's start and end (sixteen places are compared
// at a time, the last ones one by one); ids of one character and of one repeated character.
TEST_F(ReceiverListParser, Enigma1GuideFindsTheIdAndTagsAtEveryPlace)
{
    // An id of one character and one of equal characters are the edge cases of a search that
    // compares a first and a last character. The filler letters x and y occur in none of the ids,
    // so no false mention can arise.
    for (const CString& id : {CString(u"1:0:1:2ee2:"), CString(u"1111"), CString(u"7")}) {
        // Forty offsets pass through more than two blocks of sixteen. The gap before the second
        // mention runs from 0 to 16 by lead % 17, so its place within a block shifts separately
        // from the first.
        for (int lead = 0; lead < 40; ++lead) {
            SCOPED_TRACE(S(id) + " after " + std::to_string(lead));
            const CString page = CString(u'x', lead) + id + u",'100','60'<span class=\"event\">A</span>" +
                                 CString(u'y', lead % 17) + id + u",'200','60'<span class=\"event\">B</span>";
            CEPGArray epg;
            ASSERT_TRUE(CReceiverListParser::ReadDreamE1EPG(page, id, epg));
            ASSERT_EQ(epg.GetSize(), 2);
            EXPECT_EQ(S(epg.GetAt(0)->GetTitle()), "A");
            EXPECT_EQ(S(epg.GetAt(1)->GetTitle()), "B");
        }
    }
}

TEST_F(ReceiverListParser, FortisGuide)
{
    const CString reply = Fixture("fortis", "epg_info.xml");
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadFortisEPG(reply, epg));
    ASSERT_EQ(epg.GetSize(), Count(reply, u"<evt "));
    // Dates without seconds (the first) and with seconds (the second) both keep their minute.
    EXPECT_DOUBLE_EQ(epg.GetAt(0)->GetTime(), Local(2024, 3, 1, 5, 0));
    // 1500 seconds are 25 minutes, which takes the first event up to the second one's start at
    // 05:25.
    EXPECT_NEAR(epg.GetAt(0)->GetDuration(), 1500 * kSecond, 1e-9);
    EXPECT_DOUBLE_EQ(epg.GetAt(1)->GetTime(), Local(2024, 3, 1, 5, 25));
    EXPECT_NEAR(epg.GetAt(1)->GetDuration(), 3600 * kSecond, 1e-9);
    EXPECT_EQ(S(epg.GetAt(0)->GetTitle()), "Quiz");
    EXPECT_EQ(S(epg.GetAt(0)->GetID()), "30007");
    EXPECT_EQ(S(epg.GetAt(4)->GetDetails()), "");  // no <text>

    struct Case {
        const char* name;
        const char16_t* events;
        BOOL result;
        int count;
    };
    // A missing start time, id or end does not stop the reader, but a start time of the wrong
    // shape does. In the last row the first event has no stime and is kept; the second has no
    // name, so reading ends with FALSE and one event.
    const Case cases[] = {
        {"empty guide", u"", TRUE, 0},
        {"no id, no end", u"<evt stime=\"2024-03-01T20:15\"><name>A</name></evt>", TRUE, 1},
        {"date of the wrong shape", u"<evt stime=\"2024-03-01 20:15\"><name>A</name></evt>", FALSE, 0},
        {"event without name", u"<evt id=\"1\"><name>A</name></evt><evt id=\"2\"/>", FALSE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEPGArray list;
        const CString doc = CString(u"<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><frior><results><epg>") + c.events +
                            u"</epg></results></frior>";
        EXPECT_EQ(CReceiverListParser::ReadFortisEPG(doc, list), c.result);
        EXPECT_EQ(list.GetSize(), c.count);
    }
    CEPGArray open;
    CReceiverListParser::ReadFortisEPG(
        u"<frior><results><epg><evt id=\"1\" stime=\"2024-03-01T20:15\"><name>A</name></evt></epg></results></frior>",
        open);
    ASSERT_EQ(open.GetSize(), 1);
    EXPECT_EQ(S(open.GetAt(0)->GetID()), "1");
    // Without an end time the end stays 0.0, and the duration, end minus start, is the negative
    // start: about -45352.84 days for this date. Code that uses durations must be ready for
    // negative values.
    EXPECT_DOUBLE_EQ(open.GetAt(0)->GetDuration(), -Local(2024, 3, 1, 20, 15));  // end 0.0
    // The epg element has to stand inside results. Its absence is a failure, while an epg element
    // without events, tested above, is a success.
    for (LPCTSTR doc : {u"<frior><epg/></frior>", u"<frior><results/></frior>", u"no xml"}) {
        CEPGArray list;
        EXPECT_FALSE(CReceiverListParser::ReadFortisEPG(doc, list)) << S(doc);
    }
}

// Events of one day share its date: every start is read as the date alone reads, whatever came
// before it (the same day, another day, a day before 1899, no such day, no such hour, a blank).
TEST_F(ReceiverListParser, FortisGuideDatesReadAsEachAlone)
{
    // The first date returns after bad hours, after other days and at the very end, so a
    // remembered day may not be spoiled by what came between. In OLE dates, days before 30
    // December 1899 are negative and the time of day counts away from zero, so a time cannot
    // simply be added to the day for the rows of 1800. Year 99 lies just below the first year an
    // OLE date can hold.
    const char16_t* const starts[] = {
        u"2024-03-01T20:15", u"2024-03-01T20:45:30", u"2024-03-01T00:00", u"2024-03-01T23:59", u"2024-03-01T25:15",
        u"2024-03-01T20:60", u"2024-03-01T2 :15",    u"2024-03-01T20:15", u"2024-03-02T00:05", u"2024-03-01T06:00",
        u"1800-01-01T06:30", u"1800-01-01T18:45",    u"1899-12-30T00:00", u"1899-12-30T12:00", u"2024-02-30T20:15",
        u"2024-02-30T21:15", u"2024-02-29T21:15",    u"0099-01-01T10:00", u"2024-03-01T20:15",
    };
    CString events;
    for (const char16_t* start : starts)
        events += CString(u"<evt id=\"1\" stime=\"") + start + u"\"><name>A</name></evt>";
    CEPGArray epg;
    ASSERT_TRUE(CReceiverListParser::ReadFortisEPG(
        CString(u"<frior><results><epg>") + events + u"</epg></results></frior>", epg));
    ASSERT_EQ(epg.GetSize(), static_cast<INT_PTR>(std::size(starts)));
    for (size_t i = 0; i < std::size(starts); ++i) {
        COleDateTime alone;
        ASSERT_TRUE(CReceiverListParser::ConvertFORTISDate(starts[i], alone));
        // Compared exactly, without a tolerance: a start in a list must be the same double as the
        // one converted alone, also where the date is invalid.
        EXPECT_EQ(epg.GetAt(static_cast<INT_PTR>(i))->GetTime(), alone.m_dt) << S(starts[i]);
    }
}

TEST_F(ReceiverListParser, ConvertFORTISDate)
{
    struct Case {
        const char16_t* text;
        BOOL result;
        bool valid;
        int year, month, day, hour, minute;
    };
    // The return value speaks of the shape alone: at least 16 characters with the separators in
    // their places. Whether the day and the hour exist is told by the date's status, so
    // "2024-02-30T20:15" gives TRUE with an invalid date. A caller has to check both.
    const Case cases[] = {
        {u"2024-03-01T20:15", TRUE, true, 2024, 3, 1, 20, 15},
        {u"2024-03-01T20:15:42", TRUE, true, 2024, 3, 1, 20, 15},  // the seconds are not the minute
        {u"2024-12-31T23:59:59.500", TRUE, true, 2024, 12, 31, 23, 59},
        {u"2024-02-30T20:15", TRUE, false, 0, 0, 0, 0, 0},  // no such day: invalid date, still TRUE
        {u"2024-03-01T25:15", TRUE, false, 0, 0, 0, 0, 0},
        {u"2024-03-01T20:1", FALSE, false, 0, 0, 0, 0, 0},  // 15 characters
        {u"2024-03-01 20:15", FALSE, false, 0, 0, 0, 0, 0},
        {u"2024/03/01T20:15", FALSE, false, 0, 0, 0, 0, 0},
        {u"2024-03-01T20-15", FALSE, false, 0, 0, 0, 0, 0},
        {u"", FALSE, false, 0, 0, 0, 0, 0},
        {nullptr, FALSE, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? S(c.text) : "null");
        // A start value that no row produces, so that the check after a FALSE result can tell an
        // untouched date from one that was overwritten.
        COleDateTime date(1.5);
        EXPECT_EQ(CReceiverListParser::ConvertFORTISDate(c.text, date), c.result);
        if (!c.result) {
            EXPECT_EQ(date.m_dt, 1.5);  // untouched
            continue;
        }
        EXPECT_EQ(date.GetStatus() == COleDateTime::valid, c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(date.GetYear(), c.year);
        EXPECT_EQ(date.GetMonth(), c.month);
        EXPECT_EQ(date.GetDay(), c.day);
        EXPECT_EQ(date.GetHour(), c.hour);
        EXPECT_EQ(date.GetMinute(), c.minute);
        // Seconds in the text are dropped, not rounded: 20:15:42 becomes 20:15:00.
        EXPECT_EQ(date.GetSecond(), 0);
    }
}
