// CQanvisApp: the host's picture of the receiver (connection, box type, mode, bouquets, current
// channel, sound options, clock) and the time-out rules of its requests.
#include <algorithm>

#include "BGMessageBox.h"
#include "CoreTools.h"
#include "DisplayItem.h"
#include "InstanceContainer.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "PIDArray.h"
#include "PluginManager.h"
#include "PoolThread.h"
#include "Qanvis.h"
#include "Resources.h"
#include "Trace.h"

// Keeps the program's picture of the receiver in step with the device, through short-lived HTTP
// readers that MakeReader builds from the settings. AnalyzeReceiverType settles type, name and
// clock; SyncReceiverState then goes through mode, bouquets, current channel, sub-channels and
// sound options in that order, later steps working on what earlier ones stored. TV and radio have
// parallel members, and the configured mode picks the set. When the stored channel is refused, a
// substitute or the channel the receiver is playing takes its place, and m_strSyncNotice carries
// the message for the user to the end.
IMPLEMENT_DYNAMIC(CReceiverAliveWatchDog, CObject)

CReceiverAliveWatchDog::CReceiverAliveWatchDog(HWND hWnd) : m_hWnd(hWnd)
{
    // The constructor sends 0 and the destructor 1 for the same display item, so an instance on
    // the stack brackets a receiver operation whichever way the method returns. Without a window
    // both stay silent.
    if (m_hWnd) CCoreTools::MessageDisplayIten(m_hWnd, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0, nullptr, FALSE);
}

CReceiverAliveWatchDog::~CReceiverAliveWatchDog()
{
    if (m_hWnd) CCoreTools::MessageDisplayIten(m_hWnd, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 1, nullptr, TRUE);
}

namespace {
// How long one start-up wait pass lets the interface redraw.
constexpr DWORD GUI_UPDATE_TIME = 100;

HWND MainHwnd(CWnd* pWnd) { return pWnd ? pWnd->GetSafeHwnd() : nullptr; }

// The receiver address as an IPv4 number (first octet high); the stored number when the address
// is a name.
DWORD ReceiverIPv4(const CReceiverSettings& rs)
{
    DWORD ip = 0;
    if (CCoreTools::IPAddressFromString(rs.GetReceiverAddress(), ip)) return ip;
    return rs.GetDBoxIP();
}

_ReceiverDispalyMode ModeOf(int nMode)
{
    // Numbers other than 0 and 1 become DisplayModeUnknown instead of being cast to a mode that
    // does not exist; 2, for example, gives unknown.
    return nMode == 0 ? DisplayModeTV : nMode == 1 ? DisplayModeRadio : DisplayModeUnknown;
}
}  // namespace

BOOL CQanvisApp::IsReceiverInLocalNetwork() const
{
    const DWORD ip = ReceiverIPv4(m_ReceiverSettings);
    if ((ip >> 24) == 127) return TRUE;
    // An address of 0 is not local, so a receiver whose address could not be determined gets the
    // longer time-outs.
    return ip && CCoreTools::IsHostInNetwork(ip);
}

// The two factors multiply: a base of 4000 becomes 6000 while recording, 12000 for a receiver
// outside the local network, and 18000 when both hold. Multiplying by 3 before halving matters in
// integer arithmetic, since 3 / 2 on its own would be 1.
DWORD CQanvisApp::GetReceiveDefaultTimeout(int nBoxType)
{
    DWORD t = CNHttpReader::GetReceiverDefaultTimeout(static_cast<_ReceiverType>(nBoxType));
    if (m_bRecording) t = t * 3 / 2;
    if (!IsReceiverInLocalNetwork()) t *= 3;
    return t;
}

// Starts from the larger of the configured wait and the type's default, so the setting can
// lengthen the time-out but not push it below the default. A live window, a running recording and
// one in preparation add their half only once between them. With 3000 configured and a default of
// 5000, the result is 5000, then 7500 with a live window, and 22500 if the receiver is also
// remote.
DWORD CQanvisApp::GetConnectDefaultTimeout(int nBoxType)
{
    DWORD t = std::max<DWORD>(m_ReceiverSettings.GetDefaultConnectionWaitTime(),
                              CNHttpReader::GetConnectDefaultTimeout(static_cast<_ReceiverType>(nBoxType)));
    BOOL liveWindow = FALSE;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        liveWindow = m_pMiniTV != nullptr;
    }
    if (liveWindow || m_bRecording || m_bRecordingPreparing) t = t * 3 / 2;
    if (!IsReceiverInLocalNetwork()) t *= 3;
    return t;
}

