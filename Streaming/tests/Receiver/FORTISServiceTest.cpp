// The Fortis service list reader.
#include <algorithm>

#include "HttpTestTools.h"
#include "ReceiverClientTools.h"

using namespace rctest;

namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";

CString Doc(const std::string& results)
{
    return CString(TextConv::FromUtf8(kHeader + "<frior>" + results + "</frior>"));
}

std::string Svc(const char* idx, const char* name, const char* extra = "fav=\"1\" vpid=\"511\" apid=\"512\"")
{
    return std::string("<svc idx=\"") + idx + "\" " + extra + "><service>" + name + "</service></svc>";
}

class FORTISServiceTest : public ReceiverClientTest {};

}  // namespace

TEST_F(FORTISServiceTest, ParseReadsEverySatelliteAndTransponder)
{
    const CString doc =
        Doc("<results><group><sat idx=\"1\"><tp>" + Svc("12", " Kanal Drei ", "fav=\"5\" vpid=\"\" apid=\"512\"") +
            Svc("13", "Kanal Vier") + "</tp><tp>" + Svc("14", "   ") + Svc("12", "Doppelt") +
            "</tp></sat></group><sat idx=\"2\"><tp/></sat><sat idx=\"3\"><tp>" + Svc("31", "Drei Eins") +
            "</tp></sat></results>");
    ASSERT_TRUE(CFORTISServiceArray::Parse(doc));
    EXPECT_EQ(TestReader::FortisServiceCount(), 4);  // the service without a name is skipped

    const CFORTISService* first = CFORTISServiceArray::FindService(u"12");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Utf8(first->GetName()), "Kanal Drei");  // trimmed; the first of two with one index
    EXPECT_EQ(Utf8(first->GetSatIdx()), "1");
    EXPECT_EQ(Utf8(first->GetFav()), "5");
    EXPECT_EQ(Utf8(first->GetVPID()), "");  // empty value, empty field
    EXPECT_EQ(Utf8(first->GetAPID()), "512");
    const CFORTISService* other = CFORTISServiceArray::FindService(u"31");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Utf8(other->GetSatIdx()), "3");
    EXPECT_EQ(CFORTISServiceArray::FindService(u"99"), nullptr);
    EXPECT_EQ(CFORTISServiceArray::FindService(u"1"), nullptr);  // whole-text match only
    EXPECT_EQ(CFORTISServiceArray::FindService(nullptr), nullptr);

    CFORTISService copy;
    EXPECT_TRUE(CFORTISServiceArray::FindService(u"13", copy));
    EXPECT_EQ(Utf8(copy.GetName()), "Kanal Vier");

    // The list is read once: a second document (two clients that read it at once) adds nothing.
    ASSERT_TRUE(CFORTISServiceArray::Parse(
        Doc("<results><sat idx=\"4\"><tp>" + Svc("41", "Vier Eins") + "</tp></sat></results>")));
    EXPECT_EQ(TestReader::FortisServiceCount(), 4);
    EXPECT_EQ(CFORTISServiceArray::FindService(u"41"), nullptr);
    CFORTISServiceArray::ResetList();
    EXPECT_TRUE(CFORTISServiceArray::IsListEmpty());
}

// Values of any length and any characters are read whole (short ASCII ones take a quicker way).
TEST_F(FORTISServiceTest, AttributeValuesAreReadWhole)
{
    ASSERT_TRUE(CFORTISServiceArray::Parse(
        Doc("<results><sat idx=\"S\u00e4t 1\"><tp>" +
            Svc("1234567", "Lang", "fav=\"4294967295\" vpid=\"\u00fc1\" apid=\"123456\"") + "</tp></sat></results>")));
    const CFORTISService* service = CFORTISServiceArray::FindService(u"1234567");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Utf8(service->GetSatIdx()), "S\u00e4t 1");
    EXPECT_EQ(Utf8(service->GetFav()), "4294967295");
    EXPECT_EQ(Utf8(service->GetVPID()), "\u00fc1");
    EXPECT_EQ(Utf8(service->GetAPID()), "123456");
    CFORTISServiceArray::ResetList();
}

