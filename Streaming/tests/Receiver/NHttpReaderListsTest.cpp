// The receiver's bouquet, channel, sub-service and guide lists read over a real exchange with the
// receiver simulator of each family: the requests as the simulator received them, and the lists
// the reader made of the replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BouquetArray.h"
#include "FORTISService.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "ReceiverSim.h"
#include "ReceiverSimLists.h"

namespace {

using Family = ReceiverSim::Family;
constexpr DWORD kLoopback = 0x7F000001;
// OLE dates count in days with the time as a fraction, so adding 1.0 moves a start by 24 hours.
const double kDay = 1.0;

// Texts are compared as UTF-8 std::string, which matches the plain literals in the tests and
// prints readably when a check fails.
std::string S(LPCTSTR text) { return ToUtf8(CString(text)); }

_ReceiverType TypeOf(Family family)
{
    switch (family) {
    case Family::Enigma2: return BoxTypeEnigma2;
    case Family::Enigma1: return BoxTypeDreamE1;
    case Family::NeutrinoSD: return BoxTypeNeutrino;
    case Family::NeutrinoHD: return BoxTypeNeutrinoHD;
    case Family::Fortis: return BoxTypeFortis;
    }
    return BoxTypeUnknown;
}

// The reader with the detected firmware and the mode cache in reach of the tests: the detection
// state is set directly, so no probe goes to the simulator.
class ListReader : public CNHttpReader {
public:
    using CNHttpReader::CNHttpReader;
    // The type is written under its lock before the signal is set, so a thread woken by the signal
    // finds the new type. BoxTypeUnknown takes the signal back, which puts the process in the
    // state before a detection. Both are static and reach every reader.
    static void SetDetectedType(_ReceiverType type)
    {
        {
            CLocalAutoMutex lock(&m_MutexReceiverType);
            m_BoxType = type;
        }
        if (type != BoxTypeUnknown) m_SignalInitialized.Set();
        else m_SignalInitialized.Reset();
    }
    static void SetCachedMode(_ReceiverDispalyMode mode)
    {
        CLocalAutoMutex lock(&m_MutexCache);
        m_CachedReceiverMode = mode;
    }
    // The process-wide current service a zap kept is not another test's.
    static void ForgetCurrentChannel()
    {
        // The kept channel is only marked as out of date, not erased.
        CLocalAutoMutex lock(&m_MutexCache);
        m_bCacheCurrentChannelIsDirty = 1;
    }
};

// The request lines the simulator received, without " HTTP/1.0".
std::vector<std::string> RequestLines(const ReceiverSim& sim)
{
    std::vector<std::string> out;
    for (const std::string& r : sim.Requests()) {
        // Only the text up to the first line break is kept, so headers do not enter the
        // comparison. "GET /frql?q=svc_list HTTP/1.0" becomes "GET /frql?q=svc_list"; the method
        // stays in, so it is checked too.
        std::string line = r.substr(0, r.find("\r\n"));
        const size_t version = line.rfind(" HTTP/1.0");
        if (version != std::string::npos) line.erase(version);
        out.push_back(line);
    }
    return out;
}

// Open builds the simulator and the reader, and TearDown puts the process-wide state back: type,
// mode, current channel, Fortis list and clock. Tests that go through several families call
// TearDown themselves after each one, and the framework calls it once more at the end, so it has
// to bear being run twice.
class ReceiverLists : public ::testing::Test {
protected:
    // The fixtures' guides start at 05:00 in this zone (Fortis writes local dates).
    static void SetUpTestSuite()
    {
        // The zone is read from the environment only when tzset runs, so the two calls belong
        // together. The suite sets it once, and a test that changes it has to set it back.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // A simulator of the family and a reader that detected it (bDetect), or was told the family;
    // the detection's requests are forgotten, the mode cache holds TV.
    void Open(Family family, bool bDetect = true)
    {
        // The simulator has to be running before the reader is built, because the reader needs its
        // port and may probe it at once.
        m_sim = std::make_unique<ReceiverSim>(family);
        // An ASSERT ends the function it stands in, here Open, and not the test that called it.
        ASSERT_TRUE(m_sim->Start()) << m_sim->LastError();
        // The type is set before the reader exists, so that its construction finds a known
        // receiver and sends no probe.
        if (!bDetect) ListReader::SetDetectedType(TypeOf(family));
        // Short time-outs: every reply of the simulator ends with the connection.
        m_reader = std::make_unique<ListReader>(nullptr, kLoopback, FALSE, m_sim->Port(), u"", u"", FALSE, u"", u"",
                                                0, 0, u"", 2000, 3000, nullptr);
        _ReceiverType type = BoxTypeUnknown;
        ASSERT_TRUE(CNHttpReader::GetBoxType(type));
        ASSERT_EQ(type, TypeOf(family));
        // The requests are cleared after the type has been confirmed, so a test that compares its
        // requests starts from an empty record in both ways of opening.
        m_sim->ClearRequests();
        // With a known mode the reader has no need to ask the box for it, which keeps such a
        // request out of the expected lists. A test about the unknown mode has to change this
        // after Open.
        ListReader::SetCachedMode(DisplayModeTV);
    }
    void TearDown() override
    {
        // The reader goes first, while the simulator it is connected to still runs. The test for a
        // null simulator covers a test that ends without a successful Open.
        m_reader.reset();
        if (m_sim) m_sim->Stop();
        ListReader::SetDetectedType(BoxTypeUnknown);
        ListReader::SetCachedMode(DisplayModeUnknown);
        ListReader::ForgetCurrentChannel();
        CFORTISServiceArray::ResetList();
        CFORTISServiceArray::SetClockForTesting(nullptr);
    }
    std::vector<std::string> Requests() const { return RequestLines(*m_sim); }

    // Members are destroyed in reverse order, so with the simulator declared first the reader is
    // gone before it even if TearDown did not run to its end.
    std::unique_ptr<ReceiverSim> m_sim;
    std::unique_ptr<ListReader> m_reader;
};

// The expected text is compared byte by byte: blanks are %20, bars %7C and quotes %22, while
// brackets and == stay as they are. A different but equivalent encoding would fail the tests.
const char kE2BouquetsTV[] =
    "GET /web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:(type%20==%201)%20%7C%7C%20(type%20==%2017)%20%7C%7C%20"
    "(type%20==%20195)%20%7C%7C%20(type%20==%2025)FROM%20BOUQUET%20%22bouquets.tv%22%20ORDER%20BY%20bouquet";
const char kE2BouquetsRadio[] =
    "GET /web/getservices?sRef=1:7:2:0:0:0:0:0:0:0:(type%20==%202)FROM%20BOUQUET%20%22bouquets.radio%22%20ORDER%20BY"
    "%20bouquet";
// The blanks around the operators are uneven here, as in (type==2), and they are part of the
// expected request.
const char kE2AllServices[] =
    "GET /web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:(type%20==%201)%20%7C%7C%20(type==2)%7C%7C%20(type%20==%2017)%20"
    "%7C%7C%20(type%20==%20195)%20%7C%7C%20(type%20==%2025)%20ORDER%20BY%20name";
// This ID is already percent-encoded. The request built from it has to contain it unchanged;
// encoding it again would turn %20 into %2520.
const char16_t kE2Favourites[] =
    u"1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22userbouquet.favourites.tv%22%20ORDER%20BY%20bouquet";

}  // namespace

// Each row runs one operation on a fresh simulator and compares the result and the complete list
// of request lines. The order of the lines counts, and an empty list means that nothing may be
// sent.
TEST_F(ReceiverLists, RequestOfEveryOperationAndFamily)
{
    using Op = std::function<BOOL(ListReader&)>;
    // This returns the operation for a given mode. The inner lambda copies the mode, because the
    // parameter is gone by the time the row is run.
    auto bouquets = [](_ReceiverDispalyMode mode) {
        return [mode](ListReader& r) {
            CBouquetArray list;
            return r.GetBouquetList(&list, mode);
        };
    };
    // Only the pointer of the ID is copied, not its text. That works because the rows pass
    // literals and a constant array, which outlive the table.
    auto channels = [](LPCTSTR id, _ReceiverDispalyMode mode) {
        return [id, mode](ListReader& r) {
            CBouquet bouquet(id, u"B");
            return r.GetBouquetChannels(&bouquet, mode);
        };
    };
    Op all = [](ListReader& r) {
        CChannelArray list;
        return r.GetChannelList(list, u"all");
    };
    Op sub = [](ListReader& r) {
        CChannelArray list;
        return r.GetAllSubChannels(list, u"sub");
    };
    auto guide = [](LPCTSTR id) {
        return [id](ListReader& r) {
            CChannel channel(u"b", id, u"C", nullptr, COleDateTime(), 0, 0, 0);
            return r.GetEPGList(&channel, 3);
        };
    };
    Op detail = [](ListReader& r) {
        CEPG event(u"30005", 0.0, 0.0, u"T", u"old details");
        return r.GetEPGDetail(&event);
    };
    // The result and the requests are independent: Fortis sub-channels ask the box and still fail,
    // while event details on Enigma succeed without asking.
    struct Case {
        Family family;
        const char* name;
        Op op;
        BOOL result;
        std::vector<std::string> requests;
    };
    // An unknown mode is handled in three ways. Both Enigma families and Fortis refuse the bouquet
    // list, Neutrino asks for it since its request names no mode, and the Neutrino channel request
    // falls back to radio. Enigma 2 bouquet channels need no mode, as the ID already says what to
    // read.
    const Case cases[] = {
        {Family::Enigma2, "bouquets tv", bouquets(DisplayModeTV), TRUE, {kE2BouquetsTV}},
        {Family::Enigma2, "bouquets radio", bouquets(DisplayModeRadio), TRUE, {kE2BouquetsRadio}},
        {Family::Enigma2, "bouquets unknown mode", bouquets(DisplayModeUnknown), FALSE, {}},
        {Family::Enigma2, "bouquet channels", channels(kE2Favourites, DisplayModeUnknown), TRUE,
         {"GET /web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22userbouquet.favourites.tv%22%20ORDER%20BY"
          "%20bouquet"}},
        {Family::Enigma2, "all channels", all, TRUE, {kE2AllServices}},
        {Family::Enigma2, "sub-services", sub, TRUE, {"GET /web/subservices"}},
        {Family::Enigma2, "guide", guide(u"1:0:19:2B66:3F3:1:C00000:0:0:0:"), TRUE,
         {"GET /web/epgservice?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:"}},
        {Family::Enigma2, "event details", detail, TRUE, {}},

        {Family::Enigma1, "bouquets tv", bouquets(DisplayModeTV), TRUE,
         {"GET /cgi-bin/getServices?ref=4097:7:0:6:0:0:0:0:0:0:"}},
        {Family::Enigma1, "bouquets radio", bouquets(DisplayModeRadio), TRUE,
         {"GET /cgi-bin/getServices?ref=4097:7:0:4:0:0:0:0:0:0:"}},
        {Family::Enigma1, "bouquets unknown mode", bouquets(DisplayModeUnknown), FALSE, {}},
        {Family::Enigma1, "bouquet channels", channels(u"4097:7:0:33fc5:0:0:0:0:0:0:", DisplayModeTV), TRUE,
         {"GET /cgi-bin/getServices?ref=4097:7:0:33fc5:0:0:0:0:0:0:"}},
        {Family::Enigma1, "all channels", all, TRUE, {"GET /cgi-bin/getServices?ref=1:15:fffffffe:12:ffffffff:0:0:0:0:0:"}},
        {Family::Enigma1, "sub-services", sub, TRUE, {"GET /xml/currentservicedata"}},
        {Family::Enigma1, "guide", guide(u"1:0:1:2ee3:441:1:c00000:0:0:0:"), TRUE,
         {"GET /cgi-bin/getcurrentepg?ref=1:0:1:2ee3:441:1:c00000:0:0:0:"}},
        {Family::Enigma1, "event details", detail, TRUE, {}},

        {Family::NeutrinoSD, "bouquets", bouquets(DisplayModeTV), TRUE, {"GET /control/getbouquets"}},
        {Family::NeutrinoSD, "bouquets unknown mode", bouquets(DisplayModeUnknown), TRUE, {"GET /control/getbouquets"}},
        {Family::NeutrinoSD, "bouquet channels tv", channels(u"2", DisplayModeTV), TRUE,
         {"GET /control/getbouquet?bouquet=2&mode=tv"}},
        {Family::NeutrinoSD, "bouquet channels radio", channels(u"1", DisplayModeRadio), TRUE,
         {"GET /control/getbouquet?bouquet=1&mode=radio"}},
        {Family::NeutrinoHD, "bouquet channels, unknown mode asks for radio", channels(u"1", DisplayModeUnknown), TRUE,
         {"GET /control/getbouquet?bouquet=1&mode=radio"}},
        {Family::NeutrinoHD, "all channels", all, TRUE, {"GET /control/channellist"}},
        {Family::NeutrinoHD, "sub-channels", sub, TRUE, {"GET /control/zapto?getallsubchannels"}},
        {Family::NeutrinoHD, "guide", guide(u"c00003f300012b66"), TRUE, {"GET /control/epg?c00003f300012b66"}},
        {Family::NeutrinoSD, "event details", detail, TRUE, {"GET /control/epg?eventid=30005"}},

        {Family::Fortis, "bouquets", bouquets(DisplayModeRadio), TRUE, {"GET /frql?q=fav_group"}},
        {Family::Fortis, "bouquets unknown mode", bouquets(DisplayModeUnknown), FALSE, {}},
        {Family::Fortis, "bouquet channels", channels(u"1", DisplayModeTV), TRUE, {"GET /frql?q=svc_list"}},
        {Family::Fortis, "all channels: none on this box", all, FALSE, {}},
        {Family::Fortis, "sub-channels go the Neutrino way", sub, FALSE, {"GET /control/zapto?getallsubchannels"}},
        {Family::Fortis, "guide", guide(u"12"), TRUE, {"GET /frql?q=epg_info&svc_type=0&svc_idx=12"}},
        {Family::Fortis, "event details", detail, TRUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(c.family)) + ": " + c.name);
        // The family is told and not detected, so these rows test the requests of the operation
        // without depending on the probes.
        Open(c.family, false);
        EXPECT_EQ(c.op(*m_reader), c.result);
        EXPECT_EQ(Requests(), c.requests);
        // The next row then starts without the type, the cached mode and the Fortis list of this
        // one; a kept list would suppress the request that a row expects.
        TearDown();
    }
}