// The caller owns the reader. The time-outs depend on recording and live-window state, which is
// why callers compute them right before each call instead of keeping them.
std::unique_ptr<CNHttpReader> CQanvisApp::MakeReader(DWORD dwConnectTimeout, DWORD dwReceiveTimeout)
{
    const CReceiverSettings& rs = m_ReceiverSettings;
    return std::make_unique<CNHttpReader>(MainHwnd(m_pMainWnd), rs.GetReceiverAddress(), rs.IsWEBIfProtocolHttps(),
                                          rs.GetHttpPort(), rs.GetUser(), rs.GetPassword(), rs.IsUseProxy(),
                                          rs.GetProxyUser(), rs.GetProxyPWD(),
                                          CCoreTools::IPAddressToString(rs.GetProxyIP()), rs.GetProxyPort(),
                                          rs.GetPINCode(), dwConnectTimeout, dwReceiveTimeout, nullptr);
}

BOOL CQanvisApp::CheckReceiverConnection(BOOL bWakeUp)
{
    CQanvisNGNetwork network(this);
    const CReceiverSettings& rs = m_ReceiverSettings;
    // The time-outs are asked for type 0 and not for m_nBoxType, so the check does not depend on a
    // box type being known already.
    const BOOL ok = CNHttpReader::CheckReceiverConnection(
        TRUE, bWakeUp, MainHwnd(m_pMainWnd), rs.GetReceiverAddress(), rs.IsWEBIfProtocolHttps(), rs.GetHttpPort(),
        rs.GetUser(), rs.GetPassword(), rs.IsUseProxy(), rs.GetProxyUser(), rs.GetProxyPWD(),
        CCoreTools::IPAddressToString(rs.GetProxyIP()), rs.GetProxyPort(), rs.GetPINCode(), GetConnectDefaultTimeout(0),
        GetReceiveDefaultTimeout(0), nullptr);
    if (ok == 1)
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::CheckReceiverConnection: Receiver available and wakeuped...");
    else
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CQanvisApp::CheckReceiverConnection: Receiver not available and/or not wakeuped...");
    return ok;
}

// Sets the connection flag and, for a connected receiver, the wake state. bWoke settles the wake
// state without a request; otherwise the receiver is asked, and a failed query leaves the earlier
// value. Losing the connection does not touch the wake state either.
void CQanvisApp::SetReceiverConnected(BOOL bConnected, BOOL bWoke)
{
    m_bReceiverConnected = bConnected ? TRUE : FALSE;
    if (!m_bReceiverConnected) return;
    if (bWoke) {
        m_bReceiverWakedUp = TRUE;
        return;
    }
    BOOL standby = FALSE;
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    if (reader->GetPowerState(standby)) {
        m_bReceiverWakedUp = standby ? FALSE : TRUE;
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::SetReceiverConnected: the receiver is %s",
               standby ? u"in standby" : u"awake");
    }
}

// TRUE needs a known type, a non-empty type name and a readable clock. If one of them is missing,
// control falls through to the reset at the end, which clears what was stored about the receiver.
BOOL CQanvisApp::AnalyzeReceiverType()
{
    CQanvisNGNetwork network(this);
    if (!m_ReceiverSettings.GetReceiverAddress().IsEmpty()) {
        const CString text = LoadAppString(196);
        if (m_pSplash) m_pSplash->SetProgressText(text);
        SetStatusText(text);
        // The type is not known yet, so the time-outs are those of type 0, stretched eightfold for
        // connecting and twofold for receiving.
        auto reader = MakeReader(GetConnectDefaultTimeout(0) * 8, GetReceiveDefaultTimeout(0) * 2);
        _ReceiverType type = BoxTypeUnknown;
        CNHttpReader::GetBoxType(type);
        m_nBoxType = type;
        CString name;
        if (type != BoxTypeUnknown && reader->GetBoxTypeName(name) && !name.IsEmpty()) {
            m_strBoxTypeName = name;
            // A receiver whose clock cannot be read is not ready: nothing could be planned by it.
            COleDateTime time;
            if (reader->GetTime(time)) {
                StoreReceiverTime(time.m_dt);
                _ReceiverDispalyMode mode = DisplayModeUnknown;
                const int configured = m_ReceiverSettings.GetReceiverMode();
                // The receiver is made to follow the configured mode, not the other way round. The
                // outcome of the switch does not affect the result here; SyncReceiverMode compares
                // the two modes again.
                if (reader->GetReceiverMode(mode) && mode != configured && configured != DisplayModeUnknown)
                    reader->SetReceiverMode(ModeOf(configured));
                return TRUE;
            }
            CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::AnalyzeReceiverType: the receiver time cannot be read...");
        }
    }
    // The type is read after Reset, so that m_nBoxType holds what the reader class reports from
    // then on. The name and the time are cleared with it, so that no values of an earlier contact
    // stay behind.
    CNHttpReader::Reset();
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    m_nBoxType = type;
    m_strBoxTypeName.Empty();
    m_strTVChannelName.Empty();
    StoreReceiverTime(0);
    return FALSE;
}

