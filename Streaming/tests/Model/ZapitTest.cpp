// Zapit service lists (positions, transponders, channels) and bouquet lists: reading the SD and
// HD forms, writing, look-ups and reordering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Satellite.h"
#include "ServiceBouquet.h"
#include "Trace.h"
#include "XMLDocument.h"

// Reads members of the classes under test directly. It stays outside the anonymous namespace
// because a type in there could not be named by a friend declaration in another file.
struct ZapitTestAccess {
    static CTransponderArray& Transponders(CSatellite& satellite) { return satellite.m_Transponders; }
    // The fields are joined in the order v, a, p, pmt, tx, t, vt, num, which is not the order in
    // which a channel's attributes are parsed. The expected dumps depend on this order, and an
    // unset field shows as nothing between two bars.
    static std::string HDFields(const CTransponderChannel& c)
    {
        return ToUtf8(c.m_strV + u"|" + c.m_strA + u"|" + c.m_strP + u"|" + c.m_strPmt + u"|" + c.m_strTx + u"|" +
                      c.m_strT + u"|" + c.m_strVt + u"|" + c.m_strNum);
    }
};

namespace {

namespace fs = std::filesystem;

// QANVIS_TEST_DATA has to be defined by the build as a string literal naming the test data folder.
std::string Fixture(const char* name) { return std::string(QANVIS_TEST_DATA) + "/zapit/" + name; }

CString Wide(const std::string& s) { return CString(s.c_str()); }

// Binary mode keeps the bytes as they are on disk. A file that can't be opened yields an empty
// string, so a check for some text in it then fails instead of stopping the test.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A folder of its own per test, removed afterwards.
class ZapitFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name together keep test processes that run at the same time
        // out of each other's folders.
        m_dir = fs::temp_directory_path() /
                ("zapit-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // A folder left by an earlier run with the same process id is cleared first; removing a
        // path that doesn't exist is no error.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// Judges only whether the file is well-formed, by the exit status. The xmllint tool must be
// installed: if the shell can't find it, the status is not 0 and the result is false.
bool XmllintAccepts(const std::string& path)
{
    const std::string command = "xmllint --noout '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// ASSERT macros can't be used in a function that returns a value, so a failure is recorded with
// EXPECT and an empty node may come back. ParseXML answers 0 for such a node, which then stops the
// calling test at its own ASSERT.
CXMLNode LoadRoot(CXMLDocument& document, const std::string& path)
{
    CXMLNode root;
    EXPECT_TRUE(document.Load(Wide(path))) << path;
    EXPECT_TRUE(document.GetRootNode(root)) << path;
    return root;
}

CXMLNode ParseRoot(CXMLDocument& document, const char16_t* text)
{
    CXMLNode root;
    EXPECT_TRUE(document.LoadXML(text));
    EXPECT_TRUE(document.GetRootNode(root));
    return root;
}

// One line per object: positions "P", transponders " T", channels "  C"; the HD-only channel
// fields follow when `withHD` is set.
std::string Dump(CSatelliteArray& list, bool withHD)
{
    std::string out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        // Entries are dereferenced unchecked, so a list given to this function must not hold null
        // pointers.
        CSatellite& sat = *list.GetAt(i);
        out += "P|" + ToUtf8(sat.GetName()) + "|" + ToUtf8(sat.GetDiseqc()) + "|" + ToUtf8(sat.GetPosition()) + "\n";
        CTransponderArray& transponders = ZapitTestAccess::Transponders(sat);
        for (INT_PTR j = 0; j < transponders.GetSize(); ++j) {
            CTransponder& tp = *transponders.GetAt(j);
            out += " T|" + ToUtf8(tp.GetID()) + "|" + ToUtf8(tp.GetOnID()) + "|" + ToUtf8(tp.GetFrequency()) + "|" +
                   ToUtf8(tp.GetInversion()) + "|" + ToUtf8(tp.GetSymbolRate()) + "|" + ToUtf8(tp.GetFecInner()) + "|" +
                   ToUtf8(tp.GetPolarization()) + "\n";
            CTransponderChannelArray& channels = *tp.GetChannles();
            for (INT_PTR k = 0; k < channels.GetSize(); ++k) {
                CTransponderChannel& ch = *channels.GetAt(k);
                out += "  C|" + ToUtf8(ch.GetServiceID()) + "|" + ToUtf8(ch.GetName()) + "|" + ToUtf8(ch.GetServiceType());
                // An SD list is dumped without these fields, so two SD dumps can be compared
                // without a tail of empty columns.
                if (withHD) out += "|" + ZapitTestAccess::HDFields(ch);
                out += "\n";
            }
        }
    }
    return out;
}

// Writes one "B" line per bouquet and one " C" line per channel below it; an empty list gives an
// empty string. Pass false for withTypeAndID when the list went through the HD form, which doesn't
// write those two values.
std::string Dump(CServiceBouquetArray& list, bool withTypeAndID = true)
{
    std::string out;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        CServiceBouquet& b = *list.GetAt(i);
        out += "B|";
        if (withTypeAndID) out += ToUtf8(b.GetType()) + "|" + ToUtf8(b.GetID()) + "|";
        out += ToUtf8(b.GetName()) + "|" + ToUtf8(b.GetHidden()) + "|" + ToUtf8(b.GetLocked()) + "\n";
        CServiceChannelArray& channels = *b.GetServiceChannels();
        for (INT_PTR k = 0; k < channels.GetSize(); ++k) {
            CServiceChannel& ch = *channels.GetAt(k);
            out += " C|" + ToUtf8(ch.GetID()) + "|" + ToUtf8(ch.GetName()) + "|" + ToUtf8(ch.GetTSID()) + "|" +
                   ToUtf8(ch.GetONID()) + "|" + ToUtf8(ch.GetSat()) + "|" + ToUtf8(ch.GetFreq()) + "\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Service lists

struct ServiceFixture {
    const char* file;
    // Passed to the list's constructor to choose the form to read, and also compared with the flag
    // each position reports.
    int hd;
    // The expected IsSattelite result: 1 for a list of sat elements, 0 for one of cable elements.
    int satellite;
    const char* dump;  // with the HD-only channel fields when hd
};

// Absent attributes show as empty columns: satellites have no position value here, the cable
// positions no diseqc, and the HD cable transponder ends in a bar because it has no polarization.
// The blanks around " Kunst & Kultur " are deliberate, since parsing does not trim.
const ServiceFixture kServiceFixtures[] = {
    {"services_sd_sat.xml", 0, 1,
     "P|Astra 19.2E|0|\n"
     " T|0441|0001|11836500|2|27500000|3|1\n"
     "  C|6dca|Erstes Testprogramm|01\n"
     "  C|6d66|Südwelle Köln|01\n"
     "  C|6d70| Kunst & Kultur |02\n"
     " T|0453|0001|12109500|2|27500000|3|0\n"
     "  C|2b66|Radio Größenwahn|02\n"
     "P|Hotbird 13.0E|1|\n"
     " T|2ee3|013e|11013000|2|27500000|5|0\n"},
    {"services_hd_sat.xml", 1, 1,
     "P|Thor 0.8W|2|\n"
     " T|0c1c|0046|10747|2|24500|3|0\n"
     "  C|0e11|Nordlicht TV|1|00a2|005c|00a2|0064|0000|1|1|12\n"
     "  C|0e12|Fjord & Fels Radio|2|0000|006e|0000|0065|0000|2|0|13\n"
     " T|0c1d|0046|11216|2|24500|7|1\n"},
    {"services_sd_cable.xml", 0, 0,
     "P|Kabelnetz Süd||0\n"
     " T|0401|0085|330000|2|6900000|0|0\n"
     "  C|0301|Stadtkanal Münster|01\n"
     "  C|0302|Heim & Garten|01\n"},
    {"services_hd_cable.xml", 1, 0,
     "P|Kabel & Mehr||7\n"
     " T|0402|0085|346000|2|6900|0|\n"
     "  C|0311|Übersee Nachrichten|1|0201|0202|0201|0200|0203|1|2|4\n"},
};

TEST(ZapitServiceList, FixturesParseIntoTheExpectedObjects)
{
    for (const ServiceFixture& f : kServiceFixtures) {
        SCOPED_TRACE(f.file);
        CXMLDocument document;
        CSatelliteArray list(f.hd);
        ASSERT_EQ(list.ParseXML(LoadRoot(document, Fixture(f.file))), 1);
        EXPECT_EQ(list.IsSattelite(), f.satellite);
        EXPECT_EQ(Dump(list, f.hd != 0), f.dump);
        // The list hands both its form and its satellite flag down to the positions it creates, so
        // each must agree with the list.
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            EXPECT_EQ(list.GetAt(i)->IsHD(), f.hd);
            EXPECT_EQ(list.GetAt(i)->IsSat(), f.satellite);
        }
    }
}

// The file is written in the SD form only: an SD list reads back the same, while a list read in
// the HD form refuses the save (the SD form would drop its HD-only channel fields) and leaves the
// file that was there.
TEST_F(ZapitFiles, ServiceListsSaveInTheSDFormAndHDListsRefuse)
{
    for (const ServiceFixture& f : kServiceFixtures) {
        SCOPED_TRACE(f.file);
        CXMLDocument source;
        CSatelliteArray list(f.hd);
        ASSERT_EQ(list.ParseXML(LoadRoot(source, Fixture(f.file))), 1);

        const std::string saved = Path("services.xml");
        {
            // A known file is planted first. After a refused save its unchanged text proves that
            // the target was not truncated or replaced; for an SD list the save has to overwrite
            // it.
            std::ofstream before(saved, std::ios::binary | std::ios::trunc);
            before << "<zapit/>\n";
        }
        if (f.hd) {
            EXPECT_EQ(list.SaveXMLFile(Wide(saved)), 0);
            EXPECT_EQ(ReadText(saved), "<zapit/>\n");
            continue;
        }
        ASSERT_EQ(list.SaveXMLFile(Wide(saved)), 1);
        EXPECT_TRUE(XmllintAccepts(saved));

        CXMLDocument reread;
        // Built without arguments, the list reads the SD form, which is the form the save has just
        // written.
        CSatelliteArray again;
        ASSERT_EQ(again.ParseXML(LoadRoot(reread, saved)), 1);
        EXPECT_EQ(again.IsSattelite(), f.satellite);
        EXPECT_EQ(Dump(again, false), Dump(list, false));
    }
}

// An HD list whose transponders hold no channel has nothing the SD form loses: it is saved.
TEST_F(ZapitFiles, HDServiceListWithoutChannelsSaves)
{
    CXMLDocument source;
    CSatelliteArray list(1);
    ASSERT_EQ(list.ParseXML(LoadRoot(source, Fixture("services_hd_cable.xml"))), 1);
    // Changes a value after parsing, so the saved diseqc="3" shows that the objects are written
    // and not the source document.
    list.GetAt(0)->SetDiseqc(u"3");
    // The transponder still holds its one channel at this point, so the save is refused and must
    // not even create the file.
    ASSERT_EQ(list.SaveXMLFile(Wide(Path("refused.xml"))), 0);
    EXPECT_FALSE(fs::exists(Path("refused.xml")));
    // With the last channel gone the same list becomes savable, although it is still marked as HD.
    ZapitTestAccess::Transponders(*list.GetAt(0)).GetAt(0)->GetChannles()->RemoveAll();
    const std::string saved = Path("cable.xml");
    ASSERT_EQ(list.SaveXMLFile(Wide(saved)), 1);

    const std::string text = ReadText(saved);
    EXPECT_NE(text.find("<zapit>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cable name=\"Kabel &amp; Mehr\" diseqc=\"3\" position=\"7\">"), std::string::npos) << text;
    // Only the names change to the SD form; the numbers stay as read, so the symbol rate remains
    // 6900 and is not scaled. The polarization that the HD source left out is written as an empty
    // attribute.
    EXPECT_NE(text.find("<transponder id=\"0402\" onid=\"0085\" frequency=\"346000\" inversion=\"2\" "
                        "symbol_rate=\"6900\" fec_inner=\"0\" polarization=\"\" />"),
              std::string::npos)
        << text;
    // TS is the element name of the HD form and must not appear in the output.
    EXPECT_EQ(text.find("TS"), std::string::npos) << text;
}

// Each expected element is searched for as one unbroken string, so a changed order of attributes
// fails the test just as a wrong value does.
TEST_F(ZapitFiles, SavedServiceListUsesTheSDNamesInOrder)
{
    CXMLDocument source;
    CSatelliteArray list(0);
    ASSERT_EQ(list.ParseXML(LoadRoot(source, Fixture("services_sd_cable.xml"))), 1);
    const std::string saved = Path("cable.xml");
    ASSERT_EQ(list.SaveXMLFile(Wide(saved)), 1);

    const std::string text = ReadText(saved);
    EXPECT_NE(text.find("<transponder id=\"0401\" onid=\"0085\" frequency=\"330000\" inversion=\"2\" "
                        "symbol_rate=\"6900000\" fec_inner=\"0\" polarization=\"0\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<channel service_id=\"0301\" name=\"Stadtkanal Münster\" service_type=\"01\" />"),
              std::string::npos)
        << text;
}

TEST(ZapitServiceList, ParseOutcomes)
{
    struct Case {
        // Labels the row in failure messages through SCOPED_TRACE.
        const char* name;
        int hd;
        const char16_t* xml;
        int result;
        // Number of positions left in the list after parsing, which can be above 0 even when the
        // result is 0.
        INT_PTR positions;
        int satellite;
    };
    // A position joins the list only once all of it has parsed, and the first failure ends the
    // parsing. With A, B and C where B lacks diseqc, A stays, B is dropped and C is not reached,
    // giving result 0 and one position. The satellite flag is 1 as soon as sat elements are found,
    // even if none of them parses. Elements with names of the other form are passed over without
    // an error.
    const Case cases[] = {
        {"sat children win over cable", 0,
         u"<zapit><cable name='K' position='1'/><sat name='S 1E' diseqc='0'/></zapit>", 1, 1, 1},
        {"neither sat nor cable", 0, u"<zapit><Bouquet name='x'/></zapit>", 0, 0, 0},
        {"sat without diseqc", 0, u"<zapit><sat name='S 1E'/></zapit>", 0, 0, 1},
        {"cable without position", 0, u"<zapit><cable name='K' diseqc='0'/></zapit>", 0, 0, 0},
        {"position without name", 0, u"<zapit><sat diseqc='0'/></zapit>", 0, 0, 1},
        {"second position fails, first stays", 0,
         u"<zapit><sat name='A 1E' diseqc='0'/><sat name='B 2E'/><sat name='C 3E' diseqc='0'/></zapit>", 0, 1, 1},
        {"SD cable transponder needs polarization", 0,
         u"<zapit><cable name='K' position='0'><transponder id='1' onid='2' frequency='3' inversion='4' "
         u"symbol_rate='5' fec_inner='6'/></cable></zapit>",
         0, 0, 0},
        {"HD cable transponder without pol", 1,
         u"<zapit><cable name='K' position='0'><TS id='1' on='2' frq='3' inv='4' sr='5' fec='6'/></cable></zapit>", 1,
         1, 0},
        {"HD satellite transponder needs pol", 1,
         u"<zapit><sat name='S 1E' diseqc='0'><TS id='1' on='2' frq='3' inv='4' sr='5' fec='6'/></sat></zapit>", 0, 0,
         1},
        {"transponder without id", 0,
         u"<zapit><sat name='S 1E' diseqc='0'><transponder onid='2' frequency='3' inversion='4' symbol_rate='5' "
         u"fec_inner='6' polarization='0'/></sat></zapit>",
         0, 0, 1},
        {"HD channel without vt", 1,
         u"<zapit><sat name='S 1E' diseqc='0'><TS id='1' on='2' frq='3' inv='4' sr='5' fec='6' pol='0'>"
         u"<S i='a' n='b' s='1' t='2' num='3' v='4' a='5' p='6' pmt='7' tx='8'/></TS></sat></zapit>",
         0, 0, 1},
        {"HD channel without t", 1,
         u"<zapit><sat name='S 1E' diseqc='0'><TS id='1' on='2' frq='3' inv='4' sr='5' fec='6' pol='0'>"
         u"<S i='a' n='b' s='1' num='3' v='4' a='5' p='6' pmt='7' tx='8' vt='9'/></TS></sat></zapit>",
         0, 0, 1},
        {"SD channel without service_type", 0,
         u"<zapit><sat name='S 1E' diseqc='0'><transponder id='1' onid='2' frequency='3' inversion='4' "
         u"symbol_rate='5' fec_inner='6' polarization='0'><channel service_id='a' name='b'/></transponder></sat>"
         u"</zapit>",
         0, 0, 1},
        {"SD names are not read in the HD form", 1,
         u"<zapit><sat name='S 1E' diseqc='0'><transponder id='1' onid='2' frequency='3' inversion='4' "
         u"symbol_rate='5' fec_inner='6' polarization='0'/></sat></zapit>",
         1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLDocument document;
        // Each row needs a fresh list, because parsing appends to what is already there and the
        // position counts would add up.
        CSatelliteArray list(c.hd);
        EXPECT_EQ(list.ParseXML(ParseRoot(document, c.xml)), c.result);
        EXPECT_EQ(list.GetSize(), c.positions);
        EXPECT_EQ(list.IsSattelite(), c.satellite);
    }
}

TEST_F(ZapitFiles, ListWithoutPositionsIsTraced)
{
    const char* oldState = std::getenv("XDG_STATE_HOME");
    // The value is copied because the pointer from getenv may no longer be valid after the setenv
    // below.
    const std::string saved = oldState ? oldState : "";
    // Moves the trace log into the test's own folder, so the variable has to be set before the
    // trace is initialized.
    setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE, u"zapit.log"));
    const std::string log = KernwerkGetLogFilePath();

    CXMLDocument document;
    CSatelliteArray list;
    EXPECT_EQ(list.ParseXML(ParseRoot(document, u"<zapit><Bouquet name='x'/></zapit>")), 0);
    // The trace is closed before the log is read, and the level goes back to 0 so that later tests
    // don't run with this one's setting.
    KernwerkCloseTrace();
    KernwerkSetTraceLevel(0);
    // A variable that wasn't set before is removed again, since setting it to an empty string
    // would leave a different environment.
    if (oldState) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");

    // The message is compared character by character, so its wording in the parser and here can
    // only change together.
    EXPECT_NE(ReadText(log).find("CSatelliteArray::ParseXML: Can't fin sat, cable or cable position ..."),
              std::string::npos)
        << ReadText(log);
}

TEST(ZapitServiceList, FailedChannelKeepsTheAttributesReadBeforeIt)
{
    CXMLDocument document;
    // The attribute p is missing, and pmt, tx and vt with it. Parsing stops there with 0, but i,
    // n, s, t, num, v and a have been stored by then.
    CXMLNode root = ParseRoot(document, u"<S i='a' n=' b ' s='1' t='2' num='3' v='4' a='5'/>");
    CTransponderChannel channel(1, 1);
    EXPECT_EQ(channel.ParseXML(root), 0);
    EXPECT_EQ(channel.GetName(), u" b ");  // parsed texts stay untrimmed
    EXPECT_EQ(channel.GetServiceType(), u"1");
    // In the order of HDFields this is v=4, a=5, three empty fields for p, pmt and tx, then t=2,
    // an empty vt and num=3.
    EXPECT_EQ(ZapitTestAccess::HDFields(channel), "4|5||||2||3");
}

TEST(ZapitServiceList, NullNodeAndPathAndRepeatedParse)
{
    CSatelliteArray list;
    // An empty node and a null path are answered with 0 and don't throw.
    EXPECT_EQ(list.ParseXML(CXMLNode()), 0);
    EXPECT_EQ(list.SaveXMLFile(nullptr), 0);

    CXMLDocument document;
    CXMLNode root = LoadRoot(document, Fixture("services_sd_sat.xml"));
    ASSERT_EQ(list.ParseXML(root), 1);
    ASSERT_EQ(list.ParseXML(root), 1);
    // The file has two positions, so parsing it twice gives 2 + 2.
    EXPECT_EQ(list.GetSize(), 4);  // parsing appends
    list.RemoveAll();
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(ZapitServiceList, SetHDChoosesTheFormToRead)
{
    CXMLDocument document;
    CXMLNode root = LoadRoot(document, Fixture("services_hd_sat.xml"));
    CSatelliteArray list;
    EXPECT_FALSE(list.IsHD());
    // The form has to be chosen before ParseXML, since it decides which element and attribute
    // names are looked for.
    list.SetHD(1);
    EXPECT_TRUE(list.IsHD());
    ASSERT_EQ(list.ParseXML(root), 1);
    // The two channels prove that the HD elements were read; a count of positions alone would not
    // show it.
    EXPECT_EQ(ZapitTestAccess::Transponders(*list.GetAt(0)).GetAt(0)->GetChannles()->GetSize(), 2);
}

TEST(ZapitServiceList, SortOrdersByCodeUnits)
{
    CTransponderChannelArray channels;
    for (const char16_t* name : {u"alpha", u"Zulu", u"Ärger", u"Bravo", u"alpha"}) {
        CTransponderChannel* ch = new CTransponderChannel;
        ch->SetName(name);
        channels.Add(ch);
    }
    channels.Sort();
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < channels.GetSize(); ++i) names.push_back(ToUtf8(channels.GetAt(i)->GetName()));
    // Sorting goes by code value and not by language rules: B (0x42) and Z (0x5A) come before a
    // (0x61), and Ä (0xC4) comes last. Equal names are both kept.
    EXPECT_EQ(names, (std::vector<std::string>{"Bravo", "Zulu", "alpha", "alpha", "Ärger"}));
}

TEST(ZapitServiceList, GetSatelliteNumber)
{
    struct Case {
        const char16_t* name;
        int result;
        const char16_t* number;
    };
    // The result is the orbital position in tenths of a degree, without a sign for west: 19.2E
    // gives 192, 0.8W gives 8, and 42E without a decimal gives 420. A name without a number, a
    // position of zero and a number too large for a 32-bit int are answered with 0 and an empty
    // text.
    const Case cases[] = {
        {u"Astra 19.2E", 1, u"192"},       {u"Hotbird 13.0E", 1, u"130"}, {u"Thor 0.8W", 1, u"8"},
        {u"Eutelsat 5.0W", 1, u"50"},      {u"Türksat 42E", 1, u"420"},   {u"Kabel Süd", 0, u""},
        {u"Null 0.0E", 0, u""},            {u"", 0, u""},                 {u"Sat-1 (23.5E)", 1, u"10"},
        {u"Badr 26.0°E", 1, u"260"},       {u"X 99999999999E", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(CString(c.name)));
        CSatellite sat(0, 1);
        sat.SetName(c.name);
        // Starts with a text of its own, so the failing rows prove that the output is cleared and
        // not left as it was.
        CString number(u"stale");
        EXPECT_EQ(sat.GetSatelliteNumber(number), c.result);
        EXPECT_EQ(number, c.number);
    }
}

TEST(ZapitServiceList, SettersTrimOnlyTransponderAndChannelTexts)
{
    CTransponder tp;
    tp.SetFrequency(u" 11836500\t");
    // A null pointer is ignored and leaves the old value, here the initial empty text; the name
    // below shows the same with a value already set.
    tp.SetPolarization(nullptr);
    EXPECT_EQ(tp.GetFrequency(), u"11836500");
    EXPECT_EQ(tp.GetPolarization(), u"");

    CTransponderChannel ch;
    ch.SetServiceType(u"  01 ");
    ch.SetName(u" Name ");
    ch.SetName(nullptr);
    EXPECT_EQ(ch.GetServiceType(), u"01");
    EXPECT_EQ(ch.GetName(), u"Name");

    CSatellite sat;
    // The position's setters store the text unchanged, blanks included, unlike those of
    // transponders and channels.
    sat.SetName(u" Astra 19.2E ");
    sat.SetPosition(u" 1 ");
    sat.SetDiseqc(nullptr);
    EXPECT_EQ(sat.GetName(), u" Astra 19.2E ");
    EXPECT_EQ(sat.GetPosition(), u" 1 ");
    EXPECT_EQ(sat.GetDiseqc(), u"");
}

TEST(ZapitServiceList, FindAndCollectChannels)
{
    CXMLDocument document;
    CSatelliteArray list;
    ASSERT_EQ(list.ParseXML(LoadRoot(document, Fixture("services_sd_sat.xml"))), 1);
    CSatellite& astra = *list.GetAt(0);
    CTransponderArray& transponders = ZapitTestAccess::Transponders(astra);

    CTransponderChannel* radio = transponders.GetAt(1)->GetChannles()->GetAt(0);
    CTransponder* found = nullptr;
    // The search compares pointers and, on success, hands back the transponder that holds the
    // channel.
    EXPECT_EQ(astra.FindTransponderChannel(radio, found), 1);
    EXPECT_EQ(found, transponders.GetAt(1));

    CTransponderChannel lookalike;  // an equal channel is not the channel
    lookalike.SetServiceID(u"2b66");
    EXPECT_EQ(astra.FindTransponderChannel(&lookalike, found), 0);
    EXPECT_EQ(astra.FindTransponderChannel(nullptr, found), 0);
    EXPECT_EQ(list.GetAt(1)->FindTransponderChannel(radio, found), 0);

    // The 0 makes the array non-owning. It only borrows channels that belong to the transponders,
    // so an owning array here would lead to their being deleted twice.
    CTransponderChannelArray picked(0);
    astra.GetTransponderChannels(picked, u"02");
    // One match comes from each transponder, in list order: the third channel of the first and the
    // only channel of the second.
    ASSERT_EQ(picked.GetSize(), 2);
    EXPECT_EQ(picked.GetAt(0), transponders.GetAt(0)->GetChannles()->GetAt(2));
    EXPECT_EQ(picked.GetAt(1), radio);

    astra.GetTransponderChannels(picked, u"01");
    // Two channels have type 01, so without the emptying the count would be 2 + 2 = 4.
    EXPECT_EQ(picked.GetSize(), 2);  // emptied first
    // Service types are compared as text, so "1" does not match "01".
    astra.GetTransponderChannels(picked, u"1");
    EXPECT_EQ(picked.GetSize(), 0);
    astra.GetTransponderChannels(picked, u"01");
    // A null type matches nothing but still empties the array, which was refilled just before to
    // make that visible.
    astra.GetTransponderChannels(picked, nullptr);
    EXPECT_EQ(picked.GetSize(), 0);
    // The non-owning array deleted nothing: the list still reads its channels.
    EXPECT_EQ(transponders.GetAt(0)->GetChannles()->GetAt(0)->GetName(), u"Erstes Testprogramm");
}

TEST_F(ZapitFiles, SaveFailsWithoutWritingWhenTheFolderIsMissing)
{
    CSatelliteArray list(0, 1);
    CSatellite* sat = new CSatellite(0, 1);
    sat->SetName(u"Astra 19.2E");
    list.Add(sat);
    list.Add(nullptr);  // skipped when writing
    const std::string good = Path("ok.xml");
    EXPECT_EQ(list.SaveXMLFile(Wide(good)), 1);
    // A satellite with no diseqc set still gets the attribute, with an empty value, but no
    // position attribute. Having no transponders, it is written as a closed element.
    EXPECT_NE(ReadText(good).find("<sat name=\"Astra 19.2E\" diseqc=\"\" />"), std::string::npos) << ReadText(good);
    EXPECT_EQ(list.SaveXMLFile(Wide(Path("missing/dir.xml"))), 0);
}

// ---------------------------------------------------------------------------------------------
// Bouquet lists

struct BouquetFixture {
    const char* file;
    int hd;
    const char* dump;
};

// The sat column holds tenths of a degree, negative for west, so Thor at 0.8W appears as -8. The
// frequency column is empty for SD channels because that form doesn't carry one.
const BouquetFixture kBouquetFixtures[] = {
    {"bouquets_sd.xml", 0,
     "B|1|0002|Lieblinge & Co|0|1\n"
     " C|6dca|Erstes Testprogramm|0441|0001|192|\n"
     " C|6d66|Südwelle Köln|0441|0001|192|\n"
     "B|0|0000|Nachrichten|1|0\n"
     " C|0e11|Nordlicht TV|0c1c|0046|-8|\n"
     "B|0|0003|Leer|0|0\n"},
    {"bouquets_hd.xml", 1,
     "B|0|0000|Größte Hits|0|0\n"
     " C|0311|Übersee Nachrichten|0402|0085|0|346\n"
     " C|6dca|Erstes Testprogramm|0441|0001|192|11836\n"
     "B|2|0005|Film & Serie|1|1\n"
     " C|0e11|Nordlicht TV|0c1c|0046|-8|10747\n"},
};

TEST(ZapitBouquetList, FixturesParseIntoTheExpectedObjects)
{
    for (const BouquetFixture& f : kBouquetFixtures) {
        SCOPED_TRACE(f.file);
        CXMLDocument document;
        CServiceBouquetArray list(f.hd);
        ASSERT_EQ(list.ParseXML(LoadRoot(document, Fixture(f.file))), 1);
        EXPECT_EQ(Dump(list), f.dump);
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            EXPECT_EQ(list.GetAt(i)->IsHD(), f.hd);
            // The form must reach the channel array inside each bouquet too, since that array
            // reads and writes channels by its own flag.
            EXPECT_EQ(list.GetAt(i)->GetServiceChannels()->IsHD(), f.hd);
        }
    }
}

TEST_F(ZapitFiles, BouquetListsSaveAndReadBack)
{
    // "type" and "bouquet_id" exist only in the SD form written, so an HD list loses them.
    for (const BouquetFixture& f : kBouquetFixtures) {
        SCOPED_TRACE(f.file);
        CXMLDocument source;
        CServiceBouquetArray list(f.hd);
        ASSERT_EQ(list.ParseXML(LoadRoot(source, Fixture(f.file))), 1);

        const std::string saved = Path("bouquets.xml");
        ASSERT_EQ(list.SaveXMLFile(Wide(saved), 1), 1);
        EXPECT_TRUE(XmllintAccepts(saved));

        CXMLDocument reread;
        CServiceBouquetArray again(f.hd);
        ASSERT_EQ(again.ParseXML(LoadRoot(reread, saved)), 1);
        // Both dumps leave out type and ID for an HD list, which leaves names, flags and channels
        // to be compared.
        EXPECT_EQ(Dump(again, f.hd == 0), Dump(list, f.hd == 0));
    }
}

TEST_F(ZapitFiles, FreshBouquetWritesItsDefaults)
{
    CServiceBouquetArray list;
    list.Add(new CServiceBouquet);
    // The list itself is SD but holds an HD bouquet. Each bouquet is written by its own flag, so
    // the output mixes both forms and only the first element has type and bouquet_id.
    CServiceBouquet* hd = new CServiceBouquet(1);
    hd->SetName(u"  HD  ");
    list.Add(hd);
    const std::string saved = Path("fresh.xml");
    ASSERT_EQ(list.SaveXMLFile(Wide(saved), 1), 1);
    const std::string text = ReadText(saved);
    // A new bouquet starts with type 0, ID 0000, an empty name, and hidden and locked both 0.
    EXPECT_NE(text.find("<Bouquet type=\"0\" bouquet_id=\"0000\" name=\"\" hidden=\"0\" locked=\"0\" />"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<Bouquet name=\"HD\" hidden=\"0\" locked=\"0\" />"), std::string::npos) << text;
    EXPECT_EQ(list.SaveXMLFile(nullptr, 1), 0);
}

TEST(ZapitBouquetList, ParseOutcomes)
{
    struct Case {
        const char* name;
        int hd;
        const char16_t* xml;
        int result;
        INT_PTR bouquets;
        const char* dump;
    };
    // A list without bouquets succeeds here, whereas a service list without positions fails.
    // Missing type and ID fall back to 0 and 0000, but a missing hidden or locked fails the
    // bouquet. An SD channel takes its position from sat and falls back to sat_position, so with
    // 192 and 130 both present 192 wins. As with service lists, bouquets read before a failure
    // stay.
    const Case cases[] = {
        {"SD bouquet without hidden", 0, u"<zapit><Bouquet name='a' locked='0'/></zapit>", 0, 0, ""},
        {"HD bouquet without type and id", 1, u"<zapit><Bouquet name='a' hidden='1' locked='0'/></zapit>", 1, 1,
         "B|0|0000|a|1|0\n"},
        {"no bouquets", 0, u"<zapit/>", 1, 0, ""},
        {"SD channel with sat_position", 0,
         u"<zapit><Bouquet name='a' hidden='0' locked='0'><channel serviceID='1' name='n' tsid='2' onid='3' "
         u"sat_position='130'/></Bouquet></zapit>",
         1, 1, "B|0|0000|a|0|0\n C|1|n|2|3|130|\n"},
        {"SD channel prefers sat", 0,
         u"<zapit><Bouquet name='a' hidden='0' locked='0'><channel serviceID='1' name='n' tsid='2' onid='3' "
         u"sat_position='130' sat='192'/></Bouquet></zapit>",
         1, 1, "B|0|0000|a|0|0\n C|1|n|2|3|192|\n"},
        {"SD channel without position", 0,
         u"<zapit><Bouquet name='a' hidden='0' locked='0'><channel serviceID='1' name='n' tsid='2' onid='3'/>"
         u"</Bouquet></zapit>",
         0, 0, ""},
        {"HD channel without frq", 1,
         u"<zapit><Bouquet name='a' hidden='0' locked='0'><S i='1' n='n' t='2' on='3' s='4'/></Bouquet></zapit>", 0,
         0, ""},
        {"second bouquet fails, first stays", 0,
         u"<zapit><Bouquet name='a' hidden='0' locked='0'/><Bouquet name='b' hidden='0'/></zapit>", 0, 1,
         "B|0|0000|a|0|0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLDocument document;
        CServiceBouquetArray list(c.hd);
        EXPECT_EQ(list.ParseXML(ParseRoot(document, c.xml)), c.result);
        EXPECT_EQ(list.GetSize(), c.bouquets);
        EXPECT_EQ(Dump(list), c.dump);
    }
}

TEST_F(ZapitFiles, BouquetChannelAttributesAsWritten)
{
    struct Case {
        int hd;
        const char16_t* sat;
        int withPosition;
        const char* expected;
    };
    // In the SD form sat is written only if the position is asked for and the text is not empty.
    // The HD form ignores that request and writes s in either case, even when empty. The frequency
    // is set in each row but appears only in the HD form.
    const Case cases[] = {
        {0, u"192", 1, "<channel serviceID=\"1\" name=\"n &amp; m\" tsid=\"2\" onid=\"3\" sat=\"192\"/>"},
        {0, u"192", 0, "<channel serviceID=\"1\" name=\"n &amp; m\" tsid=\"2\" onid=\"3\"/>"},
        {0, u"", 1, "<channel serviceID=\"1\" name=\"n &amp; m\" tsid=\"2\" onid=\"3\"/>"},
        {1, u"192", 0, "<S i=\"1\" n=\"n &amp; m\" t=\"2\" on=\"3\" s=\"192\" frq=\"11836\"/>"},
        {1, u"", 1, "<S i=\"1\" n=\"n &amp; m\" t=\"2\" on=\"3\" s=\"\" frq=\"11836\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CServiceChannelArray channels(c.hd);
        CServiceChannel* ch = new CServiceChannel(c.hd);
        ch->SetID(u"1");
        ch->SetName(u"n & m");
        ch->SetTSID(u"2");
        ch->SetONID(u"3");
        ch->SetSat(c.sat);
        ch->SetFreq(u"11836");
        channels.Add(ch);

        CXMLDocument document;
        CXMLNode root;
        ASSERT_TRUE(document.Create(u"zapit", FALSE));
        ASSERT_TRUE(document.GetRootNode(root));
        ASSERT_EQ(channels.WriteXML(root, c.withPosition), 1);
        const std::string path = Path("channel.xml");
        ASSERT_TRUE(document.Save(Wide(path)));
        // One line per element; the saved form closes empty elements with " />".
        std::string compact;
        for (char c8 : ReadText(path))
            if (c8 != '\n' && c8 != '\t') compact += c8;
        // Each pass removes one character, so the loop ends once no " />" is left.
        for (size_t at; (at = compact.find(" />")) != std::string::npos;) compact.replace(at, 3, "/>");
        EXPECT_NE(compact.find(c.expected), std::string::npos) << compact;
    }
}

TEST(ZapitBouquetList, MovesAndLookUps)
{
    CServiceBouquetArray bouquets;
    for (const char16_t* name : {u"Eins", u"Zwei", u"Drei", u"Zwei"}) {
        CServiceBouquet* b = new CServiceBouquet;
        b->SetName(name);
        bouquets.Add(b);
    }
    // Joins the names with a trailing blank after each, which is why the expected strings end in
    // one.
    auto order = [&] {
        std::string s;
        for (INT_PTR i = 0; i < bouquets.GetSize(); ++i) s += ToUtf8(bouquets.GetAt(i)->GetName()) + " ";
        return s;
    };
    struct Step {
        const char16_t* name;
        int direction;
        int result;
        const char* order;
    };
    // The steps build on each other, so the rows can't be reordered. Direction 1 moves an element
    // one place to the front, while 0 and 2 move it one place to the back. A move past either end,
    // an unknown name, a name in different case and null return 0 and change nothing. With two
    // elements called Zwei the first one counts, so moving Zwei to the front fails in the third
    // step.
    const Step steps[] = {
        {u"Eins", 1, 0, "Eins Zwei Drei Zwei "},  {u"Eins", 0, 1, "Zwei Eins Drei Zwei "},
        {u"Zwei", 1, 0, "Zwei Eins Drei Zwei "},  {u"Drei", 2, 1, "Zwei Eins Zwei Drei "},
        {u"Drei", -1, 0, "Zwei Eins Zwei Drei "}, {u"drei", 1, 0, "Zwei Eins Zwei Drei "},
        {nullptr, 1, 0, "Zwei Eins Zwei Drei "},  {u"Drei", 1, 1, "Zwei Eins Drei Zwei "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.order);
        EXPECT_EQ(bouquets.MoveElementByName(s.name, s.direction), s.result);
        EXPECT_EQ(order(), s.order);
    }
    // Of two equal names the first index is returned, here 0 and not 3.
    EXPECT_EQ(bouquets.FindByName(u"Zwei"), 0);
    EXPECT_EQ(bouquets.FindByName(u"Drei"), 2);
    EXPECT_EQ(bouquets.FindByName(u"drei"), -1);
    EXPECT_EQ(bouquets.FindByName(nullptr), -1);

    CServiceChannelArray& channels = *bouquets.GetAt(0)->GetServiceChannels();
    for (const char16_t* id : {u"6dca", u"6d66", u"0e11"}) {
        CServiceChannel* ch = new CServiceChannel(0);
        ch->SetID(id);
        ch->SetName(CString(u"Name ") + id);
        channels.Add(ch);
    }
    EXPECT_EQ(channels.GetItem(u"6d66"), 1);
    EXPECT_EQ(channels.GetItem(u"6D66"), -1);
    EXPECT_EQ(channels.GetItem(nullptr), -1);
    EXPECT_EQ(channels.FindID(u"0e11"), channels.GetAt(2));
    EXPECT_EQ(channels.FindID(u"ffff"), nullptr);
    EXPECT_EQ(channels.FindByName(u"Name 6dca"), 0);
    EXPECT_EQ(channels.FindByName(u"name 6dca"), -1);

    // The channel is already last, so it can't move back. The next call moves it from index 2 to
    // 1, and moving "Name 6dca" back then swaps those two.
    EXPECT_EQ(channels.MoveElementByID(u"0e11", 0), 0);
    EXPECT_EQ(channels.MoveElementByID(u"0e11", 1), 1);
    EXPECT_EQ(channels.GetItem(u"0e11"), 1);
    EXPECT_EQ(channels.MoveElementByName(u"Name 6dca", 0), 1);
    EXPECT_EQ(channels.GetItem(u"6dca"), 1);
    EXPECT_EQ(channels.MoveElementByID(u"ffff", 0), 0);
}

// Notes its own deletion, so ownership can be observed.
class TrackedBouquet : public CServiceBouquet {
public:
    explicit TrackedBouquet(bool& deleted) : m_deleted(deleted) {}
    // The base destructor is virtual, so a delete through a base pointer, as the arrays do it,
    // arrives here.
    ~TrackedBouquet() override { m_deleted = true; }

private:
    // A reference, so the flag must outlive the object; the test declares its flags before the
    // list for this reason.
    bool& m_deleted;
};

class TrackedChannel : public CServiceChannel {
public:
    explicit TrackedChannel(bool& deleted) : CServiceChannel(0), m_deleted(deleted) {}
    ~TrackedChannel() override { m_deleted = true; }

private:
    bool& m_deleted;
};

TEST(ZapitBouquetList, RemoveAtHandsOverRemoveAllDeletes)
{
    bool firstDeleted = false, secondDeleted = false, channelDeleted = false, keptChannelDeleted = false;
    CServiceBouquet* first = new TrackedBouquet(firstDeleted);
    {
        CServiceBouquetArray list;
        list.Add(first);
        list.Add(new TrackedBouquet(secondDeleted));
        list.GetAt(1)->GetServiceChannels()->Add(new TrackedChannel(channelDeleted));

        // RemoveAt gives the pointer back to the caller without deleting it. From here until it is
        // added again, the test owns first, and the second bouquet moves to index 0.
        list.RemoveAt(0);
        EXPECT_FALSE(firstDeleted);
        EXPECT_EQ(list.GetSize(), 1);

        CServiceChannelArray& channels = *list.GetAt(0)->GetServiceChannels();
        TrackedChannel* kept = new TrackedChannel(keptChannelDeleted);
        channels.InsertAt(0, kept);
        channels.RemoveAt(0);
        EXPECT_FALSE(keptChannelDeleted);
        // The removed channel belongs to the test now and would leak without this delete.
        delete kept;

        // Deletes the bouquets, and each bouquet deletes its channels in turn, so both flags
        // become true.
        list.RemoveAll();
        EXPECT_TRUE(secondDeleted);
        EXPECT_TRUE(channelDeleted);
        EXPECT_EQ(list.GetSize(), 0);
        // Hands the bouquet back to the list, whose destructor at the end of this scope then has
        // something to delete.
        list.Add(first);
    }
    EXPECT_TRUE(firstDeleted);  // the destructor deletes too
}

TEST(ZapitBouquetList, ChannelFromRecord)
{
    // The zero-filled record matters, because put copies no terminator and relies on the zeros
    // behind the text.
    CServiceChannel::_tagServiceChannelInfo info = {};
    info.bHD = 1;
    // Taking the array by reference accepts only fields of exactly 260 characters; the text itself
    // must be shorter than that, as nothing checks its length.
    auto put = [](WCHAR(&field)[260], const char16_t* text) {
        for (int i = 0; text[i]; ++i) field[i] = text[i];
    };
    put(info.szServiceID, u" 6dca ");
    put(info.szName, u"\tSüdwelle Köln  ");
    put(info.szTSID, u"0441");
    put(info.szONID, u" 0001");
    put(info.szSat, u"192 ");
    put(info.szFreq, u" 11836 ");
    CServiceChannel channel(&info);
    EXPECT_TRUE(channel.IsHD());
    EXPECT_EQ(channel.GetID(), u"6dca");
    EXPECT_EQ(channel.GetName(), u"Südwelle Köln");
    EXPECT_EQ(channel.GetTSID(), u"0441");
    EXPECT_EQ(channel.GetONID(), u"0001");
    EXPECT_EQ(channel.GetSat(), u"192");
    EXPECT_EQ(channel.GetFreq(), u"11836");

    // A text that fills its array without a terminator stops at the array's end.
    for (WCHAR& c : info.szName) c = u'x';
    CServiceChannel full(&info);
    EXPECT_EQ(full.GetName().GetLength(), 260);
    // The ID still reads correctly, so a full name array does not disturb the reading of the other
    // fields.
    EXPECT_EQ(full.GetID(), u"6dca");

    // A null record is refused with an exception thrown as a pointer, which the handler must free
    // through Delete.
    bool thrown = false;
    try {
        CServiceChannel bad(static_cast<const CServiceChannel::_tagServiceChannelInfo*>(nullptr));
    } catch (CInvalidArgException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST(ZapitBouquetList, SettersIgnoreNullAndTrim)
{
    CServiceBouquet b;
    b.SetName(u"  Favoriten\t");
    b.SetType(nullptr);
    b.SetID(u" 0007 ");
    b.SetHidden(u" 1");
    b.SetLocked(u"1 ");
    EXPECT_EQ(b.GetName(), u"Favoriten");
    // A null type leaves the default "0" in place, while the texts set around it are trimmed.
    EXPECT_EQ(b.GetType(), u"0");
    EXPECT_EQ(b.GetID(), u"0007");
    EXPECT_EQ(b.GetHidden(), u"1");
    EXPECT_EQ(b.GetLocked(), u"1");

    // Changing the bouquet's form must also change that of its channel array, or the two would
    // read and write different forms.
    b.SetHD(1);
    EXPECT_TRUE(b.IsHD());
    EXPECT_TRUE(b.GetServiceChannels()->IsHD());

    CServiceChannel ch(0);
    ch.SetSat(u" 192 ");
    ch.SetSat(nullptr);
    EXPECT_EQ(ch.GetSat(), u"192");
    ch.SetHD(1);
    EXPECT_TRUE(ch.IsHD());
}

TEST(ZapitClasses, RuntimeClassInformation)
{
    CSatelliteArray sats;
    CServiceBouquetArray bouquets;
    CTransponderChannelArray channels;
    EXPECT_STREQ(sats.GetRuntimeClass()->m_lpszClassName, "CSatelliteArray");
    EXPECT_STREQ(bouquets.GetRuntimeClass()->m_lpszClassName, "CServiceBouquetArray");
    // The check goes up the class chain to the common base, while the last one below shows that an
    // unrelated class with the same base is not accepted.
    EXPECT_TRUE(channels.IsKindOf(RUNTIME_CLASS(CObject)));
    CServiceChannel ch(0);
    EXPECT_TRUE(ch.IsKindOf(RUNTIME_CLASS(CServiceChannel)));
    EXPECT_FALSE(ch.IsKindOf(RUNTIME_CLASS(CServiceBouquet)));
}

}  // namespace