// Guide and zap ask for the same service type: radio only in radio mode, TV while the mode is
// unknown (a Fortis box reads as TV until switched), also right after a detection reset.
TEST_F(ReceiverLists, FortisGuideAndZapAskTheSameServiceType)
{
    Open(Family::Fortis);
    // The unknown mode comes twice, first on its own and then after radio. The last row shows that
    // the radio type does not stick once the mode is unknown again.
    const struct {
        _ReceiverDispalyMode mode;
        const char* type;
    } rows[] = {{DisplayModeUnknown, "0"}, {DisplayModeTV, "0"}, {DisplayModeRadio, "1"}, {DisplayModeUnknown, "0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        ListReader::SetCachedMode(row.mode);
        m_sim->ClearRequests();
        CChannel channel(u"1", u"12", u"Kanal Drei", u"1", COleDateTime(), 0, 0, 0);
        EXPECT_TRUE(m_reader->GetEPGList(&channel, 3));
        // The mode is set a second time so that the zap starts from the row's value, whatever the
        // guide call left in the cache.
        ListReader::SetCachedMode(row.mode);
        EXPECT_TRUE(m_reader->SetChannel(&channel, 0));
        const std::vector<std::string> sent = Requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], std::string("GET /frql?q=epg_info&svc_type=") + row.type + "&svc_idx=12");
        // Only the start of the zap request is compared, so parameters may follow. In radio mode
        // it has to begin with "GET /frql?cmd=change_svc&sat_idx=1&svc_type=1&svc_idx=12"; the
        // satellite and the index come from the channel built above.
        EXPECT_EQ(sent[1].rfind(std::string("GET /frql?cmd=change_svc&sat_idx=1&svc_type=") + row.type + "&svc_idx=12", 0),
                  0u)
            << sent[1];
    }
}