namespace {
// Pumps the UI thread's messages between two steps; FALSE when the program is quitting.
BOOL Pump500()
{
    MSG msg{};
    // Message handlers run during this wait and may change the application's state. That is why
    // SyncReceiverState tests m_pMainFrame again after pumping and stops at once when this returns
    // FALSE.
    return CPoolThread::WaitPumpMessage(&msg, 500) && !CNHttpReader::ShouldAppQuit();
}
}  // namespace

// Without a connection the synchronisation runs only when forced. TRUE means that bouquet,
// channel, sub-channels and sound options all succeeded; a channel step rescued by a substitute
// still gives FALSE, although the display is brought up to date.
BOOL CQanvisApp::SyncReceiverState(BOOL bForce)
{
    if (!m_pMainWnd || !m_pMainFrame) return FALSE;
    if (!m_bReceiverConnected && !bForce) return FALSE;
    // A quit reads nothing again: every request would fail, each after its pump.
    if (CNHttpReader::ShouldAppQuit()) return FALSE;
    m_strSyncNotice.Empty();
    // The result is not used: the type and mode are tested below, and missing bouquets show up as
    // a failure of SyncReceiverBouquets.
    SyncReceiverMode();
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    m_nBoxType = type;
    const int mode = m_ReceiverSettings.GetReceiverMode();
    if (type == BoxTypeUnknown || mode == DisplayModeUnknown) return FALSE;
    // One refused step does not end the synchronisation: what could be read is still shown.
    BOOL all = TRUE;
    if (!SyncReceiverBouquets()) {
        all = FALSE;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SyncReceiverState: the channels of bouquet '%s' cannot be read...",
               static_cast<LPCTSTR>(mode == 1 ? m_strRadioBouquetID : m_strTVBouquetID));
    }
    if (!Pump500()) return FALSE;
    // Taken before the channel step, because the fallbacks overwrite the channel members and the
    // notice has to name the channel that was refused.
    const CString storedName = mode == 1 ? m_strRadioChannelName : m_strTVChannelName;
    const BOOL hadChannel = !(mode == 1 ? m_strRadioChannelID : m_strTVChannelID).IsEmpty();
    BOOL tuned = SyncReceiverCurrentChannel();
    if (!tuned) {
        all = FALSE;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SyncReceiverState: the channel '%s' cannot be tuned...",
               static_cast<LPCTSTR>(storedName));
        // Without a stored channel, SyncReceiverCurrentChannel has already tried the first usable
        // one itself, so a substitute is looked for only when a stored channel failed. What the
        // receiver is playing is asked last.
        if (hadChannel && !CNHttpReader::ShouldAppQuit()) tuned = TuneFirstChannelOfBouquet(storedName);
        if (!tuned && !CNHttpReader::ShouldAppQuit()) TakeReceiversChannel(storedName);
    }
    if (!Pump500()) return FALSE;
    if (!CheckSubChannels()) all = FALSE;
    if (!Pump500() || !m_pMainFrame) return FALSE;
    m_pMainFrame->SetStatusReceiver(m_strBoxTypeName);
    CString name, id;
    // A channel found in the loaded lists also refreshes the stored name, so a channel renamed on
    // the receiver shows its new name.
    if (GetCurrentChannelNameAndID(name, id)) {
        m_pMainFrame->SetStatusChannel(name);
        (mode == 0 ? m_strTVChannelName : m_strRadioChannelName) = name;
    } else if (tuned || !(mode == 1 ? m_strRadioChannelID : m_strTVChannelID).IsEmpty()) {
        // The receiver took the channel (or plays it) though its bouquet's list could not be read:
        // the name known for it.
        m_pMainFrame->SetStatusChannel(mode == 0 ? m_strTVChannelName : m_strRadioChannelName);
    } else {
        m_pMainFrame->SetStatusChannel(nullptr);
    }
    if (!Pump500()) return FALSE;
    const BOOL sound = RetrieveChannelSoundOptions();
    if (!Pump500()) return FALSE;
    // After a failed read the HD display is left as it was.
    if (sound && m_pMainFrame) m_pMainFrame->SetStatusHD(m_bHD);
    // The last word: the sound options' progress text must not hide that another channel was taken.
    if (!m_strSyncNotice.IsEmpty()) SetStatusText(m_strSyncNotice);
    return all && sound;
}