// A service that lacks an attribute is read with that field empty and the rest of the list is
// installed; one without index or name is left out with a trace. Only a document that cannot be
// read at all fails, and it is remembered until the next reset, so nobody asks for it again.
TEST_F(FORTISServiceTest, IncompleteServicesAndUnreadableDocuments)
{
    const struct {
        const char* name;
        CString doc;
        BOOL ok;
        const char* services;  // idx/sat/fav/vpid/apid of each service installed
        const char* traced;    // nullptr: nothing in particular
    } cases[] = {
        {"not xml", CString(u"<frior><results>"), FALSE, "", "the service list cannot be read"},
        {"no results", Doc("<other><sat idx=\"1\"/></other>"), FALSE, "", "the service list cannot be read"},
        {"results without sat", Doc("<results><tp/></results>"), TRUE, "", nullptr},
        // only the satellites below the first "results" count, at any depth there
        {"sat outside results",
         Doc("<sat idx=\"9\"><tp>" + Svc("9", "Neun") + "</tp></sat><results><x><sat idx=\"1\"><tp>" + Svc("1", "A") +
             "</tp></sat></x></results><results><sat idx=\"2\"><tp>" + Svc("2", "B") + "</tp></sat></results>"),
         TRUE, "1/1/1/511/512;", nullptr},
        // an element anywhere with an attribute twice makes the document unreadable, read or not
        {"an attribute twice",
         Doc("<results><sat idx=\"1\"><tp>" + Svc("1", "A") + "</tp></sat></results><x a=\"1\" a=\"2\"/>"), FALSE, "",
         "the service list cannot be read"},
        {"sat without idx", Doc("<results><sat><tp>" + Svc("1", "A") + "</tp></sat></results>"), TRUE, "1//1/511/512;",
         nullptr},
        {"svc without apid, fav, vpid",
         Doc("<results><sat idx=\"1\"><tp>" + Svc("1", "A", "vpid=\"5\"") + Svc("2", "B", "") + Svc("3", "C") +
             "</tp></sat></results>"),
         TRUE, "1/1//5/;2/1///;3/1/1/511/512;", nullptr},
        {"svc without service",
         Doc("<results><sat idx=\"1\"><tp>" + Svc("1", "A") + "<svc idx=\"2\" fav=\"\" vpid=\"\" apid=\"\"/>" +
             Svc("3", "C") + "</tp></sat></results>"),
         TRUE, "1/1/1/511/512;3/1/1/511/512;", "service 2 has no name, left out"},
        {"svc without idx",
         Doc("<results><sat idx=\"1\"><tp><svc fav=\"1\" vpid=\"1\" apid=\"2\"><service>Ohne</service></svc>" +
             Svc("3", "C") + "</tp></sat></results>"),
         TRUE, "3/1/1/511/512;", "service \"Ohne\" has no idx, left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFORTISServiceArray::ResetList();
        EXPECT_TRUE(CFORTISServiceArray::NeedsReading());
        httptest::ScopedTraceLog trace;
        EXPECT_EQ(CFORTISServiceArray::Parse(c.doc), c.ok);
        std::string got;
        for (int idx = 0; idx < 10; ++idx) {
            CFORTISService svc;
            if (!CFORTISServiceArray::FindService(CString(std::to_string(idx).c_str()), svc)) continue;
            got += Utf8(svc.GetIdx()) + "/" + Utf8(svc.GetSatIdx()) + "/" + Utf8(svc.GetFav()) + "/" +
                   Utf8(svc.GetVPID()) + "/" + Utf8(svc.GetAPID()) + ";";
        }
        EXPECT_EQ(got, c.services);
        EXPECT_EQ(TestReader::FortisServiceCount(), std::count(got.begin(), got.end(), ';'));
        if (c.traced) {
            EXPECT_NE(trace.Text().find(c.traced), std::string::npos) << trace.Text();
        }
        // Read or found unreadable: either way it is not asked for again until a reset.
        EXPECT_FALSE(CFORTISServiceArray::NeedsReading());
        EXPECT_EQ(CFORTISServiceArray::IsListRead(), c.ok);
    }
    CFORTISServiceArray::ResetList();
    EXPECT_FALSE(CFORTISServiceArray::Parse(nullptr));
    CFORTISServiceArray::ResetList();
}

// The services come satellite by satellite in document order, each satellite's transponders in
// order, whatever else the document holds between them: a satellite inside another one comes
// after it, and only a satellite's own transponders and their own services count.
TEST_F(FORTISServiceTest, ServicesComeSatelliteBySatellite)
{
    const struct {
        const char* name;
        std::string results;
        const char* order;
    } cases[] = {
        {"siblings",
         "<sat idx=\"1\"><tp>" + Svc("1", "A") + Svc("2", "B") + "</tp><tp>" + Svc("3", "C") +
             "</tp></sat><sat idx=\"2\"><tp>" + Svc("4", "D") + "</tp></sat>",
         "1/1;2/1;3/1;4/2;"},
        {"a satellite between the transponders of another",
         "<sat idx=\"1\"><tp>" + Svc("1", "A") + "</tp><sat idx=\"2\"><tp>" + Svc("2", "B") + "</tp></sat><tp>" +
             Svc("3", "C") + "</tp></sat><sat idx=\"3\"><tp>" + Svc("4", "D") + "</tp></sat>",
         "1/1;3/1;2/2;4/3;"},
        {"a satellite inside a transponder",
         "<sat idx=\"1\"><tp>" + Svc("1", "A") + "<x><sat idx=\"2\"><tp>" + Svc("2", "B") + "</tp></sat></x>" +
             Svc("3", "C") + "</tp></sat>",
         "1/1;3/1;2/2;"},
        {"services and transponders not directly below",
         "<sat idx=\"1\"><tp><x>" + Svc("7", "X") + "</x>" + Svc("1", "A") + "<tp>" + Svc("8", "Y") + "</tp>" +
             Svc("2", "B") + "</tp><x><tp>" + Svc("9", "Z") + "</tp></x></sat>",
         "1/1;2/1;"},
        {"a processing instruction named like a service",
         "<sat idx=\"1\"><tp><?svc idx=\"5\"?>" + Svc("1", "A") + "</tp></sat>", "1/1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFORTISServiceArray::ResetList();
        ASSERT_TRUE(CFORTISServiceArray::Parse(Doc("<results>" + c.results + "</results>")));
        EXPECT_EQ(TestReader::FortisServiceOrder(), c.order);
    }
    CFORTISServiceArray::ResetList();
}

// A list longer than the limit is cut there, with one trace; the transponders after the cut are
// not read.
TEST_F(FORTISServiceTest, AListBeyondTheLimitIsCutWithOneTrace)
{
    std::string body = kHeader + "<frior><results><sat idx=\"1\"><tp>";
    body.reserve(static_cast<size_t>(NHTTP_MAX_LIST_ENTRIES) * 80);
    for (int i = 1; i <= NHTTP_MAX_LIST_ENTRIES + 5; ++i) body += Svc(std::to_string(i).c_str(), "K");
    body += "</tp><tp>" + Svc("0", "Danach") + "</tp></sat></results></frior>";
    CFORTISServiceArray::ResetList();
    httptest::ScopedTraceLog trace;
    ASSERT_TRUE(CFORTISServiceArray::Parse(std::move(body)));
    EXPECT_EQ(TestReader::FortisServiceCount(), NHTTP_MAX_LIST_ENTRIES);
    EXPECT_NE(CFORTISServiceArray::FindService(CString(std::to_string(NHTTP_MAX_LIST_ENTRIES).c_str())), nullptr);
    EXPECT_EQ(CFORTISServiceArray::FindService(CString(std::to_string(NHTTP_MAX_LIST_ENTRIES + 1).c_str())), nullptr);
    EXPECT_EQ(CFORTISServiceArray::FindService(u"0"), nullptr);
    const std::string text = trace.Text();
    const std::string cut = "list cut at 100000 entries";
    const size_t first = text.find(cut);
    EXPECT_NE(first, std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find(cut, first + 1), std::string::npos);
    CFORTISServiceArray::ResetList();
}