TEST_F(ReceiverLists, Enigma2BouquetsAndTheirChannels)
{
    Open(Family::Enigma2);
    CBouquetArray bouquets;
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    ASSERT_EQ(bouquets.GetSize(), 4);
    const int counts[] = {11, 30, 40, 10};  // the favourites without "." and ".."
    for (int i = 0; i < bouquets.GetSize(); ++i) {
        CBouquet* bouquet = bouquets.GetAt(i);
        ASSERT_TRUE(m_reader->GetBouquetChannels(bouquet, DisplayModeTV)) << S(bouquet->GetName());
        EXPECT_EQ(bouquet->GetChannels()->GetSize(), counts[i]) << S(bouquet->GetName());
        // A channel keeps the ID of the bouquet it was read for, so this comparison finds channels
        // that ended up under the wrong one.
        EXPECT_EQ(S(bouquet->GetChannels()->GetAt(0)->GetBouquetID()), S(bouquet->GetID()));
    }
    // The comment entry is there, marked; the usable-channel search passes it over.
    CChannelArray* favourites = bouquets.GetAt(0)->GetChannels();
    EXPECT_TRUE(favourites->GetAt(4)->IsComment());
    // The search returns the entry of the bouquet's own array and not a copy, which is why the
    // pointers can be compared.
    EXPECT_EQ(bouquets.FindChannel(u"1:0:19:2B66:3F3:1:C00000:0:0:0:"), favourites->GetAt(0));

    // Reading again replaces what was there.
    ASSERT_TRUE(m_reader->GetBouquetChannels(bouquets.GetAt(0), DisplayModeTV));
    // A second read that appended would give 22. The array object stays the same and only its
    // content is replaced, so the pointer taken earlier can still be used here.
    EXPECT_EQ(favourites->GetSize(), 11);
    // The same holds for the bouquets: two radio entries take the place of the four TV ones. The
    // favourites pointer belongs to the old list and is not used after this.
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeRadio));
    EXPECT_EQ(bouquets.GetSize(), 2);
    EXPECT_EQ(S(bouquets.GetAt(1)->GetName()), "Sim Radio");

    // A failed read leaves the lists empty.
    m_sim->SetReply("/web/getservices?sRef=*", {500, "text/html", "<html>error</html>"});
    // The channels are tried before the list, because they need a bouquet that still exists: the
    // failed list read below leaves none.
    EXPECT_FALSE(m_reader->GetBouquetChannels(bouquets.GetAt(1), DisplayModeTV));
    EXPECT_EQ(bouquets.GetAt(1)->GetChannels()->GetSize(), 0);
    EXPECT_FALSE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    EXPECT_EQ(bouquets.GetSize(), 0);
}