// Zaps to the first usable channel of the current bouquet that is not the refused one. For a
// bouquet holding a separator, the refused channel and then B, it picks B. The members change only
// after the receiver has accepted, so on FALSE the stored channel is still there for
// TakeReceiversChannel to compare with.
BOOL CQanvisApp::TuneFirstChannelOfBouquet(const CString& strRefusedName)
{
    const BOOL radio = m_ReceiverSettings.GetReceiverMode() == 1;
    CBouquetArray& bouquets = radio ? m_RadioBouquets : m_TVBouquets;
    const CString refusedID = radio ? m_strRadioChannelID : m_strTVChannelID;
    CBouquet* bouquet = radio ? bouquets.FindBouquet(m_strRadioBouquetID, m_strRadioFavID)
                              : bouquets.FindBouquet(m_strTVBouquetID, m_strTVFavID);
    if (!bouquet) return FALSE;
    // A copy: the zap pumps messages, and a reload meanwhile may replace the lists. The channel is
    // chosen as the first channel of a start is (no separator; with ICAM support one with a stream URL).
    const int icam = m_ReceiverSettings.GetICAMSupport();
    CChannel zap;
    {
        CChannelArray& channels = *bouquet->GetChannels();
        CLocalAutoMutex lock(channels.GetSyncObject(), 0);
        // An empty ID in zap means that nothing has been found yet; the first match fills it and
        // so ends the loop.
        for (int i = 0; i < channels.GetSize() && zap.GetID()[0] == 0; ++i) {
            const CChannel* c = channels.GetAt(i);
            if (c && CBouquet::IsUsableChannel(*c, icam, TRUE) && refusedID != c->GetID()) zap = *c;
        }
    }
    if (zap.GetID()[0] == 0) return FALSE;
    zap.ClearEPGArray();
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    if (!reader->SetChannel(&zap, m_ReceiverSettings.GetChannelSwitchWaitTime())) return FALSE;
    // A channel that carries no bouquet ID leaves the current bouquet selected.
    if (*zap.GetBouquetID()) (radio ? m_strRadioBouquetID : m_strTVBouquetID) = zap.GetBouquetID();
    (radio ? m_strRadioChannelID : m_strTVChannelID) = zap.GetID();
    (radio ? m_strRadioChannelName : m_strTVChannelName) = zap.GetName();
    m_strSatIdx = zap.GetSatIdx();
    m_bICAM = zap.IsICAM();
    m_strSyncNotice.Format(LoadAppString(764), static_cast<LPCTSTR>(strRefusedName),
                           static_cast<LPCTSTR>(zap.GetName()));
    CTRACE(CTRACE_LEVEL_WARNING, u"CQanvisApp::SyncReceiverState: %s", static_cast<LPCTSTR>(m_strSyncNotice));
    return TRUE;
}

