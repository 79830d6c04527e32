// The Fortis service list reader.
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
    const CString doc = Doc("<results><group><sat idx=\"1\"><tp>" + Svc("12", " Kanal Drei ", "fav=\"5\" vpid=\"\" apid=\"512\"") +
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
    ASSERT_TRUE(CFORTISServiceArray::Parse(Doc("<results><sat idx=\"4\"><tp>" + Svc("41", "Vier Eins") + "</tp></sat></results>")));
    EXPECT_EQ(TestReader::FortisServiceCount(), 4);
    EXPECT_EQ(CFORTISServiceArray::FindService(u"41"), nullptr);
    CFORTISServiceArray::ResetList();
    EXPECT_TRUE(CFORTISServiceArray::IsListEmpty());
}

TEST_F(FORTISServiceTest, BrokenDocumentsAddNothing)
{
    const struct {
        const char* name;
        CString doc;
        BOOL ok;
    } cases[] = {
        {"not xml", CString(u"<frior><results>"), FALSE},
        {"no results", Doc("<other><sat idx=\"1\"/></other>"), FALSE},
        {"results without sat", Doc("<results><tp/></results>"), TRUE},
        {"sat without idx", Doc("<results><sat><tp>" + Svc("1", "A") + "</tp></sat></results>"), FALSE},
        {"svc without apid",
         Doc("<results><sat idx=\"1\"><tp>" + Svc("1", "A") + Svc("2", "B", "fav=\"1\" vpid=\"5\"") + "</tp></sat></results>"),
         FALSE},
        {"svc without service",
         Doc("<results><sat idx=\"1\"><tp>" + Svc("1", "A") + "<svc idx=\"2\" fav=\"\" vpid=\"\" apid=\"\"/></tp></sat></results>"),
         FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFORTISServiceArray::ResetList();
        EXPECT_EQ(CFORTISServiceArray::Parse(c.doc), c.ok);
        // A failure keeps nothing of what was read before it.
        EXPECT_EQ(TestReader::FortisServiceCount(), 0);
    }
    EXPECT_FALSE(CFORTISServiceArray::Parse(nullptr));
}
