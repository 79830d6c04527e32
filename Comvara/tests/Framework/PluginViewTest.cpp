/*
 * Checks the view base class in both directions: what a host pushes in with SetBaseParam and what
 * the view asks of its host. A filled parameter block is stored in a view, and tables then check
 * the level handlers, the getters and the requests. The request table runs against views without a
 * usable host, against a fake that records action and inputs, and against a fake that appends no
 * answer. The fake is found through a numeric id in the block, so SetBaseParam has to come before
 * a request that should reach it. A test with a worker thread covers requests made while a lock is
 * held.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeRemoteCall.h"
#include "GuiTestEnv.h"
#include "NuvPluginView.h"
#include "PIDInfo.h"
#include "PluginDisplayItems.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "LocalAutoMutex.h"

namespace {

// N is deduced from the field, so the copy stops at N - 1 units and the terminator fits even when
// the text is cut: in a field of 4, u"Profile" would become u"Pro". An empty text writes just the
// terminator.
template <size_t N> void Put(WCHAR (&dst)[N], const char16_t* src)
{
    size_t i = 0;
    for (; src[i] && i + 1 < N; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// Every field a getter reads holds a value of its own, so a getter that reads a neighbour fails.
std::unique_ptr<tagBASEPARAM> GoldenBlock(DWORD remoteCall = 0)
{
    auto b = std::make_unique<tagBASEPARAM>();
    // Fields not filled in below stay 0, which keeps the block's content the same from run to run.
    std::memset(b.get(), 0, sizeof(tagBASEPARAM));
    Put(b->szRegistryKey, u"QanvisNG HD\\x64");
    Put(b->szProfileName, u"Profile");
    Put(b->szVideoDirectory, u"/video");
    Put(b->szAudioDirectory, u"/audio");
    Put(b->szHttpUser, u"root");
    Put(b->szHttpPassword, u"sat4pass");
    Put(b->szBouquetRemotePath, u"/var/tuxbox");
    Put(b->szReceiverAddress, u"box.local");
    Put(b->szTVChannelName, u"Das Erste");
    Put(b->szTVChannelID, u"tv-id");
    Put(b->szTVBouquetID, u"tv-bouquet");
    Put(b->szTVFavID, u"3");
    Put(b->szRadioFavID, u"0");
    Put(b->szRecordingTitle, u"Tatort");
    Put(b->szRadioChannelName, u"Bayern 3");
    Put(b->szRadioChannelID, u"radio-id");
    Put(b->szRadioBouquetID, u"radio-bouquet");
    Put(b->szSatIdx, u"192");
    Put(b->szPINCode, u"0815");
    b->dwReceiverIP = 0xC0A8B20Au;
    b->nStreamingPort = 31339;
    // An id from the handle table, not an address. The default 0 leaves the view without a host;
    // tests that need one pass the id of their fake.
    b->pRemoteCall = remoteCall;
    b->nAvSync = 3;
    b->nHttpPort = 8080;
    b->nTelnetPort = 23;
    b->nTelnetTimeout = 7;
    // 0x40 is 64, the decimal text the getter test expects.
    b->nDefaultOutputStream = 0x40;
    b->bLockRemoteControl = 1;
    b->bForceEPGRefresh = 1;
    b->bReceiverOnline = 1;
    b->bReceiverBooting = 1;
    // Just a number here, no window stands behind it. 0x1234 is 4660, which the getter test reads
    // back in decimal.
    b->hMainFrame = 0x1234;
    b->bMiniTVRunning = 1;
    b->eReceiverMode = 1;
    b->eReceiverType = 5;
    // A quarter has an exact binary form, so the value survives storing and prints as 46000.250000
    // in the getter test.
    b->dtReceiverTime = 46000.25;
    b->bSubChannelsExist = 1;
    Put(b->szProxyUser, u"puser");
    Put(b->szProxyPassword, u"ppwd");
    b->bUseProxy = 1;
    b->dwProxyIP = 0x0A000001u;
    b->nProxyPort = 3128;
    b->bHibernateAllowed = 1;
    b->bHibernateSupported = 1;
    b->bForceHibernateShutDown = 1;
    b->bRecordingPending = 1;
    b->bNotifyRecording = 1;
    b->bMiniTVEnabled = 1;
    Put(b->szApplicationTypeExtension, u"x64");
    Put(b->szApplicationName, u"QanvisNG HD");
    Put(b->szApplicationFile, u"/opt/q/QanvisNG.exe");
    Put(b->szApplicationPath, u"/opt/q/");
    b->nPopupAnimationType = 2;
    Put(b->szMacAddress, u"00:09:34:12:AB:CD");
    b->nWakeOnLanPort = 9;
    b->nWakeOnLanPort2 = 9;
    b->bMiniTVCreated = 1;
    b->bAutoEPG = 1;
    b->nContentItemUpdateMode = 6;
    Put(b->szContentItemID, u"item-7");
    b->bReceiverInLocalNetwork = 1;
    b->nMergeInterval = 31;
    b->bEPGWhileRecording = 1;
    // With live TV marked as running above, this 0 makes IsMultipleWEBIFAccessAllowed answer 0.
    // The getter test later sets it to 1, stores the block again and expects TRUE.
    b->bEPGWhileMiniTV = 0;
    b->dwGrabberMinReadTimeout = 11;
    b->dwGrabberMaxReadTimeout = 12;
    b->bEnsureWakeupTimer = 1;
    b->bWEBIfProtocolHttps = 1;
    b->nEPGRange = 13;
    b->nMinEPG = 14;
    b->nEPGMaxRange = 15;
    b->nEPGRefreshTime = 16;
    b->dwConnectTimeout = 17;
    b->dwReceiveTimeout = 18;
    b->dwChannelSwitchWaitTime = 19;
    // A span is a fraction of a day, so this is one minute. The getter test multiplies it by 1440
    // again and expects 1.000000.
    b->spanRecordingIsPending = 1.0 / 1440;
    b->dwAvSyncTimeout = 21;
    b->bReceiverWakedUp = 1;
    b->bICAMSupport = 1;
    return b;
}

// Cuts each UTF-16 unit to its low byte, enough for the ASCII texts in this file. The unnamed
// namespace keeps it apart from a helper of the same name in another test source.
std::string S(const CString& s)
{
    std::string out;
    for (char16_t c : s.str()) out += static_cast<char>(c);
    return out;
}

// Replaces the level handlers with ones that write down their name and the receiver type they were
// handed. calls and typeSeen grow together, so the same index in both belongs to one handler call.
class LevelView : public INuvPluginView {
public:
    std::vector<std::string> calls;
    std::vector<int> typeSeen;

    BOOL Note(const char* name, tagBASEPARAM* p)
    {
        calls.push_back(name);
        // -1 stands for a null block. It differs from the golden type 5, so a handler called with
        // null fails the comparison and does not crash the test.
        typeSeen.push_back(p ? p->eReceiverType : -1);
        return TRUE;
    }
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* p) override { return Note("ReceiverTypeChanged", p); }
    BOOL OnLevelResetBaseParam(tagBASEPARAM* p) override { return Note("ResetBaseParam", p); }
    BOOL OnLevelSetOnly(tagBASEPARAM* p) override { return Note("SetOnly", p); }
    BOOL OnLevelSetLow(tagBASEPARAM* p) override { return Note("SetLow", p); }
    BOOL OnLevelSetNormal(tagBASEPARAM* p) override { return Note("SetNormal", p); }
    BOOL OnLevelSetHigh(tagBASEPARAM* p) override { return Note("SetHigh", p); }
    BOOL OnLevelInitialize(tagBASEPARAM* p) override { return Note("Initialize", p); }
    BOOL OnLevelSystemWakeup(tagBASEPARAM* p) override { return Note("SystemWakeup", p); }
    BOOL OnLevelSystemSuspend(tagBASEPARAM* p) override { return Note("SystemSuspend", p); }
    BOOL OnLevelRecordingIsPending(tagBASEPARAM* p) override { return Note("RecordingIsPending", p); }
    BOOL OnLevelReloadContent(tagBASEPARAM* p) override { return Note("ReloadContent", p); }
    BOOL OnLevelReceiverModeChanged(tagBASEPARAM* p) override { return Note("ReceiverModeChanged", p); }
    BOOL OnLevelContentItemChanged(tagBASEPARAM* p) override { return Note("ContentItemChanged", p); }
    BOOL OnLevelReceiverStandby(tagBASEPARAM* p) override { return Note("ReceiverStandby", p); }
    BOOL OnLevelReceiverWakeUp(tagBASEPARAM* p) override { return Note("ReceiverWakeUp", p); }
    // Comes last in each expected list, even when no level bit is set. The level it is given is
    // not recorded.
    void BaseParamAdditionalOperations(tagBASEPARAM* p, WORD) override { Note("Additional", p); }
};

}  // namespace

// The level is a bit mask, and the handlers run from the lowest set bit up. 0x0404 is bit 2 and
// bit 10, which gives SetNormal and then ReloadContent; 0x6180 is bits 7, 8, 13 and 14, which
// gives the two system handlers before the two receiver handlers. 0x7FFF sets bits 0 to 14 and so
// lists the whole order.
TEST(PluginView, SetBaseParamCallsTheHandlersOfTheSetBitsInAscendingOrder)
{
    struct Case {
        WORD level;
        std::vector<std::string> calls;
    } cases[] = {
        {0x0404, {"SetNormal", "ReloadContent", "Additional"}},
        {0x0001, {"SetOnly", "Additional"}},
        {0x0000, {"Additional"}},
        {0x6180, {"SystemWakeup", "SystemSuspend", "ReceiverStandby", "ReceiverWakeUp", "Additional"}},
        {0x7FFF,
         {"SetOnly", "SetLow", "SetNormal", "SetHigh", "ResetBaseParam", "ReceiverTypeChanged", "Initialize", "SystemWakeup",
          "SystemSuspend", "RecordingIsPending", "ReloadContent", "ReceiverModeChanged", "ContentItemChanged", "ReceiverStandby",
          "ReceiverWakeUp", "Additional"}},
        {0x8000, {"Additional"}},  // no handler stands behind the top bit
    };
    for (const Case& c : cases) {
        // A new view for each case keeps the recorded calls of one level out of the next
        // comparison.
        LevelView view;
        auto block = GoldenBlock();
        // The answer is TRUE even when no handler runs for the level, as with 0x0000 and 0x8000.
        EXPECT_TRUE(view.SetBaseParam(block.get(), c.level));
        EXPECT_EQ(view.calls, c.calls) << "level 0x" << std::hex << c.level;
        // The block is stored before the first handler runs.
        for (int seen : view.typeSeen) EXPECT_EQ(seen, 5) << "level 0x" << std::hex << c.level;
    }
}

// The suspended state is kept in the view across blocks: a broadcast with another level in between
// leaves it set, and the wake-up level clears it. A null block is answered with FALSE.
TEST(PluginView, SuspendAndWakeUpBroadcastsSetTheSuspendedState)
{
    INuvPluginView view;
    auto block = GoldenBlock();
    EXPECT_FALSE(view.IsSuspended());
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_TRUE(view.IsSuspended());
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    EXPECT_TRUE(view.IsSuspended());
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_FALSE(view.IsSuspended());
    EXPECT_FALSE(view.SetBaseParam(nullptr, SETBASEPARAM_LEVEL_ONLY));
}

namespace {
// A handler whose request makes the host broadcast again before the outer broadcast ends.
class NestingView : public INuvPluginView {
public:
    // One entry per handler call. The outer call adds its entry before it starts the nested one,
    // so the outer value comes first.
    std::vector<int> inSetBaseParam;
    BOOL OnLevelSetHigh(tagBASEPARAM* p) override
    {
        inSetBaseParam.push_back(IsInSetBaseParam());
        // Nests once. Without this condition each nested broadcast would start another one and the
        // recursion would not end.
        if (inSetBaseParam.size() == 1) {
            // The nested call gets a block of its own, as a second broadcast from a host would
            // bring, and not the one the outer call is still working with.
            tagBASEPARAM copy = *p;
            SetBaseParam(&copy, SETBASEPARAM_LEVEL_HIGH);
        }
        return TRUE;
    }
};
}  // namespace

// Despite its name, IsInSetBaseParam is not TRUE for just any running broadcast: the handler of
// the outer one still sees FALSE, and the handler of the one started inside it sees TRUE. Once
// both have returned the answer is FALSE again, so the nesting has to be undone on the way out.
TEST(PluginView, InSetBaseParamOnlyForANestedBroadcast)
{
    NestingView view;
    auto block = GoldenBlock();
    EXPECT_FALSE(view.IsInSetBaseParam());
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_HIGH);
    EXPECT_EQ(view.inSetBaseParam, (std::vector<int>{FALSE, TRUE}));
    EXPECT_FALSE(view.IsInSetBaseParam());
}

// Reads one stored block through the getters. Changing the local block after the store must not
// show, since type 5 is still expected although the local one now says 99.
TEST(PluginView, GettersReadTheirFieldsOfTheStoredBlock)
{
    INuvPluginView view;
    auto block = GoldenBlock();
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    block->eReceiverType = 99;  // the view keeps its own copy
    INuvPluginView* v = &view;

    struct Case {
        const char* name;
        // Turns each result into text so that getters of different types fit one table. Getters
        // that fill an argument give the return value and then the argument: "1,tv-id" means TRUE
        // and tv-id. Where a getter takes 0 or 1 as last argument, 0 picks the TV field and 1 the
        // radio field.
        std::function<std::string()> get;
        std::string expected;
    } cases[] = {
        {"GetReceiverType", [&] { return std::to_string(v->GetReceiverType()); }, "5"},
        {"IsReceiverOnline", [&] { return std::to_string(v->IsReceiverOnline()); }, "1"},
        {"IsReceiverBooting", [&] { return std::to_string(v->IsReceiverBooting()); }, "1"},
        {"IsReceiverWakedUp", [&] { return std::to_string(v->IsReceiverWakedUp()); }, "1"},
        {"IsReceiverInLocalNetwork", [&] { return std::to_string(v->IsReceiverInLocalNetwork()); }, "1"},
        {"IsSubChannelsExist", [&] { return std::to_string(v->IsSubChannelsExist()); }, "1"},
        {"IsMiniTVRunning", [&] { return std::to_string(v->IsMiniTVRunning()); }, "1"},
        {"IsMiniTVEnabled", [&] { return std::to_string(v->IsMiniTVEnabled()); }, "1"},
        {"IsMiniTVAvailable", [&] { return std::to_string(v->IsMiniTVAvailable()); }, "1"},
        {"IsHibernateAllowed", [&] { return std::to_string(v->IsHibernateAllowed()); }, "1"},
        {"IsHibernateSupported", [&] { return std::to_string(v->IsHibernateSupported()); }, "1"},
        {"IsForceHibernateShutDown", [&] { return std::to_string(v->IsForceHibernateShutDown()); }, "1"},
        {"IsEnsureWakeupTimers", [&] { return std::to_string(v->IsEnsureWakeupTimers()); }, "1"},
        {"IsNotifyRecording", [&] { return std::to_string(v->IsNotifyRecording()); }, "1"},
        {"IsLockRemoteControl", [&] { return std::to_string(v->IsLockRemoteControl()); }, "1"},
        {"IsForceEPGRefresh", [&] { return std::to_string(v->IsForceEPGRefresh()); }, "1"},
        {"IsAutoEPG", [&] { return std::to_string(v->IsAutoEPG()); }, "1"},
        {"IsICAMSupported", [&] { return std::to_string(v->IsICAMSupported()); }, "1"},
        {"IsEPGAccessAllowedWhileRecording", [&] { return std::to_string(v->IsEPGAccessAllowedWhileRecording()); }, "1"},
        {"IsEPGAccessAllowedWhileMiniTV", [&] { return std::to_string(v->IsEPGAccessAllowedWhileMiniTV()); }, "0"},
        {"IsMultipleWEBIFAccessAllowed", [&] { return std::to_string(v->IsMultipleWEBIFAccessAllowed()); }, "0"},
        {"IsWEBIfProtocolHttps", [&] { return std::to_string(v->IsWEBIfProtocolHttps()); }, "1"},
        {"IsUseProxy", [&] { return std::to_string(v->IsUseProxy()); }, "1"},
        {"GetMainFrame", [&] { return std::to_string(reinterpret_cast<uintptr_t>(v->GetMainFrame())); }, "4660"},
        {"GetReceiverIP", [&] { return std::to_string(v->GetReceiverIP()); }, std::to_string(0xC0A8B20Au)},
        {"GetReceiverAddress", [&] { return S(v->GetReceiverAddress()); }, "box.local"},
        {"GetHttpPort", [&] { return std::to_string(v->GetHttpPort()); }, "8080"},
        {"GetStreamingPort", [&] { return std::to_string(v->GetStreamingPort()); }, "31339"},
        {"GetTelnetPort", [&] { return std::to_string(v->GetTelnetPort()); }, "23"},
        {"GetTelnetTimeout", [&] { return std::to_string(v->GetTelnetTimeout()); }, "7"},
        {"GetHttpUser", [&] { return S(v->GetHttpUser()); }, "root"},
        {"GetHttpPWD", [&] { return S(v->GetHttpPWD()); }, "sat4pass"},
        {"GetPINCode", [&] { return S(v->GetPINCode()); }, "0815"},
        {"GetProxyUser", [&] { return S(v->GetProxyUser()); }, "puser"},
        {"GetProxyPWD", [&] { return S(v->GetProxyPWD()); }, "ppwd"},
        {"GetProxyIP", [&] { return std::to_string(v->GetProxyIP()); }, std::to_string(0x0A000001u)},
        {"GetProxyPort", [&] { return std::to_string(v->GetProxyPort()); }, "3128"},
        {"GetBouquetRemotePath", [&] { return S(v->GetBouquetRemotePath()); }, "/var/tuxbox"},
        {"GetVideoDirectory", [&] { return S(v->GetVideoDirectory()); }, "/video"},
        {"GetAudioDirectory", [&] { return S(v->GetAudioDirectory()); }, "/audio"},
        {"GetApplicationName", [&] { return S(v->GetApplicationName()); }, "QanvisNG HD"},
        {"GetApplicationPath", [&] { return S(v->GetApplicationPath()); }, "/opt/q/"},
        {"GetApplicationFile", [&] { return S(v->GetApplicationFile()); }, "/opt/q/QanvisNG.exe"},
        {"GetApplicationTypeExtension", [&] { return S(v->GetApplicationTypeExtension()); }, "x64"},
        {"GetMacAddress", [&] { return S(v->GetMacAddress()); }, "00:09:34:12:AB:CD"},
        {"GetWakeOnLanPort", [&] { return std::to_string(v->GetWakeOnLanPort()); }, "9"},
        {"GetDefaultOutputStream", [&] { return std::to_string(v->GetDefaultOutputStream()); }, "64"},
        {"GetAvSync", [&] { return std::to_string(v->GetAvSync()); }, "3"},
        {"GetAvSyncTimeout", [&] { return std::to_string(v->GetAvSyncTimeout()); }, "21"},
        {"GetMergeInterval", [&] { return std::to_string(v->GetMergeInterval()); }, "31"},
        {"GetEPGRefreshTime", [&] { return std::to_string(v->GetEPGRefreshTime()); }, "16"},
        {"GetEPGRange", [&] { return std::to_string(v->GetEPGRange()); }, "13"},
        {"GetMinEPG", [&] { return std::to_string(v->GetMinEPG()); }, "14"},
        {"GetEPGMaxRange", [&] { return std::to_string(v->GetEPGMaxRange()); }, "15"},
        {"GetChannelSwitchWaitTime", [&] { return std::to_string(v->GetChannelSwitchWaitTime()); }, "19"},
        {"GetConnectTimeout", [&] { return std::to_string(v->GetConnectTimeout()); }, "17"},
        {"GetReceiveTimeout", [&] { return std::to_string(v->GetReceiveTimeout()); }, "18"},
        {"GetGrabberMinReadTimeout", [&] { return std::to_string(v->GetGrabberMinReadTimeout()); }, "11"},
        {"GetGrabberMaxReadTimeout", [&] { return std::to_string(v->GetGrabberMaxReadTimeout()); }, "12"},
        {"GetSpanRecordingIsPending", [&] { return std::to_string(v->GetSpanRecordingIsPending() * 1440); }, "1.000000"},
        {"GetReceiverMode", [&] { int m = -1; const BOOL ok = v->GetReceiverMode(m); return std::to_string(ok) + "," + std::to_string(m); }, "1,1"},
        {"GetCurrentBouquetID TV", [&] { CString s; const BOOL ok = v->GetCurrentBouquetID(s, 0); return std::to_string(ok) + "," + S(s); }, "1,tv-bouquet"},
        {"GetCurrentBouquetID radio", [&] { CString s; const BOOL ok = v->GetCurrentBouquetID(s, 1); return std::to_string(ok) + "," + S(s); }, "1,radio-bouquet"},
        {"GetCurrentBouquetFavID TV", [&] { CString s; const BOOL ok = v->GetCurrentBouquetFavID(s, 0); return std::to_string(ok) + "," + S(s); }, "1,3"},
        {"GetCurrentBouquetFavID radio", [&] { CString s; const BOOL ok = v->GetCurrentBouquetFavID(s, 1); return std::to_string(ok) + "," + S(s); }, "1,0"},
        {"GetCurrentChannelID TV", [&] { CString s; const BOOL ok = v->GetCurrentChannelID(s, 0); return std::to_string(ok) + "," + S(s); }, "1,tv-id"},
        {"GetCurrentChannelID radio", [&] { CString s; const BOOL ok = v->GetCurrentChannelID(s, 1); return std::to_string(ok) + "," + S(s); }, "1,radio-id"},
        {"GetCurrentChannelName TV", [&] { CString s; const BOOL ok = v->GetCurrentChannelName(s, 0); return std::to_string(ok) + "," + S(s); }, "1,Das Erste"},
        {"GetCurrentChannelName radio", [&] { CString s; const BOOL ok = v->GetCurrentChannelName(s, 1); return std::to_string(ok) + "," + S(s); }, "1,Bayern 3"},
        {"GetCurrentSatIdx", [&] { CString s; const BOOL ok = v->GetCurrentSatIdx(s); return std::to_string(ok) + "," + S(s); }, "1,192"},
        {"GetRecordingTitle", [&] { CString s; const BOOL ok = v->GetRecordingTitle(s); return std::to_string(ok) + "," + S(s); }, "1,Tatort"},
        {"GetContentItem", [&] { CString s; int m = 0; const BOOL ok = v->GetContentItem(s, m); return std::to_string(ok) + "," + S(s) + "," + std::to_string(m); }, "1,item-7,6"},
        {"IsRecordingPending", [&] { int p = 0; const BOOL ok = v->IsRecordingPending(p); return std::to_string(ok) + "," + std::to_string(p); }, "1,1"},
        {"GetPopupAnimationType", [&] { int t = 0; const BOOL ok = v->GetPopupAnimationType(t); return std::to_string(ok) + "," + std::to_string(t); }, "1,2"},
        {"GetBaseParamReceiverTime", [&] { double t = 0; const BOOL ok = v->GetBaseParamReceiverTime(t); return std::to_string(ok) + "," + std::to_string(t); }, "1,46000.250000"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.get(), c.expected) << c.name;

    // With live TV running, the web interface may be asked only when EPG reading beside it is on.
    block->eReceiverType = 5;
    block->bEPGWhileMiniTV = 1;
    // The change to the block counts only after it has been stored again, because the view answers
    // from its own copy.
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    EXPECT_TRUE(view.IsMultipleWEBIFAccessAllowed());
}

// Getters that fill an argument must answer FALSE and leave it alone, so 7, "unchanged" and 3 act
// as markers. GetReceiverType has no way to report a missing block and gives 0, while GetBaseParam
// gives null.
TEST(PluginView, StateGettersAnswerFalseBeforeTheFirstBlock)
{
    INuvPluginView view;
    int n = 7;
    CString s = u"unchanged";
    double t = 3;
    EXPECT_FALSE(view.GetReceiverMode(n));
    EXPECT_FALSE(view.GetCurrentChannelID(s, 0));
    EXPECT_FALSE(view.IsRecordingPending(n));
    EXPECT_FALSE(view.GetPopupAnimationType(n));
    EXPECT_FALSE(view.GetBaseParamReceiverTime(t));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(S(s), "unchanged");
    EXPECT_EQ(view.GetBaseParam(), nullptr);
    EXPECT_EQ(view.GetReceiverType(), 0);
}

namespace {

// One request to the host with the call it should cause. The view is an argument of call, so the
// same rows can run on views with a host, without one, or with one that does not answer.
struct Request {
    const char* name;
    std::function<BOOL(INuvPluginView&)> call;
    int action;
    // The expected inputs in the fake's text form: i: for an integer, s: for a string, d: for a
    // double, bool: for a boolean, b: with the size for a buffer, and null for a missing text.
    std::vector<std::string> inputs;
    BOOL expected;  // with the fake's default answer (int 1)
};

// Several methods share one action: NotifyChannelSwitched is PluginNotifyMsg with 0 and 1, and the
// status, channel and live TV calls end up in PluginEnableDisplayItem with an item of their own.
// The inputs follow the action's order and need not repeat each argument: SetReceiverMode is
// called with five, but the last one, 9, is not among its four inputs.
std::vector<Request> Requests()
{
    // Static because the lambdas use it without a capture and run after this function has
    // returned.
    static tagPIDINFO pid{};
    // A buffer is described by its size alone, so this is "b:" followed by the size of the record.
    static std::string pidBytes = "b:" + std::to_string(sizeof(tagPIDINFO));
    const std::string item = "i:";
    // Builds the four inputs of a display item request: item, value, text and the flag for send
    // (1) or post (0). di(17, 1, "null", 1) gives i:17, i:1, null and i:1.
    auto di = [](int it, int value, const std::string& text, int send) {
        // For SetCurrentBouquetID the value holds two things: bit 0 is the radio flag, and the
        // group plus 1 sits above it. Group 3 on TV gives (3 + 1) * 2 = 8, and group 31 on radio
        // gives 32 * 2 + 1 = 65. Group 32 is too large and counts as no group, so the value is 0;
        // radio without a group gives 1.
        return std::vector<std::string>{"i:" + std::to_string(it), "i:" + std::to_string(value), text, "i:" + std::to_string(send)};
    };
    // On the UI thread (the test's), display items are sent.
    return {
        {"PluginNotifyMsg", [](INuvPluginView& v) { return v.PluginNotifyMsg(5); }, PluginNotifyMsg, {"i:0", "i:5"}, TRUE},
        {"NotifyChannelSwitched", [](INuvPluginView& v) { return v.NotifyChannelSwitched(); }, PluginNotifyMsg, {"i:0", "i:1"}, TRUE},
        {"PluginEnableDisplayItem", [](INuvPluginView& v) { return v.PluginEnableDisplayItem(17, 1, nullptr, TRUE) != 0; }, PluginEnableDisplayItem, di(17, 1, "null", 1), TRUE},
        {"SetReceiverTime", [](INuvPluginView& v) { return v.SetReceiverTime(46000.5); }, SetReceiverTime, {"d:46000.5"}, TRUE},
        {"LockCmdUI on", [](INuvPluginView& v) { return v.LockCmdUI(TRUE); }, LockCmdUI, {"i:1"}, TRUE},
        {"LockCmdUI off", [](INuvPluginView& v) { return v.LockCmdUI(FALSE); }, LockCmdUI, {"i:0"}, TRUE},
        {"UpdateCmdUI", [](INuvPluginView& v) { return v.UpdateCmdUI(TRUE); }, UpdateCmdUI, {"i:1"}, TRUE},
        {"UpdateCmdUI post", [](INuvPluginView& v) { return v.UpdateCmdUI(FALSE); }, UpdateCmdUI, {"i:0"}, TRUE},
        {"Popup", [](INuvPluginView& v) { return v.Popup(reinterpret_cast<HMENU>(uintptr_t(77)), reinterpret_cast<HWND>(uintptr_t(88)), 1, 10, 20, 3); }, Popup, {"i:77", "i:88", "i:1", "i:10", "i:20", "i:3"}, TRUE},
        {"SetReceiverType", [](INuvPluginView& v) { return v.SetReceiverType(4); }, SetReceiverTypeAndNotifyPlugins, {"i:4"}, TRUE},
        {"RebootReceiver", [](INuvPluginView& v) { return v.RebootReceiver(); }, RebootReceiver, {}, TRUE},
        {"PluginReloadParams", [](INuvPluginView& v) { return v.PluginReloadParams(1024, FALSE); }, PluginReloadParams, {"i:1024", "i:0"}, TRUE},
        {"SetRecoringIsPending", [](INuvPluginView& v) { return v.SetRecoringIsPending(TRUE, u"Tatort in 1 min"); }, SetRecordingIsPending, {"i:1", "s:Tatort in 1 min"}, TRUE},
        {"SetRecoringIsPending null", [](INuvPluginView& v) { return v.SetRecoringIsPending(FALSE, nullptr); }, SetRecordingIsPending, {"i:0", "null"}, TRUE},
        {"PluginStopRecord", [](INuvPluginView& v) { return v.PluginStopRecord(&pid, TRUE); }, PluginStopRecord, {pidBytes, "i:1"}, TRUE},
        {"PluginStopRecord no wait", [](INuvPluginView& v) { return v.PluginStopRecord(&pid, FALSE); }, PluginStopRecord, {pidBytes, "i:0"}, TRUE},
        {"PluginStartRecord", [](INuvPluginView& v) { return v.PluginStartRecord(&pid); }, PluginStartRecord, {pidBytes}, TRUE},
        {"SetReceiverMode", [](INuvPluginView& v) { return v.SetReceiverMode(1, TRUE, FALSE, TRUE, 9); }, SetReceiverMode, {"i:1", "i:1", "i:0", "i:1"}, TRUE},
        {"ShutDown", [](INuvPluginView& v) { return v.ShutDown(1); }, ShutDown, {"i:1"}, TRUE},
        {"SetCurrentSelectedChannel", [](INuvPluginView& v) { return v.SetCurrentSelectedChannel(u"1:0:1", 0); }, SetCurrentSelectedChannel, {"s:1:0:1", "i:0"}, TRUE},
        {"SetContentItemMode", [](INuvPluginView& v) { return v.SetContentItemMode(u"rec-3", 2); }, SetContentItemChanged, {"s:rec-3", "i:2"}, TRUE},
        {"SetApplicationProperty", [](INuvPluginView& v) { VARIANT b; VariantInit(&b); b.vt = VT_BOOL; b.boolVal = -1; return v.SetApplicationProperty(1, b); }, SetApplicationProperty, {"i:1", "bool:-1"}, TRUE},
        {"SetReceiverWakedUp", [](INuvPluginView& v) { return v.SetReceiverWakedUp(TRUE); }, SetReceiverWakedUp, {"i:1"}, TRUE},
        {"SetReceiverShutDown", [](INuvPluginView& v) { return v.SetReceiverShutDown(); }, SetReceiverShutDown, {}, TRUE},
        {"DisplayStatusbarMessage", [](INuvPluginView& v) { return v.DisplayStatusbarMessage(u"EPG", TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_STATUS_TEXT, 0, "s:EPG", 1), TRUE},
        {"DisplayStatusbarMessage clear", [](INuvPluginView& v) { return v.DisplayStatusbarMessage(nullptr, TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_STATUS_TEXT, 0, "null", 1), TRUE},
        {"ShowMessage", [](INuvPluginView& v) { return v.ShowMessage(u"started"); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_STATUS_MESSAGE, 0, "s:started", 1), TRUE},
        {"DisplayCurrentChannelAC3", [](INuvPluginView& v) { return v.DisplayCurrentChannelAC3(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_AC3, 1, "null", 1), TRUE},
        {"DisplayCurrentChannelStereo", [](INuvPluginView& v) { return v.DisplayCurrentChannelStereo(FALSE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_STEREO, 0, "null", 1), TRUE},
        {"DisplayCurrentChannelHD", [](INuvPluginView& v) { return v.DisplayCurrentChannelHD(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_HD, 1, "null", 1), TRUE},
        {"DisplayCurrentChannelSubChannelsExist", [](INuvPluginView& v) { return v.DisplayCurrentChannelSubChannelsExist(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_SUB_CHANNELS, 1, "null", 1), TRUE},
        {"SetCurrentBouquetID radio", [](INuvPluginView& v) { return v.SetCurrentBouquetID(u"b1", TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_BOUQUET_ID, 1, "s:b1", 1), TRUE},
        {"SetCurrentBouquetID Fortis group", [](INuvPluginView& v) { return v.SetCurrentBouquetID(u"1", FALSE, u"3"); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_BOUQUET_ID, 8, "s:1", 1), TRUE},
        {"SetCurrentBouquetID radio group 31", [](INuvPluginView& v) { return v.SetCurrentBouquetID(u"1", TRUE, u"31"); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_BOUQUET_ID, 65, "s:1", 1), TRUE},
        {"SetCurrentBouquetID no group", [](INuvPluginView& v) { return v.SetCurrentBouquetID(u"1", FALSE, u"32"); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_BOUQUET_ID, 0, "s:1", 1), TRUE},
        {"SetCurrentChannelID", [](INuvPluginView& v) { return v.SetCurrentChannelID(u"c1", FALSE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_CHANNEL_ID, 0, "s:c1", 1), TRUE},
        {"SetCurrentChannelName", [](INuvPluginView& v) { return v.SetCurrentChannelName(u"ZDF", FALSE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_CHANNEL_NAME, 0, "s:ZDF", 1), TRUE},
        {"SetCurrentChannelSatIdx", [](INuvPluginView& v) { return v.SetCurrentChannelSatIdx(u"130"); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_SAT_INDEX, 0, "s:130", 1), TRUE},
        {"RemarkChannel", [](INuvPluginView& v) { return v.RemarkChannel(); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_REMARK_CHANNEL, 1, "null", 1), TRUE},
        {"AddCurrentChannelToHistory", [](INuvPluginView& v) { return v.AddCurrentChannelToHistory(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_CHANNEL_HISTORY, 1, "null", 1), TRUE},
        {"KillMiniTV", [](INuvPluginView& v) { return v.KillMiniTV(); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_CLOSE_LIVE_TV, 0, "null", 1), TRUE},
        {"EnableMiniTVStreaming", [](INuvPluginView& v) { return v.EnableMiniTVStreaming(TRUE, TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_LIVE_TV, 1, "null", 1), TRUE},
        {"DisplayStreamStatistics", [](INuvPluginView& v) { return v.DisplayStreamStatistics(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_STREAM_STATISTICS, 1, "null", 1), TRUE},
        {"ShowCurrentSoundOptions", [](INuvPluginView& v) { return v.ShowCurrentSoundOptions(); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_SOUND_OPTIONS, 1, "null", 1), TRUE},
        {"SetRecordingRemainTime", [](INuvPluginView& v) { return v.SetRecordingRemainTime(TRUE, 42); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_PROGRESS, 1, "s:42", 1), TRUE},
        {"TrayIconShowBussy post", [](INuvPluginView& v) { return v.TrayIconShowBussy(FALSE, FALSE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_TRAY_BUSY, 0, "null", 0), TRUE},
        {"NetworkLEDEnable", [](INuvPluginView& v) { return v.NetworkLEDEnable(TRUE, TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_NETWORK_LED, 1, "null", 1), TRUE},
        {"ActivateStillAliveWatchDog", [](INuvPluginView& v) { return v.ActivateStillAliveWatchDog(FALSE, TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0, "null", 1), TRUE},
        {"EnableHibernate", [](INuvPluginView& v) { return v.EnableHibernate(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_ENABLE_HIBERNATE, 1, "null", 1), TRUE},
        {"InitializeReceiverAndChannels", [](INuvPluginView& v) { return v.InitializeReceiverAndChannels(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_SYNC_RECEIVER, 1, "null", 1), TRUE},
        {"SetRecordingIsPreparing", [](INuvPluginView& v) { return v.SetRecordingIsPreparing(TRUE); }, PluginEnableDisplayItem, di(DISPLAY_ITEM_RECORDING_PREPARING, 1, "null", 1), TRUE},
    };
}

}  // namespace

// Covers three ways to be without a host: no block stored at all, a block whose host id is 0, and
// a block with an id that has been given back. In each case requests answer FALSE, the arguments
// keep their values, and neither fake sees a call.
TEST(PluginView, RequestsWithoutAHostAnswerFalse)
{
    FakeRemoteCall host;
    INuvPluginView noBlock;
    INuvPluginView noPointer;
    auto block = GoldenBlock(0);
    noPointer.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    INuvPluginView stale;
    // This fake stays alive after its id is released, so a view that still reached it would show
    // up as a recorded call.
    FakeRemoteCall gone;
    const DWORD staleId = gone.id;
    HandleTable::Release(staleId, HandleTable::Kind::HostInterface);  // a host pointer whose id was given back
    auto staleBlock = GoldenBlock(staleId);
    stale.SetBaseParam(staleBlock.get(), SETBASEPARAM_LEVEL_ONLY);
    for (INuvPluginView* view : {&noBlock, &noPointer, &stale}) {
        for (const Request& r : Requests()) EXPECT_FALSE(r.call(*view)) << r.name;
        // 1 and 5 are markers that must still be there after the failed requests.
        double t = 1;
        int n = 5;
        EXPECT_FALSE(view->GetReceiverTime(&t));
        EXPECT_FALSE(view->IsRecording(n));
        EXPECT_FALSE(view->IsRecordingPreparing(n));
        EXPECT_FALSE(view->IsDiplayItemEnabled(4, n));
        EXPECT_FALSE(view->IsBussy());
        EXPECT_EQ(t, 1);
        EXPECT_EQ(n, 5);
    }
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(gone.Calls().empty());
}

// Each request has to make exactly one host call, so a wrapper that asked twice or not at all
// would fail before its inputs are compared.
TEST(PluginView, RequestsReachTheHostWithTheirArgumentsAtTheActionsElements)
{
    FakeRemoteCall host;
    INuvPluginView view;
    auto block = GoldenBlock(host.id);
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    for (const Request& r : Requests()) {
        // Drops the call of the previous row, so the count of 1 and index 0 below belong to this
        // request.
        host.Clear();
        EXPECT_EQ(r.call(view), r.expected) << r.name;
        auto calls = host.Calls();
        ASSERT_EQ(calls.size(), 1u) << r.name;
        EXPECT_EQ(calls[0].action, r.action) << r.name;
        EXPECT_EQ(calls[0].inputs, r.inputs) << r.name;
    }
    // The action's own answer is the request's: 0 from the host is FALSE.
    host.results[PluginStartRecord] = {CCoreComVariant(static_cast<LONG>(0))};
    tagPIDINFO pid{};
    EXPECT_FALSE(view.PluginStartRecord(&pid));
    EXPECT_FALSE(view.PluginStartRecord(nullptr));
    EXPECT_EQ(host.refs.load(), 1u);  // every reference taken for a call was given back
}

// The host puts its results behind the inputs, with its answer last, so the view counts back from
// the end and does not depend on how many inputs went in. For IsRecording the three results are
// the state, the title and the answer.
TEST(PluginView, AskingRequestsReadTheHostsResultsFromTheEnd)
{
    FakeRemoteCall host;
    INuvPluginView view;
    auto block = GoldenBlock(host.id);
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);

    // The time comes first and the answer 1 behind it; the answer tells the view that the time may
    // be used.
    host.results[GetReceiverTime] = {CCoreComVariant(46001.75), CCoreComVariant(static_cast<LONG>(1))};
    double t = 0;
    EXPECT_TRUE(view.GetReceiverTime(&t));
    EXPECT_DOUBLE_EQ(t, 46001.75);
    // The answer is now 0, so the 0.0 in front of it must not reach t.
    host.results[GetReceiverTime] = {CCoreComVariant(0.0), CCoreComVariant(static_cast<LONG>(0))};
    // A marker that differs from both the earlier time and the 0.0 the host supplies, so any write
    // would be seen.
    t = 5;
    EXPECT_FALSE(view.GetReceiverTime(&t));  // not answered
    EXPECT_EQ(t, 5);

    // Counted from the end: 1 is the answer, Tatort the title and the first 1 the recording state.
    host.results[IsRecording] = {CCoreComVariant(static_cast<LONG>(1)), CCoreComVariant(u"Tatort"), CCoreComVariant(static_cast<LONG>(1))};
    int recording = 0;
    CString title;
    EXPECT_TRUE(view.IsRecording(recording, &title));
    EXPECT_EQ(recording, 1);
    EXPECT_EQ(S(title), "Tatort");

    host.results[IsRecordingPreparing] = {CCoreComVariant(static_cast<LONG>(1)), CCoreComVariant(static_cast<LONG>(1))};
    int preparing = 0;
    EXPECT_TRUE(view.IsRecordingPreparing(preparing));
    EXPECT_EQ(preparing, 1);

    // Removes the calls recorded so far, because the check below expects the single call made by
    // IsBussy.
    host.Clear();
    host.results[IsDiplayItemEnabled] = {CCoreComVariant(static_cast<LONG>(1)), CCoreComVariant(static_cast<LONG>(1))};
    // IsBussy is a query for display item 11 that folds state and answer into one value. Here both
    // are 1. In the second round the answer is still 1 but the state is 0, and the result has to
    // be FALSE.
    EXPECT_TRUE(view.IsBussy());
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].inputs, (std::vector<std::string>{"i:11"}));
    host.results[IsDiplayItemEnabled] = {CCoreComVariant(static_cast<LONG>(0)), CCoreComVariant(static_cast<LONG>(1))};
    EXPECT_FALSE(view.IsBussy());

    // Too few results, or a failed call: FALSE, nothing written.
    host.results[IsRecordingPreparing] = {CCoreComVariant(static_cast<LONG>(1))};
    // One result is too few for a state and an answer, so this 9 must survive the call.
    preparing = 9;
    EXPECT_FALSE(view.IsRecordingPreparing(preparing));
    EXPECT_EQ(preparing, 9);

    // A host that keeps the inputs and appends nothing: the inputs are no answer. (With one input
    // and one result such an array cannot be told from an answer.)
    for (const Request& r : Requests()) host.results[r.action] = {};
    for (const Request& r : Requests()) {
        // Requests without inputs stay in the check: their array is left empty, so there is no
        // element that could be read as an answer.
        if (r.inputs.size() != 1) EXPECT_FALSE(r.call(view)) << r.name;
    }
    // This query has one input but can still be checked, because it needs two results and the
    // leftover input is just one element.
    host.results[IsDiplayItemEnabled] = {};
    int enabled = 7;
    EXPECT_FALSE(view.IsDiplayItemEnabled(1, enabled));
    EXPECT_EQ(enabled, 7);
}

// Ids of other things in the block's host field: a record's text, a window, an ordinary pointer. None is taken for the host, nothing is called.
TEST(PluginView, OnlyAHostInterfaceIdIsTakenForTheHost)
{
    // The fake is alive and holds a valid id of its own, but none of the blocks below carries that
    // id. A call recorded here would mean that some other id was taken for it.
    FakeRemoteCall host;
    BSTR text = SysAllocString(u"Tatort");
    const DWORD textId = HandleTable::Register(text);
    int window = 0;
    // Only the address of an int is registered under the window kind; no real window is needed to
    // test the lookup.
    const DWORD windowId = HandleTable::Register(&window, HandleTable::Kind::Window);
    // The right object under the wrong kind. It must be refused too, so the kind an id was
    // registered with decides and not what its pointer leads to.
    const DWORD asPointer = HandleTable::Register(static_cast<IRemoteCall*>(&host));
    for (DWORD id : {textId, windowId, asPointer}) {
        INuvPluginView view;
        auto block = GoldenBlock(id);
        view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
        EXPECT_FALSE(view.HasHost()) << id;
        int n = 5;
        EXPECT_FALSE(view.IsRecording(n)) << id;
        EXPECT_EQ(n, 5);
    }
    EXPECT_TRUE(host.Calls().empty());
    // Each id is given back under the kind it was registered with; the text and the plain pointer
    // use the default kind.
    HandleTable::Release(textId);
    HandleTable::Release(windowId, HandleTable::Kind::Window);
    HandleTable::Release(asPointer);
    // Freed after its id is released, so the handle table does not keep an entry for freed memory.
    SysFreeString(text);
}

// The deadlock the framework prevents: a worker holds a lock the UI thread waits for and makes a
// request that waits for the UI thread. Here the host's start waits until the UI thread (this
// test's thread) has taken the worker's lock; the UI thread's wait for the lock is bounded.
TEST(PluginView, AWorkerHoldingALockIsRefusedARequestThatWaitsForTheUiThread)
{
    // Whether a request is refused depends on the thread that makes it, so this thread has to
    // count as the UI thread before the worker starts.
    ASSERT_TRUE(AfxIsUiThread());
    FakeRemoteCall host;
    INuvPluginView view;
    auto block = GoldenBlock(host.id);
    view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);

    // Stands for the UI thread getting round to the host's request. It is set once this thread has
    // had planLock.
    CSignal uiHandled(FALSE, TRUE);
    std::atomic<int> hostWaitResult{-1};
    host.onCall = [&](int action) {
        // Blocks the start call until uiHandled is set or 20 seconds have passed. If the start
        // never gets here, hostWaitResult stays at -1 and the check at the end fails.
        if (action == PluginStartRecord) hostWaitResult = static_cast<int>(WaitForSingleSignal(uiHandled, 20000));
    };

    // The lock both threads want: the worker takes it first, and this thread then waits for it.
    CSignalMutex planLock;
    CSignal holding(FALSE, TRUE);
    // Written by the worker and read by this thread, hence atomic. -1 means the request was not
    // made and differs from both FALSE and TRUE.
    std::atomic<int> withLock{-1}, withoutLock{-1}, displayWithLock{-1};
    std::thread worker([&] {
        tagPIDINFO pid{};
        {
            // Held for the two requests in this block and released at its end, so the same start
            // request is made once with the lock and once without it.
            CLocalAutoMutex lock(&planLock);
            // Signalled after the lock is taken; otherwise this thread could get planLock first
            // and the conflict would not arise.
            holding.Set();
            // Has to return FALSE without reaching the host. If it waited there, it would wait for
            // uiHandled, which is set only after this thread's attempt to get the lock that the
            // worker still holds.
            withLock = view.PluginStartRecord(&pid);
            // A display item is posted instead of sent: it reaches the host and does not wait.
            displayWithLock = view.DisplayStatusbarMessage(u"busy", TRUE);
        }
        // With the lock released this thread can get on and set uiHandled, so the host's wait ends
        // and the request returns TRUE.
        withoutLock = view.PluginStartRecord(&pid);
    });
    // Waits until the worker really holds planLock, so the attempt below meets a lock that is
    // taken.
    ASSERT_EQ(WaitForSingleSignal(holding, 20000), WAIT_OBJECT_0);
    // The UI thread needs the plan lock now.
    const BOOL gotLock = planLock.Lock(20000);
    // The test goes on even if this fails, because the worker still has to be signalled and
    // joined.
    EXPECT_TRUE(gotLock);
    uiHandled.Set();  // the UI thread would now handle the host's start
    if (gotLock) planLock.Unlock();
    // After the join the results are final, and the worker no longer uses the view, the host and
    // the signals on this stack.
    worker.join();

    EXPECT_EQ(withLock.load(), FALSE);
    EXPECT_EQ(displayWithLock.load(), TRUE);
    EXPECT_EQ(withoutLock.load(), TRUE);  // without the lock the request waits and succeeds
    EXPECT_EQ(hostWaitResult.load(), static_cast<int>(WAIT_OBJECT_0));
    auto calls = host.Calls();
    // The worker made three requests, but the refused start leaves no record. What remains is the
    // display item made under the lock and then the start made without it.
    ASSERT_EQ(calls.size(), 2u);
    // The caller asked for sending with TRUE, yet the last input is 0: while the lock is held the
    // request is turned into a post, which need not wait for the UI thread.
    EXPECT_EQ(calls[0].action, PluginEnableDisplayItem);
    EXPECT_EQ(calls[0].inputs.back(), "i:0");  // posted
    EXPECT_EQ(calls[1].action, PluginStartRecord);
}

// A new view is neither changed nor released, and BeforeRelease sets the released state.
// EnableWaitCursor counts nested uses and returns the new count, so each TRUE needs a matching
// FALSE before the count is back at 0: here it goes 1, 2, 1, 0.
TEST(PluginView, ContentChangedStateAndRelease)
{
    INuvPluginView view;
    EXPECT_FALSE(view.IsContentChanged());
    EXPECT_FALSE(view.IsReleased());
    view.BeforeRelease();
    EXPECT_TRUE(view.IsReleased());
    EXPECT_EQ(view.EnableWaitCursor(TRUE), 1);
    EXPECT_EQ(view.EnableWaitCursor(TRUE), 2);
    EXPECT_EQ(view.EnableWaitCursor(FALSE), 1);
    EXPECT_EQ(view.EnableWaitCursor(FALSE), 0);
    EXPECT_EQ(view.EnableWaitCursor(FALSE), 0);  // never below 0
    // The two parts are kept apart and read back unchanged, the first with GetRegistryBase1 and
    // the second with GetRegistryBase2. No parameter block is needed for this.
    view.SetRegistryBase(u"QanvisNG HD\\x64", u"Profile");
    EXPECT_EQ(S(view.GetRegistryBase1()), "QanvisNG HD\\x64");
    EXPECT_EQ(S(view.GetRegistryBase2()), "Profile");
}