BOOL CQanvisApp::TakeReceiversChannel(const CString& strRefusedName)
{
    // Neither the stored channel nor a substitute was taken: the program claims what the receiver
    // really plays, or nothing when it cannot say, and the user is told.
    const BOOL radio = m_ReceiverSettings.GetReceiverMode() == 1;
    CString id, satIdx;
    {
        auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
        // A failed query counts as no channel, so whatever it may have left in id is dropped.
        if (!reader->GetCurrentChannel(id, satIdx)) id.Empty();
    }
    // The receiver plays the stored channel though it refused to zap to it: nothing to tell.
    if (!id.IsEmpty() && id == (radio ? m_strRadioChannelID : m_strTVChannelID)) return TRUE;
    CString name;
    // The current bouquet stays the choice unless the matching list entry names its own.
    CString bouquetID = radio ? m_strRadioBouquetID : m_strTVBouquetID;
    if (!id.IsEmpty()) {
        CBouquetArray& bouquets = radio ? m_RadioBouquets : m_TVBouquets;
        // The bouquets are searched in list order and the first one holding the channel wins: a
        // channel in the second and the fifth bouquet is taken from the second. Each channel list
        // is locked only while it is being searched.
        for (int i = 0; i < bouquets.GetCount(); ++i) {
            CBouquet* bouquet = bouquets.GetAt(i);
            CChannelArray* channels = bouquet ? bouquet->GetChannels() : nullptr;
            if (!channels) continue;
            CLocalAutoMutex lock(channels->GetSyncObject(), 0);
            for (int c = 0; c < channels->GetSize() && name.IsEmpty(); ++c) {
                const CChannel* channel = channels->GetAt(c);
                if (channel && id == channel->GetID()) {
                    name = channel->GetName();
                    if (*channel->GetBouquetID()) bouquetID = channel->GetBouquetID();
                    // The index reported by the receiver has precedence; the list's value only
                    // fills a gap.
                    if (satIdx.IsEmpty()) satIdx = channel->GetSatIdx();
                }
            }
            if (!name.IsEmpty()) break;
        }
    }
    (radio ? m_strRadioChannelID : m_strTVChannelID) = id;
    (radio ? m_strRadioChannelName : m_strTVChannelName) = name;
    // Without an ID the bouquet and the satellite index keep their values, while the channel ID
    // and name have just been cleared. The next synchronisation then finds no stored channel and
    // picks the first usable one.
    if (!id.IsEmpty()) {
        (radio ? m_strRadioBouquetID : m_strTVBouquetID) = bouquetID;
        m_strSatIdx = satIdx;
    }
    m_bICAM = !id.IsEmpty() && CChannel::IsICAM(id);
    // Text 791 names both channels. Text 790 names only the refused one, and is also used when the
    // receiver gave an ID that is in none of the loaded lists.
    if (!name.IsEmpty())
        m_strSyncNotice.Format(LoadAppString(791), static_cast<LPCTSTR>(strRefusedName), static_cast<LPCTSTR>(name));
    else m_strSyncNotice.Format(LoadAppString(790), static_cast<LPCTSTR>(strRefusedName));
    CTRACE(CTRACE_LEVEL_WARNING, u"CQanvisApp::SyncReceiverState: %s", static_cast<LPCTSTR>(m_strSyncNotice));
    if (m_pMainFrame) m_pMainFrame->SetStatusChannel(name.IsEmpty() ? nullptr : static_cast<LPCTSTR>(name));
    return !id.IsEmpty();
}

BOOL CQanvisApp::SyncReceiverMode()
{
    if (m_nBoxType == BoxTypeUnknown) return FALSE;
    // Neutrino receivers get eight times both time-outs: 5000 becomes 40000.
    const DWORD factor = m_nBoxType == BoxTypeNeutrino ? 8 : 1;
    auto reader =
        MakeReader(GetConnectDefaultTimeout(m_nBoxType) * factor, GetReceiveDefaultTimeout(m_nBoxType) * factor);
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    m_nBoxType = type;
    const int configured = m_ReceiverSettings.GetReceiverMode();
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    // Only a mode that could be read and differs from the configured one leads to a switch. A
    // failed query goes straight on to the bouquets.
    if (type != BoxTypeUnknown && configured != DisplayModeUnknown && reader->GetReceiverMode(mode) &&
        mode != configured) {
        if (!reader->SetReceiverMode(ModeOf(configured))) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SyncReceiverMode: SetMode() failed ...");
            // A receiver that cannot be switched (its firmware may lack the query) still has its
            // lists: they are read all the same.
            reader.reset();
            ReceiveBouquets();
            return FALSE;
        }
    }
    // This reader is released first, since ReceiveBouquets makes its own.
    reader.reset();
    return ReceiveBouquets();
}

BOOL CQanvisApp::SyncReceiverBouquets()
{
    const int mode = m_ReceiverSettings.GetReceiverMode();
    const BOOL radio = mode == 1;
    // These are references to the members, so falling back to the first bouquet below also changes
    // the stored selection.
    CString& id = radio ? m_strRadioBouquetID : m_strTVBouquetID;
    CString& favID = radio ? m_strRadioFavID : m_strTVFavID;
    CBouquetArray& bouquets = radio ? m_RadioBouquets : m_TVBouquets;
    CBouquet* bouquet = bouquets.FindBouquet(id, favID);
    if (!bouquet) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CQanvisApp::SyncReceiverBouquets:Upps, can not find BouquetID '%s'...",
               static_cast<LPCTSTR>(id));
        if (bouquets.GetCount() == 0) return FALSE;
        CTRACE(CTRACE_LEVEL_WARNING, u"CQanvisApp::SyncReceiverBouquets:So take first on from Bouquet list");
        bouquet = bouquets.GetAt(0);
        if (!bouquet) return FALSE;
        id = bouquet->GetID();
        favID = bouquet->GetFavID();
    }
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    // The channels are requested even if the bouquet already holds some, unlike in
    // LoadBouquetOnce, so a synchronisation refreshes the list.
    return reader->GetBouquetChannels(bouquet, ModeOf(mode));
}