TEST_F(ReceiverLists, FortisFavouriteGroupsCollectTheirServices)
{
    Open(Family::Fortis);
    CBouquetArray bouquets;
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    ASSERT_EQ(bouquets.GetSize(), 4);
    // Favourite masks of the fixture list: group 0 every fifth service and the first two, group
    // 1 the sport channels, group 3 the regional ones, group 4 none.
    const int counts[] = {22, 10, 40, 0};
    for (int i = 0; i < bouquets.GetSize(); ++i) {
        CBouquet* bouquet = bouquets.GetAt(i);
        SCOPED_TRACE(S(bouquet->GetName()));
        // The fourth group has no services and still has to return TRUE: an empty group is a valid
        // result, unlike a list that cannot be read.
        EXPECT_TRUE(m_reader->GetBouquetChannels(bouquet, DisplayModeTV));
        EXPECT_EQ(bouquet->GetChannels()->GetSize(), counts[i]);
    }
    CChannel* first = bouquets.GetAt(0)->GetChannels()->GetAt(0);
    EXPECT_EQ(S(first->GetID()), "12");
    EXPECT_EQ(S(first->GetName()), "Kanal Drei");
    EXPECT_EQ(S(first->GetSatIdx()), "1");
    // The bouquet's ID is 1 although its favourite group is number 0, so the two numbers must not
    // be mixed up.
    EXPECT_EQ(S(first->GetBouquetID()), "1");
    // The service list is asked for once; later bouquets use it as read.
    EXPECT_EQ(Requests(), (std::vector<std::string> {"GET /frql?q=fav_group", "GET /frql?q=svc_list"}));

    // Without a list, and with a broken one, there are no channels; the broken list is asked for
    // once, not on every call.
    CFORTISServiceArray::ResetList();
    // The frior element is never closed, so the reply arrives but cannot be parsed. Without the
    // reset just before, the list already read would answer and this text would not be asked for.
    m_sim->SetReply("/frql?q=svc_list", {0, "", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><frior>"});
    m_sim->ClearRequests();
    EXPECT_FALSE(m_reader->GetBouquetChannels(bouquets.GetAt(0), DisplayModeTV));
    EXPECT_EQ(bouquets.GetAt(0)->GetChannels()->GetSize(), 0);
    // A different bouquet is tried on purpose of the count: the failure belongs to the shared list
    // and not to one bouquet, so no second request may follow.
    EXPECT_FALSE(m_reader->GetBouquetChannels(bouquets.GetAt(1), DisplayModeTV));
    EXPECT_EQ(Requests(), std::vector<std::string>{"GET /frql?q=svc_list"});
}

// A service list cut short is not asked for on every call, but again after a pause: the calls
// in between go without it; the first after the pause (here the current service's) reads it
// whole, and the current service, the channels and the PIDs are back.
TEST_F(ReceiverLists, ACutFortisListIsAskedForAgainAfterAPause)
{
    // Being static, the tick can be used by a lambda without a capture, and being atomic it can be
    // read from another thread while the test moves it forward.
    static std::atomic<ULONGLONG> s_tick{1000000};
    CFORTISServiceArray::SetClockForTesting([] { return s_tick.load(); });
    Open(Family::Fortis);
    CBouquetArray bouquets;
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    CBouquet* first = bouquets.GetAt(0);
    // Only requests for the large list are counted, so whatever else the calls below ask the box
    // does not disturb the numbers.
    auto listRequests = [&] {
        const std::vector<std::string> all = Requests();
        return std::count(all.begin(), all.end(), std::string("GET /frql?q=svc_list"));
    };
    auto service = [&] {
        CString id, satIdx;
        return m_reader->GetCurrentChannel(id, satIdx) && !id.IsEmpty();
    };
    auto pids = [&] {
        // The PID cache is emptied first, since a result kept from an earlier call could hide that
        // the service list is absent.
        CNHttpReader::ResetPIDCache();
        CPIDArray list;
        return m_reader->GetAllPIDs(list, 0, 0, 0, 0) && list.GetSize() > 0;
    };
    m_sim->SetFault({ReceiverSim::FaultKind::Truncate, "/frql?q=svc_list", 1, 0, 3000});
    EXPECT_FALSE(m_reader->GetBouquetChannels(first, DisplayModeTV));
    EXPECT_EQ(listRequests(), 1);
    // This is the last tick inside the pause. With the retry time called R, the clock stands at R
    // - 1 after the failure and the three calls have to fail without a request.
    s_tick += CFORTISServiceArray::kUnreadableRetryMs - 1;
    EXPECT_FALSE(m_reader->GetBouquetChannels(first, DisplayModeTV));
    EXPECT_FALSE(service());
    EXPECT_FALSE(pids());
    EXPECT_EQ(listRequests(), 1);
    // One tick more makes exactly R, so the limit itself already counts as after the pause.
    s_tick += 1;
    EXPECT_TRUE(service());
    EXPECT_EQ(listRequests(), 2);
    EXPECT_TRUE(m_reader->GetBouquetChannels(first, DisplayModeTV));
    EXPECT_EQ(first->GetChannels()->GetSize(), 22);
    EXPECT_TRUE(pids());
    // The current service's call brought the second request, and the channels and PIDs were served
    // from the list it read. A reader that kept a separate list for each use would show more than
    // 2.
    EXPECT_EQ(listRequests(), 2);
}

// A list request that fails itself (closed without a reply, a time-out) starts the same pause as
// a list that cannot be read: within it no call asks for the large list again, whichever call met
// the failure; after it the list is read and everything is back.
TEST_F(ReceiverLists, AFailedFortisListRequestStartsThePause)
{
    static std::atomic<ULONGLONG> s_tick{5000000};
    CFORTISServiceArray::SetClockForTesting([] { return s_tick.load(); });
    // It says which call meets the failure first, because the pause has to start in the same way
    // from the bouquet path and from the PID path.
    enum class First { Channels, PIDs };
    struct Case {
        const char* name;
        ReceiverSim::FaultKind kind;
        First first;
        // Rows that give three values keep this default; only the last one asks for the new
        // detection.
        bool detectAgain = false;  // the receiver analysis resets the readers right after the failure
    } cases[] = {
        {"closed, met by the bouquet", ReceiverSim::FaultKind::CloseWithoutReply, First::Channels},
        {"time-out, met by the bouquet", ReceiverSim::FaultKind::Stall, First::Channels},
        {"closed, met by the PIDs", ReceiverSim::FaultKind::CloseWithoutReply, First::PIDs},
        {"closed, then detected again", ReceiverSim::FaultKind::CloseWithoutReply, First::Channels, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parts of TearDown are done by hand here, because TearDown itself would also take
        // away the test clock. On the first pass there is neither a reader nor a simulator yet,
        // and both lines allow for that.
        m_reader.reset();
        if (m_sim) m_sim->Stop();
        CFORTISServiceArray::ResetList();
        Open(Family::Fortis);
        CBouquetArray bouquets;
        ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
        CBouquet* first = bouquets.GetAt(0);
        auto listRequests = [&] {
            const std::vector<std::string> all = Requests();
            return std::count(all.begin(), all.end(), std::string("GET /frql?q=svc_list"));
        };
        auto channels = [&] { return m_reader->GetBouquetChannels(first, DisplayModeTV) == TRUE; };
        auto service = [&] {
            CString id, satIdx;
            return m_reader->GetCurrentChannel(id, satIdx) && !id.IsEmpty();
        };
        auto pids = [&] {
            CNHttpReader::ResetPIDCache();
            CPIDArray list;
            return m_reader->GetAllPIDs(list, 0, 0, 0, 0) && list.GetSize() > 0;
        };
        m_sim->SetFault({c.kind, "/frql?q=svc_list", 0});
        // Only the chosen call runs. The other one is left for the checks inside the pause, so
        // that it meets the failure second.
        EXPECT_FALSE(c.first == First::Channels ? channels() : pids());
        EXPECT_EQ(listRequests(), 1);
        if (c.detectAgain) {
            // As the receiver analysis does: a reset, then a new reader that detects the type.
            CNHttpReader::Reset();
            m_reader = std::make_unique<ListReader>(nullptr, DWORD{0x7F000001}, FALSE, m_sim->Port(), u"", u"",
                                                    FALSE, u"", u"", 0, 0, u"", 2000, 3000, nullptr);
            _ReceiverType type = BoxTypeUnknown;
            ASSERT_TRUE(CNHttpReader::GetBoxType(type));
            ASSERT_EQ(type, BoxTypeFortis);
            ListReader::SetCachedMode(DisplayModeTV);
            // The analysis drops what the readers know, but it must not end the pause. The call
            // fails and the count stays at 1, where a forgotten failure would have brought a
            // second request for the list.
            EXPECT_FALSE(channels());
            EXPECT_EQ(listRequests(), 1);
        }
        s_tick += CFORTISServiceArray::kUnreadableRetryMs - 1;
        EXPECT_FALSE(channels());
        EXPECT_FALSE(service());
        EXPECT_FALSE(pids());
        // The channels are tried once more after the other two calls, in case one of those had
        // ended the pause.
        EXPECT_FALSE(channels());
        EXPECT_EQ(listRequests(), 1);

        // The fault is removed before the clock moves, so the first request after the pause meets
        // a good list. A retry that failed would start a new pause.
        m_sim->ClearFault();
        s_tick += 1;
        EXPECT_TRUE(channels());
        EXPECT_EQ(first->GetChannels()->GetSize(), 22);
        EXPECT_TRUE(service());
        EXPECT_TRUE(pids());
        // Two requests in all: the one that failed and one good one that serves the channels, the
        // current service and the PIDs.
        EXPECT_EQ(listRequests(), 2);
    }
}

// One incomplete service (no audio PID, no favourite mask) and a satellite with an empty index
// cost nothing else: every other service of the list reaches its bouquets.
TEST_F(ReceiverLists, FortisListWithAnIncompleteServiceIsInstalled)
{
    Open(Family::Fortis);
    // The fav value is a bit mask: 1 is group 0, and 3 has bits 0 and 1 set, so service 14 belongs
    // to both groups. Service 13 has no mask and joins none. Service 15 has mask 1 and joins group
    // 0 with an empty satellite index, which gives "15@" below.
    m_sim->SetReply("/frql?q=svc_list",
                    {0, "",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><frior><results><sat idx=\"1\"><tp>"
                     "<svc idx=\"12\" fav=\"1\" vpid=\"511\" apid=\"512\"><service>Eins</service></svc>"
                     "<svc idx=\"13\" vpid=\"521\"><service>Ohne Gruppe</service></svc>"
                     "<svc idx=\"14\" fav=\"3\" vpid=\"531\"><service>Ohne Ton</service></svc>"
                     "</tp></sat><sat idx=\"\"><tp>"
                     "<svc idx=\"15\" fav=\"1\" vpid=\"541\" apid=\"542\"><service>Leerer Satellit</service></svc>"
                     "</tp></sat></results></frior>"});
    CBouquetArray bouquets;
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    ASSERT_GE(bouquets.GetSize(), 2);
    // Each service is written as ID, @ and satellite index, in list order, so one string
    // comparison covers membership, order and satellite.
    std::string names[2];
    for (int b = 0; b < 2; ++b) {
        ASSERT_TRUE(m_reader->GetBouquetChannels(bouquets.GetAt(b), DisplayModeTV));
        CChannelArray& channels = *bouquets.GetAt(b)->GetChannels();
        for (int i = 0; i < channels.GetSize(); ++i)
            names[b] += S(channels.GetAt(i)->GetID()) + "@" + S(channels.GetAt(i)->GetSatIdx()) + " ";
    }
    EXPECT_EQ(names[0], "12@1 14@1 15@ ");
    EXPECT_EQ(names[1], "14@1 ");
}

TEST_F(ReceiverLists, FirstUsableChannelFillsEmptyBouquetsFromTheReceiver)
{
    Open(Family::Enigma2);
    CBouquetArray bouquets;
    ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    m_sim->ClearRequests();
    // The favourites come first; the search reads them and stops.
    CChannel* channel = bouquets.FindFirstUsableChannel(m_reader.get(), 0, 1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(S(channel->GetName()), "Kanal Eins HD");
    // The result is the object inside the bouquet, so the search has filled the list it was called
    // on.
    EXPECT_EQ(channel, bouquets.GetAt(0)->GetChannels()->GetAt(0));
    EXPECT_EQ(m_sim->RequestCount(), 1u);
    EXPECT_EQ(bouquets.GetAt(1)->GetChannels()->GetSize(), 0);

    // No channel carries a stream URL: every bouquet is read, none found.
    EXPECT_EQ(bouquets.FindFirstUsableChannel(m_reader.get(), 1, 1), nullptr);
    // The count was 1 before. The favourites are already filled and not read again, so only the
    // other three bouquets are asked for, which makes 4.
    EXPECT_EQ(m_sim->RequestCount(), 4u);
    for (int i = 0; i < bouquets.GetSize(); ++i) EXPECT_GT(bouquets.GetAt(i)->GetChannels()->GetSize(), 0);
    // Filled bouquets need no receiver.
    EXPECT_EQ(bouquets.FindFirstUsableChannel(nullptr, 0, 1), channel);

    // A bouquet that cannot be read ends the search.
    bouquets.GetAt(0)->GetChannels()->RemoveAll();
    m_sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/getservices", 1, 0, 0, 500});
    // The other three bouquets hold usable channels at this point, and the result is still null:
    // the search does not skip a bouquet it failed to read.
    EXPECT_EQ(bouquets.FindFirstUsableChannel(m_reader.get(), 0, 1), nullptr);
    // The same happens without a reader, because the first bouquet is empty and cannot be filled.
    EXPECT_EQ(bouquets.FindFirstUsableChannel(nullptr, 0, 1), nullptr);
    TearDown();

    // Neutrino asks for the receiver's mode first, here radio, and reads that list.
    Open(Family::NeutrinoSD);
    // Open has set the mode to TV, so it is cleared afterwards; otherwise the reader would use the
    // cached mode and not ask the box.
    ListReader::SetCachedMode(DisplayModeUnknown);
    m_sim->SetReply("/control/getmode", {200, "text/plain", "radio\r\n"});
    CBouquetArray neutrino;
    ASSERT_TRUE(m_reader->GetBouquetList(&neutrino, DisplayModeTV));
    m_sim->ClearRequests();
    channel = neutrino.FindFirstUsableChannel(m_reader.get(), 0, 1);
    ASSERT_NE(channel, nullptr);
    // The bouquet list was asked for with the TV mode, yet a radio channel is found: for the
    // channels the box's own answer decides.
    EXPECT_EQ(S(channel->GetName()), "Musik Eins");
    EXPECT_EQ(Requests(), (std::vector<std::string> {"GET /control/getmode", "GET /control/getbouquet?bouquet=1&mode=radio"}));
}

TEST_F(ReceiverLists, ListsOfEveryFamily)
{
    struct Case {
        Family family;
        int bouquets;
        int allChannels;  // -1: the box has no such list
        int subChannels;
        const char* firstSub;
    };
    const Case cases[] = {
        {Family::Enigma2, 4, 100, 3, "Kanal Eins HD"},
        {Family::Enigma1, 4, 100, 2, "Kanal Zwei"},
        {Family::NeutrinoSD, 4, 100, 2, "Kanal Eins HD - Perspektive 1"},
        {Family::NeutrinoHD, 4, 100, 2, "Kanal Eins HD - Perspektive 1"},
        {Family::Fortis, 4, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        Open(c.family);
        CBouquetArray bouquets;
        EXPECT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
        EXPECT_EQ(bouquets.GetSize(), c.bouquets);

        CChannelArray all;
        // An entry put in beforehand tells the two behaviours apart: a replaced list ends with 100
        // entries, an appended one with 101.
        all.Add(new CChannel(u"x", u"old", u"Alt", nullptr, COleDateTime(), 0, 0, 0));
        EXPECT_EQ(m_reader->GetChannelList(all, u"all"), c.allChannels >= 0);
        if (c.allChannels >= 0) {
            // Neutrino replaces the list, the others append to it.
            const bool replaces = c.family == Family::NeutrinoSD || c.family == Family::NeutrinoHD;
            EXPECT_EQ(all.GetSize(), c.allChannels + (replaces ? 0 : 1));
            // The last entry is looked at and not the first, because in an appended list the first
            // one is the old channel with bouquet ID x.
            EXPECT_EQ(S(all.GetAt(all.GetSize() - 1)->GetBouquetID()), "all");
        }

        CChannelArray sub;
        EXPECT_EQ(m_reader->GetAllSubChannels(sub, u"sub"), c.subChannels > 0);
        // The size is asserted, since the first entry is read right after it.
        ASSERT_EQ(sub.GetSize(), c.subChannels);
        if (c.firstSub) {
            EXPECT_EQ(S(sub.GetAt(0)->GetName()), c.firstSub);
        }
        TearDown();
    }
}

// The result tells whether the list holds anything afterwards, not whether the box sent something.
// The same empty reply gives FALSE for an empty list and TRUE once an entry is in it.
TEST_F(ReceiverLists, SubServicesKeepWhatTheListHeld)
{
    Open(Family::Enigma2);
    m_sim->SetReply("/web/subservices", {200, "text/xml; charset=UTF-8", "<e2servicelist/>"});
    CChannelArray sub;
    EXPECT_FALSE(m_reader->GetAllSubChannels(sub, u"sub"));
    sub.Add(new CChannel(u"sub", u"1:0:1:A:", u"A", nullptr, COleDateTime(), 0, 0, 0));
    EXPECT_TRUE(m_reader->GetAllSubChannels(sub, u"sub"));
    m_sim->SetReply("/web/subservices", {200, "text/html", "Not available"});
    // A reply that is not XML is treated like one without services: the entry from before stays
    // and the call still returns TRUE.
    EXPECT_TRUE(m_reader->GetAllSubChannels(sub, u"sub"));
    EXPECT_EQ(sub.GetSize(), 1);
}

TEST_F(ReceiverLists, GuidesOfEveryFamilyCutToTheDays)
{
    struct Case {
        Family family;
        const char16_t* channel;
        double firstStart;  // local
    };
    const double start = COleDateTime(2024, 3, 1, 5, 0, 0).m_dt;
    const Case cases[] = {
        {Family::Enigma2, u"1:0:19:2B66:3F3:1:C00000:0:0:0:", start},
        {Family::Enigma1, u"1:0:1:2ee3:441:1:c00000:0:0:0:", start},
        {Family::NeutrinoSD, u"c00003f300012b66", start},
        {Family::NeutrinoHD, u"c00003f300012b66", start},
        {Family::Fortis, u"12", start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        Open(c.family);
        CChannel channel(u"b", c.channel, u"C", nullptr, COleDateTime(), 0, 0, 0);
        // An old event with an early date would sort to the front, so the check of the first start
        // below also proves that the guide was replaced.
        channel.GetEPGArray()->Add(new CEPG(u"stale", 1.0, 0.1, u"old", u""));
        ASSERT_TRUE(m_reader->GetEPGList(&channel, 3));
        CEPGArray* epg = channel.GetEPGArray();
        const int threeDays = epg->GetSize();
        EXPECT_GT(threeDays, 90);
        EXPECT_DOUBLE_EQ(epg->GetAt(0)->GetTime(), c.firstStart);
        // Sorted and gap-free.
        for (int i = 1; i < epg->GetSize(); ++i) {
            // Each event has to begin where the one before it ends. The tolerance is in days:
            // 0.000001 of a day is less than a tenth of a second, enough for rounding but not for
            // a gap of one second.
            EXPECT_NEAR(epg->GetAt(i - 1)->GetTime() + epg->GetAt(i - 1)->GetDuration(), epg->GetAt(i)->GetTime(),
                        1e-6);
        }
        ASSERT_TRUE(m_reader->GetEPGList(&channel, 1));
        // The shorter read has to shrink the same array. One day out of three is about a third of
        // the events, so less than half leaves room for uneven lengths.
        EXPECT_LT(epg->GetSize(), threeDays / 2);
        // Events are cut by their start, and a start exactly one day after the first is still
        // allowed.
        for (int i = 0; i < epg->GetSize(); ++i) EXPECT_LE(epg->GetAt(i)->GetTime(), c.firstStart + kDay);
        TearDown();
    }
}

// The reply kind tells the guide reader whether a request went out and whether it was answered.
TEST_F(ReceiverLists, Enigma2GuideThatIsNotXmlIsNotAskedForAgain)
{
    using Reply = CNHttpReader::GuideReply;
    Open(Family::Enigma2);
    m_sim->SetReply("/web/epgservice?sRef=*", {200, "text/html", "<html><body>Fehler"});
    CChannel channel(u"b", u"1:0:19:2B66:3F3:1:C00000:0:0:0:", u"C", nullptr, COleDateTime(), 0, 0, 0);
    EXPECT_FALSE(m_reader->GetEPGList(&channel, 3));
    // A reply that arrives but is no guide marks the channel's guide as not loadable. This mark,
    // kept with the channel and not in the reader, is what stops the next call.
    EXPECT_FALSE(channel.GetEPGArray()->IsLoadable());
    EXPECT_EQ(m_reader->GetGuideReply(), Reply::Failed);
    EXPECT_EQ(m_sim->RequestCount(), 1u);
    EXPECT_FALSE(m_reader->GetEPGList(&channel, 3));
    // The call fails as before, but the reply kind says that nothing was sent, and the request
    // count stays at 1.
    EXPECT_EQ(m_reader->GetGuideReply(), Reply::NotAsked);
    EXPECT_EQ(m_sim->RequestCount(), 1u);
    // The mark does not go away by itself in this test; it is set back by hand so that the next
    // call asks again.
    channel.GetEPGArray()->SetIsLoadable(TRUE);
    m_sim->SetReply("/web/epgservice?sRef=*", {500, "text/plain", "Internal error"});
    EXPECT_FALSE(m_reader->GetEPGList(&channel, 3));
    EXPECT_EQ(m_reader->GetGuideReply(), Reply::Failed);
    // An error status is treated as passing: the call fails but the guide stays loadable, so the
    // next call may ask at once and succeeds.
    EXPECT_TRUE(channel.GetEPGArray()->IsLoadable());
    m_sim->ClearReply("/web/epgservice?sRef=*");
    EXPECT_TRUE(m_reader->GetEPGList(&channel, 3));
    EXPECT_EQ(m_reader->GetGuideReply(), Reply::Answered);
    // Three requests for four calls: the unreadable reply, the error and the good guide. The
    // second call sent none.
    EXPECT_EQ(m_sim->RequestCount(), 3u);
}

TEST_F(ReceiverLists, EventDetails)
{
    // Other boxes have the long text in the guide: nothing is asked, the details are emptied.
    Open(Family::Enigma2);
    CEPG e2(u"30005", 0.0, 0.0, u"T", u"alt");
    EXPECT_TRUE(m_reader->GetEPGDetail(&e2));
    // The old text has to be gone although the call asked for nothing, so success here does not
    // mean that details were found.
    EXPECT_EQ(S(e2.GetDetails()), "");
    EXPECT_EQ(m_sim->RequestCount(), 0u);
    TearDown();

    for (Family family : {Family::NeutrinoSD, Family::NeutrinoHD}) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        Open(family);
        CEPG event(u"30005", 0.0, 0.0, u"T", u"alt");
        ASSERT_TRUE(m_reader->GetEPGDetail(&event));
        // The expected text differs by family: Neutrino SD gives "Ausfuehrliche" and "Gaesten",
        // Neutrino HD the real umlauts.
        const std::string umlauts = family == Family::NeutrinoSD ? "ue" : "ü";
        const std::string aeumlaut = family == Family::NeutrinoSD ? "ae" : "ä";
        EXPECT_EQ(S(event.GetDetails()),
                  "Folge 12\r\nAusf" + umlauts + "hrliche Beschreibung der Sendung.\r\nMit G" + aeumlaut + "sten.");
        m_sim->SetReply("/control/epg?eventid=*", {404, "text/html", "nope"});
        EXPECT_FALSE(m_reader->GetEPGDetail(&event));
        // The details read a moment ago are emptied by the failed request, so they cannot be taken
        // for those of another event.
        EXPECT_EQ(S(event.GetDetails()), "");
        TearDown();
    }
}

// The list readers take the reply's bytes: a reply in another code page is converted once, one in
// UTF-8 is read as it came (a byte-order mark, or a byte its charset does not allow, included).
TEST_F(ReceiverLists, ListRepliesInTheirOwnCodePage)
{
    struct Case {
        const char* name;
        Family family;
        const char* path;
        ReceiverSim::Reply reply;
        const char* first;
    };
    // In the first two rows byte FC has to become ü, even where the header claims UTF-8, in which
    // that byte is not valid. The Fortis text is split into two literals because a hex escape
    // takes in each hex digit that follows: the e would otherwise become part of \xFE.
    const Case cases[] = {
        {"latin-1 header", Family::NeutrinoHD, "/control/getbouquets",
         {200, "text/plain; charset=ISO-8859-1", "1 M\xFCnchen\n2 K\xF6ln\n"}, "München"},
        {"utf-8 header, a byte that is not", Family::NeutrinoHD, "/control/getbouquets",
         {200, "text/plain; charset=utf-8", "1 M\xFCnchen\n"}, "München"},
        {"fortis in its own page", Family::Fortis, "/frql?q=fav_group",
         {0, "", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><results><fav sat_idx=\"1\" idx=\"0\">"
                 "\xDE\xFE" "e\xF0</fav></results>"},
         "Şşeğ"},
        {"utf-8 with a byte-order mark", Family::Enigma2, "/web/getservices?sRef=*",
         {200, "text/xml; charset=UTF-8",
          "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><e2servicelist><e2service>"
          "<e2servicereference>1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"k\xC3\xB6ln.tv\"</e2servicereference>"
          "<e2servicename> K\xC3\xB6ln </e2servicename></e2service></e2servicelist>"},
         "Köln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.family);
        m_sim->SetReply(c.path, c.reply);
        CBouquetArray bouquets;
        ASSERT_TRUE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
        ASSERT_GE(bouquets.GetSize(), 1);
        // The last row's name has blanks around it in the reply and has to come out without them.
        EXPECT_EQ(S(bouquets.GetAt(0)->GetName()), c.first);
        // Only this family's ID carries text: blanks and quotes are encoded, and ö becomes its two
        // UTF-8 bytes, %C3%B6. Converting the reply a second time would change those bytes.
        if (c.family == Family::Enigma2) {
            EXPECT_EQ(S(bouquets.GetAt(0)->GetID()),
                      "1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22k%C3%B6ln.tv%22");
        }
        TearDown();
    }
}

TEST_F(ReceiverLists, NothingWithoutDetectionOrWhileQuitting)
{
    Open(Family::Enigma2);
    CBouquetArray bouquets;
    // The entry from before shows that the list is emptied even when the call fails for want of a
    // receiver.
    bouquets.Add(new CBouquet(u"1", u"Alt"));
    ListReader::SetDetectedType(BoxTypeUnknown);
    EXPECT_FALSE(m_reader->GetBouquetList(&bouquets, DisplayModeTV));
    EXPECT_EQ(bouquets.GetSize(), 0);
    CChannel channel(u"b", u"1:0:19:2B66:3F3:1:C00000:0:0:0:", u"C", nullptr, COleDateTime(), 0, 0, 0);
    EXPECT_FALSE(m_reader->GetEPGList(&channel, 3));
    // The type is put back so that the quit is the only reason left for the next two calls to
    // fail.
    ListReader::SetDetectedType(BoxTypeEnigma2);
    CNHttpReader::SetAppQuit();
    EXPECT_FALSE(m_reader->GetEPGList(&channel, 3));
    CChannelArray all;
    EXPECT_FALSE(m_reader->GetChannelList(all, u"all"));
    // Quit and stop are tested one after the other, so the quit is lifted before the stop is set.
    // Otherwise the failure under the stop would prove nothing.
    CNHttpReader::ResetAppQuit();
    m_reader->StopReading();
    EXPECT_FALSE(m_reader->GetAllSubChannels(all, u"s"));
    m_reader->ResetStopReadingSignal();
    EXPECT_EQ(m_sim->RequestCount(), 0u);
    // The stop has been lifted by now, so the null pointer alone makes these three calls fail.
    EXPECT_FALSE(m_reader->GetBouquetList(nullptr, DisplayModeTV));
    EXPECT_FALSE(m_reader->GetBouquetChannels(nullptr, DisplayModeTV));
    EXPECT_FALSE(m_reader->GetEPGList(nullptr, 3));
}

TEST_F(ReceiverLists, LargeListsAndGuidesPassTheReader)
{
    // A zone without daylight saving: local starts jump at a switch, and the clean-up cuts the
    // guide at that jump, which is not what this test is about.
    setenv("TZ", "UTC", 1);
    tzset();
    // The destructor sets the zone back on every way out, also when an ASSERT leaves the test
    // early. Later tests of the suite depend on it, because the zone is set only once for all of
    // them.
    struct BackToBerlin {
        ~BackToBerlin() { SetUpTestSuite(); }
    } backToBerlin;
    // In Unix seconds this is 1 March 2024, 04:00 UTC, which is 05:00 in Berlin.
    const long long firstStart = 1709265600;
    for (Family family : {Family::Enigma2, Family::Enigma1, Family::NeutrinoHD, Family::Fortis}) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        Open(family);
        // The guide size is 2 MiB plus one byte. The same size and start are passed to Guide
        // below; with other values the number of events would not match.
        ReceiverSimLists::Install(*m_sim, 2000, 2u * 1024 * 1024 + 1, firstStart);
        CChannelArray all;
        if (family != Family::Fortis) {
            ASSERT_TRUE(m_reader->GetChannelList(all, u"all"));
        } else {
            // Every generated service is in favourite group 0.
            CBouquet group(u"1", u"Favoriten");
            // The group number is set by hand because this bouquet does not come from the box's
            // own list, and services are picked by that number and not by the ID.
            group.SetFavId(u"0");
            ASSERT_TRUE(m_reader->GetBouquetChannels(&group, DisplayModeTV));
            // The channels are moved out because the group ends with this block, and the checks
            // that follow are the same for each family.
            all = std::move(*group.GetChannels());
        }
        EXPECT_EQ(all.GetSize(), 2000);
        EXPECT_EQ(S(all.GetAt(1999)->GetName()), ReceiverSimLists::ChannelName(1999));
        int events = 0;
        const std::string id = ReceiverSimLists::ChannelId(family, 0);
        // Only the event count is wanted here, so the returned text is dropped. It is the number
        // the generator put into the guide that the reader has just been given.
        ReceiverSimLists::Guide(family, id, 2u * 1024 * 1024 + 1, firstStart, &events);
        CChannel channel(u"b", CString(id.c_str()), u"C", nullptr, COleDateTime(), 0, 0, 0);
        // The whole guide, days beyond counting.
        ASSERT_TRUE(m_reader->GetEPGList(&channel, 100000));
        // Equality shows that the reader lost nothing at the end of a long reply and that the
        // limit in days cut nothing off.
        EXPECT_EQ(channel.GetEPGCount(), events);
        TearDown();
    }
}
