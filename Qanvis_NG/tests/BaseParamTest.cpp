/*
 * Checks the parameter block tagBASEPARAM that CQanvisApp builds from its settings and state and
 * that its readers address by fixed byte offsets. Fill gives the application known values,
 * BuildBaseParam produces the block, and Hex turns it into text that is compared with a stored
 * dump. Further cases cover radio mode, texts too long for their field, time-outs, and copying the
 * block on other threads while it is rebuilt.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "Convert.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "Qanvis.h"
#include "TestRegistry.h"

namespace {
// A fixed set of settings and state, so that every byte of the block is known.
void Fill(CQanvisApp& app)
{
    // Changing a value here changes the block, so the stored dump and the literal values expected
    // in the tests have to change with it.
    CReceiverSettings& rs = app.m_ReceiverSettings;
    rs.SetReceiverAdress(u"box.local");
    rs.SetDBoxIP(0xC0A8B20A);  // 192.168.178.10
    rs.SetUser(u"root");
    rs.SetPassword(u"sat4pass");
    rs.SetPINCode(u"0000");
    rs.SetHttpPort(80);
    rs.SetStreamingPort(31339);
    rs.SetDefaultOutputStream(32);
    rs.SetReceiverMode(0);
    app.m_StreamSettings.m_strVideoDirectory = u"/home/user/Videos/";
    app.m_StreamSettings.m_strAudioDirectory = u"/home/user/Music/";
    app.m_strTVChannelName = u"Das Erste HD";
    app.m_strTVChannelID = u"1:0:19:283D:3FB:1:C00000:0:0:0:";
    app.m_strTVBouquetID = u"1:7:TV";
    app.m_strSatIdx = u"192";
    app.m_strDisplayName = u"QanvisNG HD";
    app.m_nPopupAnimation = 2;
}

// Sixteen bytes a row, each row headed by its decimal offset, so a differing row can be matched
// directly with the offsets in the tests: byte 4160 begins the row "04160:".
std::string Hex(const void* data, size_t size)
{
    std::ostringstream out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i += 16) {
        char line[16];
        snprintf(line, sizeof line, "%05zu:", i);
        out << line;
        for (size_t j = i; j < i + 16 && j < size; ++j) {
            snprintf(line, sizeof line, " %02x", p[j]);
            out << line;
        }
        out << '\n';
    }
    return out.str();
}

// Reads up to the first zero character, so the field has to be terminated; anything after the
// terminator goes unnoticed here and shows only in the dump.
template <size_t N> std::u16string Text(const WCHAR (&a)[N]) { return std::u16string(a); }
}  // namespace

TEST(BaseParamTest, OffsetsAreFixed)
{
    // The compiler asserts every field; the block's size and a few fields the readers rely on.
    static_assert(sizeof(tagBASEPARAM) == 14288);
    // Moving one of these fields breaks every reader that uses the raw offset, even if the total
    // size stays the same.
    EXPECT_EQ(offsetof(tagBASEPARAM, szReceiverAddress), 4160u);
    EXPECT_EQ(offsetof(tagBASEPARAM, pRemoteCall), 10420u);
    EXPECT_EQ(offsetof(tagBASEPARAM, dtReceiverTime), 10496u);
    EXPECT_EQ(offsetof(tagBASEPARAM, nMergeInterval), 14208u);
    EXPECT_EQ(offsetof(tagBASEPARAM, spanRecordingIsPending), 14264u);
}

TEST(BaseParamTest, GoldenDumpWithoutMainWindow)
{
    TestRegistry registry;
    CQanvisApp app;
    Fill(app);
    // The values are overwritten in a copy, which leaves the application's own block as built for
    // the checks further down.
    const tagBASEPARAM* b = app.BuildBaseParam();
    // The fields that depend on the machine and the run are checked, then set to known values.
    tagBASEPARAM copy = *b;
    const CString folder = CCoreTools::GetAppPath();
    EXPECT_EQ(Text(copy.szApplicationPath), std::u16string(static_cast<LPCTSTR>(folder)));
    EXPECT_EQ(Text(copy.szApplicationFile), std::u16string(static_cast<LPCTSTR>(folder + u"QanvisNG.exe")));
    EXPECT_EQ(copy.pRemoteCall, app.GetRemoteCallId());
    EXPECT_EQ(copy.bReceiverInLocalNetwork, CCoreTools::IsHostInNetwork(0xC0A8B20A) ? 1 : 0);
    std::memset(copy.szApplicationPath, 0, sizeof copy.szApplicationPath);
    std::memset(copy.szApplicationFile, 0, sizeof copy.szApplicationFile);
    // A fixed number other than zero keeps the field visible in the dump.
    copy.pRemoteCall = 0x1234;
    copy.bReceiverInLocalNetwork = 0;
    copy.dwConnectTimeout = 0;
    copy.dwReceiveTimeout = 0;

    const std::string golden = std::string(QANVIS_TEST_DATA) + "/baseparam.hex";
    const std::string dump = Hex(&copy, sizeof copy);
    // The temporary stream is closed at the end of this statement, before the file is opened for
    // reading. A run with the variable set therefore compares the dump with itself. If the file is
    // missing, the expected text is empty and the comparison fails.
    if (getenv("QANVIS_UPDATE_GOLDEN")) std::ofstream(golden) << dump;
    std::ifstream in(golden);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(dump, want.str()) << "the dump of the block changed; QANVIS_UPDATE_GOLDEN=1 writes it anew";

    // Without a main window its four fields stay 0; the DirectX pointers are 0; the reserved stay 0.
    EXPECT_EQ(b->hMainFrame, 0u);
    EXPECT_EQ(b->hAccelerator, 0u);
    EXPECT_EQ(b->bReceiverBooting, 0);
    EXPECT_EQ(b->bHibernateSupported, 0);
    EXPECT_EQ(b->bHibernateAllowed, 0);
    // Values joined by OR give 0 only if each of them is 0, so one check covers them all.
    EXPECT_EQ(b->pDirectSound | b->pDirectDraw | b->pDirectDrawClipper, 0u);
    EXPECT_EQ(b->szReserved1[0] | b->szTVFavID[0] | b->szRadioFavID[0], 0);
    EXPECT_EQ(b->nReserved[0] | b->nReserved[1] | b->nReserved[2], 0);
    EXPECT_EQ(b->nWakeOnLanPort, b->nWakeOnLanPort2);
    EXPECT_EQ(b->nMergeInterval, 31);
    EXPECT_EQ(Text(b->szRegistryKey), u"QanvisNG HD\\_Linux");

    // The raw bytes at the offsets the readers use.
    const auto* raw = reinterpret_cast<const BYTE*>(b);
    // Copied byte by byte because the offset need not suit the alignment of a DWORD.
    auto u32 = [&](size_t at) {
        DWORD v;
        std::memcpy(&v, raw + at, 4);
        return v;
    };
    auto text = [&](size_t at) { return std::u16string(reinterpret_cast<const char16_t*>(raw + at)); };
    // The text offsets 520, 2080, 4160, 4680 and 9360 are multiples of 520, the size of 260
    // two-byte characters.
    EXPECT_EQ(text(4160), u"box.local");
    EXPECT_EQ(text(2080), u"root");
    EXPECT_EQ(text(4680), u"Das Erste HD");
    EXPECT_EQ(text(9360), u"192");
    EXPECT_EQ(u32(10400), 0xC0A8B20Au);
    EXPECT_EQ(u32(10404), 31339u);
    EXPECT_EQ(u32(10428), 80u);
    EXPECT_EQ(u32(10440), 32u);
    EXPECT_EQ(u32(13620), 2u);
    EXPECT_EQ(u32(14208), 31u);
    EXPECT_EQ(text(12084), u"QanvisNG HD");
    EXPECT_EQ(text(520), u"QanvisNG");
}

TEST(BaseParamTest, RadioModeLongTextsAndTimeOuts)
{
    TestRegistry registry;
    CQanvisApp app;
    Fill(app);
    app.m_ReceiverSettings.SetReceiverMode(1);
    app.m_ReceiverSettings.SetDBoxIP(0);
    app.m_StreamSettings.m_strVideoDirectory = CString(std::u16string(400, u'v').c_str());
    const tagBASEPARAM* b = app.BuildBaseParam();
    // Fill asked for output stream 32, which mode 0 passes on; mode 1 puts 64 in its place.
    EXPECT_EQ(b->nDefaultOutputStream, 64);
    EXPECT_EQ(b->bReceiverInLocalNetwork, 0);
    const DWORD base = CNHttpReader::GetReceiverDefaultTimeout(static_cast<_ReceiverType>(0));
    EXPECT_EQ(b->dwReceiveTimeout, base * 3);
    // The directory of 400 characters is cut to 259, which leaves the last of the 260 places for
    // the terminator.
    EXPECT_EQ(Text(b->szVideoDirectory).size(), 259u);
    EXPECT_EQ(b->szVideoDirectory[259], 0);
    app.m_bRecording = TRUE;
    // Recording raises the base by half before it is tripled. The order matters in whole numbers:
    // a base of 5 gives 15 / 2 = 7 and then 21.
    EXPECT_EQ(app.BuildBaseParam()->dwReceiveTimeout, base * 3 / 2 * 3);
}

TEST(BaseParamTest, RebuildsOnTwoThreadsNeverInterleave)
{
    TestRegistry registry;
    CQanvisApp app;
    Fill(app);
    // Atomic because both workers may set it while the other is running.
    std::atomic<bool> torn{false};
    auto worker = [&](const char16_t* name) {
        for (int i = 0; i < 300; ++i) {
            tagBASEPARAM copy;
            // Each worker takes a copy of its own instead of reading through the pointer from
            // BuildBaseParam, whose block the main thread keeps rebuilding. A copy taken halfway
            // through a rebuild could show an empty or partial channel name.
            app.CopyBaseParam(copy);
            const std::u16string text(copy.szTVChannelName);
            if (text != u"Das Erste HD") torn = true;
        }
        (void)name;
    };
    std::thread a(worker, u"a"), b(worker, u"b");
    for (int i = 0; i < 300; ++i) app.BuildBaseParam();
    // Both threads must have ended before the result is read and before the application they use
    // is destroyed.
    a.join();
    b.join();
    EXPECT_FALSE(torn);
}