// With a channel and bouquet stored, it zaps to that channel and leaves both IDs as they are. If
// either is missing, it picks the first usable channel and stores it as current after the receiver
// has taken it. m_bICAM is set from the stored ID first and again for a picked channel.
BOOL CQanvisApp::SyncReceiverCurrentChannel()
{
    const int mode = m_ReceiverSettings.GetReceiverMode();
    const BOOL radio = mode == 1;
    // Working copies: a refused zap must leave the stored channel as it was, because the caller
    // still reports it and looks for a replacement.
    CString bouquetID = radio ? m_strRadioBouquetID : m_strTVBouquetID;
    CString channelID = radio ? m_strRadioChannelID : m_strTVChannelID;
    CString channelName = radio ? m_strRadioChannelName : m_strTVChannelName;
    CString satIdx = m_strSatIdx;
    m_bICAM = CChannel::IsICAM(channelID);
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    if (channelID.IsEmpty() || bouquetID.IsEmpty()) {
        CBouquetArray& bouquets = radio ? m_RadioBouquets : m_TVBouquets;
        if (bouquets.GetCount() == 0) reader->GetBouquetList(&bouquets, ModeOf(mode));
        CChannel* channel = bouquets.FindFirstUsableChannel(reader.get(), m_ReceiverSettings.GetICAMSupport(), TRUE);
        if (!channel) return FALSE;
        bouquetID = channel->GetBouquetID();
        // The setter also loads the bouquet's channels if it has none yet. It runs before the zap,
        // so the bouquet stays selected even when the channel is refused.
        if (radio) SetRadioBouquetID(bouquetID);
        else SetTVBouquetID(bouquetID);
        channelID = channel->GetID();
        channelName = channel->GetName();
        satIdx = channel->GetSatIdx();
        // The picked channel becomes current once the receiver has taken it.
        CChannel zap(bouquetID, channelID, channelName, satIdx, COleDateTime(), 0, 0, 0);
        if (!reader->SetChannel(&zap, m_ReceiverSettings.GetChannelSwitchWaitTime())) return FALSE;
        (radio ? m_strRadioChannelID : m_strTVChannelID) = channelID;
        (radio ? m_strRadioChannelName : m_strTVChannelName) = channelName;
        m_strSatIdx = satIdx;
        m_bICAM = CChannel::IsICAM(channelID);
        return TRUE;
    }
    if (channelID.IsEmpty()) return FALSE;
    CChannel zap(bouquetID, channelID, channelName, satIdx, COleDateTime(), 0, 0, 0);
    return reader->SetChannel(&zap, m_ReceiverSettings.GetChannelSwitchWaitTime());
}

BOOL CQanvisApp::CheckSubChannels()
{
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    // In radio mode the sub-channel list is emptied and the step counts as done, without a request
    // for sub-channels.
    if (reader->GetReceiverMode(mode) && mode == DisplayModeRadio) {
        m_SubChannels.RemoveAll();
        return TRUE;
    }
    const BOOL ok = reader->GetAllSubChannels(m_SubChannels, m_strTVBouquetID);
    // A single entry offers no choice: a count of 1 gives FALSE, 2 gives TRUE, and a failed
    // request gives FALSE whatever the list holds.
    m_bSubChannelsExist = ok && m_SubChannels.GetCount() > 1;
    return ok;
}

BOOL CQanvisApp::RetrieveChannelSoundOptions()
{
    CQanvisNGNetwork network(this);
    if (m_ReceiverSettings.GetReceiverAddress().IsEmpty() || !m_bReceiverConnected) return FALSE;
    const int mode = m_ReceiverSettings.GetReceiverMode();
    if (mode == DisplayModeUnknown) return FALSE;
    const CString text = LoadAppString(169);
    if (m_pSplash) m_pSplash->SetProgressText(text);
    SetStatusText(text);
    // For an ICAM channel no PIDs are requested. The step succeeds and the AC3, stereo and HD
    // flags keep their earlier values.
    if (m_bICAM) return TRUE;
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    CPIDArray pids;
    if (!reader->GetAllPIDs(pids, TRUE, FALSE, FALSE, 0)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::RetrieveChannelSoundOptions failed..");
        return FALSE;
    }
    // Tested before the flags are written, so that a quit leaves them unchanged.
    if (CNHttpReader::ShouldAppQuit()) return FALSE;
    m_bAC3 = pids.FindDigitalAudio() != nullptr;
    m_bStereo = pids.FindStereo() != nullptr;
    // Either the channel name or an HD PID is enough. The name tested is that of the TV channel,
    // so the mode has to be checked as well, or a stored HD channel would mark radio as HD.
    m_bHD = (CChannel::IsChannnelNameHD(m_strTVChannelName) || pids.FindHD() != nullptr) && mode == DisplayModeTV;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::RetrieveChannelSoundOptions: Options found...");
    return TRUE;
}

// A list already filled for the configured mode is kept and gives TRUE without a request. To read
// the bouquets again, the list has to be emptied first.
BOOL CQanvisApp::ReceiveBouquets()
{
    CReceiverAliveWatchDog watch(MainHwnd(m_pMainWnd));
    CQanvisNGNetwork network(this);
    const int mode = m_ReceiverSettings.GetReceiverMode();
    if (mode == 0 && m_TVBouquets.GetCount() > 0) return TRUE;
    if (mode == 1 && m_RadioBouquets.GetCount() > 0) return TRUE;
    if (m_ReceiverSettings.GetReceiverAddress().IsEmpty() || m_ReceiverSettings.GetHttpPort() == 0) return FALSE;
    const CString text = LoadAppString(168);
    if (m_pSplash) m_pSplash->SetProgressText(text);
    SetStatusText(text);
    CBouquetArray& bouquets = mode == 0 ? m_TVBouquets : m_RadioBouquets;
    bouquets.RemoveAll();
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    const BOOL ok = reader->GetBouquetList(&bouquets, ModeOf(mode));
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::ReceiveBouquets: %d Bouquets received..",
           static_cast<int>(bouquets.GetCount()));
    return ok;
}

namespace {
// Loads a bouquet's channels on first use. An unknown bouquet or one that already has channels
// causes no request, so selecting it again costs nothing; one that is still empty is requested
// anew each time.
void LoadBouquetOnce(CQanvisApp& app, CBouquetArray& bouquets, LPCTSTR lpszID, LPCTSTR lpszFavID,
                     _ReceiverDispalyMode mode)
{
    CBouquet* bouquet = bouquets.FindBouquet(lpszID, lpszFavID);
    if (!bouquet || !bouquet->GetChannels() || bouquet->GetChannels()->GetCount() != 0) return;
    auto reader =
        app.MakeReader(app.GetConnectDefaultTimeout(app.m_nBoxType), app.GetReceiveDefaultTimeout(app.m_nBoxType));
    if (!reader->GetBouquetChannels(bouquet, mode))
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SetBouquetID: GetBouquetChannels failed...");
}
}  // namespace

void CQanvisApp::SetTVBouquetID(LPCTSTR lpszID, LPCTSTR lpszFavID)
{
    if (!lpszID) return;
    // A favourite ID belongs to its bouquet, so without a new one it survives only if the bouquet
    // stays the same. With bouquet A stored, setting A again keeps it and setting B clears it. The
    // comparison has to come before the new bouquet ID is stored.
    if (lpszFavID) m_strTVFavID = lpszFavID;
    else if (m_strTVBouquetID != lpszID) m_strTVFavID.Empty();
    m_strTVBouquetID = lpszID;
    LoadBouquetOnce(*this, m_TVBouquets, m_strTVBouquetID, m_strTVFavID, DisplayModeTV);
}

// Follows the same rules as SetTVBouquetID on the radio members; the receiver mode is not changed
// by it.
void CQanvisApp::SetRadioBouquetID(LPCTSTR lpszID, LPCTSTR lpszFavID)
{
    if (!lpszID) return;
    if (lpszFavID) m_strRadioFavID = lpszFavID;
    else if (m_strRadioBouquetID != lpszID) m_strRadioFavID.Empty();
    m_strRadioBouquetID = lpszID;
    LoadBouquetOnce(*this, m_RadioBouquets, m_strRadioBouquetID, m_strRadioFavID, DisplayModeRadio);
}

// Looks the stored channel ID up in the bouquet lists of the configured mode. A channel missing
// from them gives FALSE, even if the receiver is playing it. On failure strName is empty, while
// strID keeps what the caller had in it.
BOOL CQanvisApp::GetCurrentChannelNameAndID(CString& strName, CString& strID)
{
    CQanvisNGNetwork network(this);
    strName.Empty();
    if (m_ReceiverSettings.GetReceiverAddress().IsEmpty() || !m_bReceiverConnected) return FALSE;
    const BOOL tv = m_ReceiverSettings.GetReceiverMode() == 0;
    CChannel* channel = (tv ? m_TVBouquets : m_RadioBouquets).FindChannel(tv ? m_strTVChannelID : m_strRadioChannelID);
    if (!channel) return FALSE;
    strName = channel->GetName();
    strID = channel->GetID();
    return TRUE;
}

BOOL CQanvisApp::ShowCurrentChannel()
{
    if (!m_pMainFrame) return FALSE;
    m_pMainFrame->SetStatusChannel(m_ReceiverSettings.GetReceiverMode() == 0 ? m_strTVChannelName
                                                                             : m_strRadioChannelName);
    return TRUE;
}

void CQanvisApp::StoreReceiverTime(double dtTime)
{
    // Plain access to a double from several threads is not guaranteed to be indivisible; the lock,
    // shared with GetReceiverTime, keeps a reader from getting a half-written value.
    CLocalAutoMutex lock(&m_ReceiverTimeLock);
    m_dtReceiverTime = dtTime;
}

double CQanvisApp::GetReceiverTime()
{
    CLocalAutoMutex lock(&m_ReceiverTimeLock);
    return m_dtReceiverTime;
}

void CQanvisApp::OnUpdateRadioMode(CCmdUI* pCmdUI)
{
    if (pCmdUI) pCmdUI->Enable(FALSE);
}

void CQanvisApp::OnRadioMode()
{
    CQanvisNGWaitCursor wait(m_pMainWnd);
    CQanvisNGNetwork network(this);
    CReceiverAliveWatchDog watch(MainHwnd(m_pMainWnd));
    // Radio has no picture: a streaming live window goes first.
    if (IsMiniTVStreaming()) KillMiniTV();
    // Tested after the live window has been dealt with, so a streaming window is closed even when
    // the mode is already radio.
    if (m_ReceiverSettings.GetReceiverMode() == DisplayModeRadio) return;
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    // The setting and the plug-ins follow only after the receiver has switched; on a refusal or a
    // quit the configured mode stays as it was.
    if (reader->SetReceiverMode(DisplayModeRadio) && !CNHttpReader::ShouldAppQuit()) {
        SetReceiverModeSetting(DisplayModeRadio, FALSE);
        if (m_pMainFrame) m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), 1, FALSE);
    }
}

void CQanvisApp::StartupSyncWait()
{
    CQanvisNGWaitCursor wait(m_pMainWnd);
    const CString text = LoadAppString(715);
    SetStatusText(text);
    SyncReceiverCurrentChannel();
    // One pass per full second: a time-out of 10500 would give 10 passes. Each pass adds the
    // redraw time to its wait of up to 1000 ms, so the whole loop can last somewhat longer than
    // the time-out.
    const DWORD passes = CReceiverSettings::APP_STARTUP_TIMEOUT / 1000;
    for (DWORD i = 0; i < passes; ++i) {
        // Set again in each pass, because messages handled during the wait may have put another
        // text there.
        SetStatusText(text);
        CCoreTools::UpdateGUI(GUI_UPDATE_TIME, -1, TRUE);
        MSG msg{};
        if (CPoolThread::WaitPumpMessage(&msg, 1000, MainHwnd(m_pMainWnd)) != 1) break;
    }
    if (m_pMainFrame && m_pMainWnd) m_pMainFrame->ShowReceiverOffline(FALSE);
    // The wait's own text goes; a notice of the synchronisation stays for its time.
    SetStatusText(m_strSyncNotice.IsEmpty() ? nullptr : static_cast<LPCTSTR>(m_strSyncNotice));
}

void CQanvisApp::ShowNeutrinoSDNotice()
{
    CInstanceContainer* container = CPoolThreadArray::GetInstanceContainer();
    const CString module = CCoreTools::GetModuleName(nullptr, TRUE);
    // The entry of module name and 631 in the container means that the notice was ticked away
    // earlier. Without a container the answer could not be kept, and the notice is not shown. 631
    // is both the number of the text and the key.
    if (!container || container->Contains(module, 631) || !m_pMainWnd) return;
    // The library's own "don't show again" text.
    std::u16string check;
    Resources::FindString(Resources::FindModule("Fenestro"), 8000, check);
    int ticked = 0;
    BGMessageBox(m_pMainWnd->GetSafeHwnd(), LoadAppString(631), LoadAppString(630), MB_ICONINFORMATION, check.c_str(),
                 &ticked);
    // Only a tick is remembered; otherwise the notice appears again at the next call.
    if (ticked) container->Add(module, 631);
}
