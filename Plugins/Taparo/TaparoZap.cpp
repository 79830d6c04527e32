// Taparo's panel: switching the receiver to a channel or sub-channel, following and changing its
// TV/radio mode, the record-manager thread's mode change and receiver time. Every receiver read
// pumps messages, and a broadcast handled meanwhile may replace the bouquets: reads work on copies
// and keep only IDs across the read; results go to the objects found again by ID.
#include "CBGWaitCursor.h"
#include "CDlgChooseSubChannel.h"
#include "ChannelSwitch.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "KitRibbon.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "OleDateTime.h"
#include "PIDArray.h"
#include "Trace.h"

namespace {
// What the status bar says when the receiver refused a read or a zap.
constexpr UINT IDS_BOUQUETS_REFUSED = 4170;
// Shown when ReadBouquetChannels gives 0 during a mode change; that covers a refused read as well
// as a bouquet that is gone after it.
constexpr UINT IDS_CHANNELS_REFUSED = 4171;
// Used as a format text: RefusalText puts the channel name into it, so every translation needs
// exactly one string placeholder. The same holds for IDS_NO_STREAMS.
constexpr UINT IDS_ZAP_REFUSED = 4172;
constexpr UINT IDS_NO_STREAMS = 4173;

// An id without a string resource gives an empty text, because s starts empty and the result of
// LoadString is not looked at.
CString StringOf(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// A wide text of the sub-channel record at a character offset, at most `max` characters.
CString RecordText(const WCHAR* text, size_t max)
{
    // Stops at the terminator or at max, whichever comes first, so a field filled to its last
    // character is not read past its end. With max 4, "AB" gives n = 2 and "ABCDEF" gives 4.
    size_t n = 0;
    while (n < max && text[n]) ++n;
    return CString(text, static_cast<int>(n));
}

// The status bar is cleared on every way out, or tells what the receiver refused.
struct StatusClear {
    // Not owned; the panel has to outlive this object, which holds for a local of one of its own
    // methods.
    CNuvFormViewAufnahme* panel;
    // Left empty it clears the bar; a later refusal overwrites an earlier one, so the last one set
    // is shown.
    CString text;
    ~StatusClear() { panel->DisplayStatusbarMessage(text, 1); }
};

// What the receiver refused, for the status bar: the plain text, or the text naming the channel.
CString RefusalText(UINT id, LPCTSTR lpszChannel = nullptr)
{
    CString text;
    // The loaded text itself is the format here. Without a channel it is taken as it stands, so a
    // percent sign in it is harmless there.
    if (lpszChannel) text.Format(StringOf(id), lpszChannel);
    else text = StringOf(id);
    return text;
}
}  // namespace

// Gives 1 only if the recording state could be read and is 0. A failed query counts like a running
// recording, so callers hold back from zapping when the state is unknown.
BOOL CNuvFormViewAufnahme::IsNotRecording()
{
    int recording = 0;
    return IsRecording(recording) && !recording;
}

// Derives the three indicators from the stream list. An empty list switches AC3 off and leaves
// stereo to bRadio and HD to the name and bHDFromPIDs, so it may also be called after a failed PID
// read.
void CNuvFormViewAufnahme::ShowPIDIndicators(const CPIDArray& pids, const CString& strName, BOOL bRadio,
                                             BOOL bHDFromPIDs)
{
    BOOL ac3 = FALSE, stereo = FALSE, hd = FALSE;
    for (int i = 0; i < pids.GetSize(); ++i) {
        const CPID* pid = pids.GetAt(i);
        if (!pid) continue;
        // Each flag stays set once one stream has raised it, so the order of the streams does not
        // matter.
        ac3 = ac3 || pid->IsDigital(0);
        stereo = stereo || pid->IsStereo();
        hd = hd || pid->IsHD();
    }
    DisplayCurrentChannelAC3(ac3);
    // Radio counts as stereo even if no stream says so, while HD is kept off for radio whatever
    // the name or the streams say.
    DisplayCurrentChannelStereo(stereo || bRadio);
    DisplayCurrentChannelHD(!bRadio && (bHDFromPIDs || CChannel::IsChannnelNameHD(strName) || hd));
}

// Makes sure a bouquet has its channels. Gives 0 if the bouquet or reader is missing, the receiver
// refuses, or the bouquet disappears during the read. After a real read the channel list is
// detached, so the caller has to call SetData again.
BOOL CNuvFormViewAufnahme::ReadBouquetChannels(const CString& strBouquetID, int nMode, CNHttpReader* pReader)
{
    CBouquet* pBouquet = FindBouquet(strBouquetID);
    if (!pBouquet || !pReader) return 0;
    // Channels already present are used without asking the receiver; a bouquet whose list came
    // back empty is asked again on the next call.
    if (pBouquet->GetChannels()->GetSize() > 0) return 1;
    CBouquet read(*pBouquet);
    pBouquet = nullptr;
    DisplayStatusbarMessage(StringOf(4131), 1);
    const BOOL ok = pReader->GetBouquetChannels(&read, static_cast<_ReceiverDispalyMode>(nMode));
    // A refusal returns before anything is stored, so the bouquet and the list that shows it stay
    // as they were.
    if (!ok) return 0;
    pBouquet = FindBouquet(strBouquetID);
    if (!pBouquet) return 0;
    // The channel list may show the channels that go now.
    if (m_ListChannels.GetSafeHwnd()) m_ListChannels.SetData(nullptr);
    *pBouquet = read;
    // Runs after the assignment, so that what is stored already includes the new channels.
    StoreBouquetCache();
    return 1;
}

// Replaces the guide of one channel and stamps it with dtReceiverTime, which callers pass as 0
// when the receiver's time is unknown. The EPG list is left detached after success; the caller
// attaches it again.
BOOL CNuvFormViewAufnahme::ReadChannelEPG(const CString& strBouquetID, const CString& strChannelID,
                                          CNHttpReader* pReader, double dtReceiverTime)
{
    CChannel* pChannel = FindChannel(strBouquetID, strChannelID);
    if (!pChannel || !pReader) return 0;
    CChannel read(*pChannel);
    // The copy brought the old events along; emptied here, it carries back nothing but what this
    // read delivers.
    read.ClearEPGArray();
    pChannel = nullptr;
    DisplayStatusbarMessage(StringOf(4130), 1);
    // On refusal the channel keeps its old events and its old refresh stamp, as only the copy was
    // touched.
    if (!pReader->GetEPGList(&read, GetEPGRange())) return 0;
    pChannel = FindChannel(strBouquetID, strChannelID);
    if (!pChannel) return 0;
    // The list may be showing the very array that is overwritten next, so it lets go first.
    if (m_ListEPG.GetSafeHwnd()) m_ListEPG.SetData(nullptr);
    *pChannel->GetEPGArray() = *read.GetEPGArray();
    pChannel->SetLastEPGRefresh(dtReceiverTime);
    StoreBouquetCache();
    return 1;
}

// ---- the host's notices ----

BOOL CNuvFormViewAufnahme::OnChannelSwitched()
{
    CBouquet* pBouquet = m_ComboBouquets.GetSelectedItem();
    if (!pBouquet) return 1;
    CChannelArray* pChannels = pBouquet->GetChannels();
    // All marks go before one is set, so the old channel loses its mark even if the new one
    // belongs to another bouquet.
    pChannels->UnmarkAll();
    CString currentID;
    // While m_bModeSwitching is set the list stays unmarked: the current id may still belong to
    // the state before the switch.
    if (GetCurrentChannelID(currentID, m_nDisplayMode == 1 ? 1 : 0) && !currentID.IsEmpty() && !m_bModeSwitching) {
        CTRACE(CTRACE_LEVEL_DUMP, u"ChannelID: %s", currentID.GetString());
        pChannels->SetMarked(currentID, 1);
        if (m_ListChannels.GetSafeHwnd()) {
            m_ListChannels.UpdateWindow();
            m_ListChannels.Invalidate(TRUE);
        }
    }
    return 1;
}

BOOL CNuvFormViewAufnahme::OnRemarkChannel() { return OnChannelSwitched(); }

void CNuvFormViewAufnahme::OnViewBecomesActive()
{
    IsEPGListCurrent();
    CNuvFormViewPanel::OnViewBecomesActive();
}

// ---- zap ----

void CNuvFormViewAufnahme::OnSwitchChannel()
{
    CEPGUpdateLocker epgLock(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    CNuvViewPanelBoxAlliveWatcher alive2(this);

    CChannel* pChosen = m_ListChannels.GetSelectedItem();
    if (!pChosen) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnSwitchChannel: GetSelectedItem returns NULL!!!!");
        return;
    }
    // The copy is what the receiver is switched to; the list's object may go during any read.
    CChannel channel(*pChosen);
    pChosen = nullptr;
    _ReceiverType type = BoxTypeUnknown;
    DWORD dwConnect = 0, dwReceive = 0;
    // All of these are tested before the receiver or the panel state is touched, so leaving here
    // changes nothing but the guards, which undo themselves.
    if (!CNHttpReader::GetBoxType(type) || type == BoxTypeUnknown || IsReleased() ||
        !GetDefaultTimeouts(dwConnect, dwReceive))
        return;

    // Anything other than radio is treated as TV, so mode is 0 or 1 from here on and can serve as
    // the index of the current bouquet and channel.
    const int mode = m_ComboDisplayMode.GetDisplayMode() == 1 ? 1 : 0;
    if (mode == 1 && IsMiniTVRunning()) KillMiniTV();

    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, dwConnect, dwReceive, nullptr);
    // The mode is set before SetChannel, so that a radio channel is not requested while the
    // receiver is still in TV mode, or the other way round.
    SetReceiverMode(mode, 1, 1, 1, 0);
    m_nDisplayMode = mode;
    if (CNHttpReader::ShouldAppQuit()) return;
    const BOOL radio = m_nDisplayMode == 1;

    // A zap restarts the stream of an open live window; without one there is nothing to restart,
    // and asking for a stream then would open the window a planned recording opens.
    const BOOL miniTV = IsMiniTVEnabled() && IsMiniTVCreated();
    // Streaming is stopped before the zap and started again near the end, once the streams of the
    // new channel have been confirmed.
    if (miniTV) {
        DisplayStatusbarMessage(StringOf(4135), 1);
        EnableMiniTVStreaming(0, 0);
    }
    CString zapText;
    zapText.Format(StringOf(4136), channel.GetName());
    DisplayStatusbarMessage(zapText, 0);

    const DWORD waitMs = GetChannelSwitchWaitTime();
    // The second call is made only if the first fails. If both fail, the host's current channel
    // and m_CurrentChannel still name the old one, because they are set further down.
    if (!reader->SetChannel(&channel, waitMs) && !reader->SetChannel(&channel, waitMs)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnSwitchChannel: SetChannel failed...");
        DisplayStatusbarMessage(RefusalText(IDS_ZAP_REFUSED, channel.GetName()), 1);
        return;
    }

    // A Fortis group shares its id with the other groups of its satellite: the chosen one is named.
    const CBouquet* pGroup = m_ComboBouquets.GetSafeHwnd() ? m_ComboBouquets.GetSelectedItem() : nullptr;
    // Empty if the selected bouquet is not the one the channel belongs to; the call below then
    // passes null instead of naming an unrelated group.
    const CString favID =
        pGroup && CString(pGroup->GetID()) == channel.GetBouquetID() ? CString(pGroup->GetFavID()) : CString();
    SetCurrentBouquetID(channel.GetBouquetID(), radio, favID.IsEmpty() ? nullptr : static_cast<LPCTSTR>(favID));
    // The ids are stored before RemarkChannel, since the marking in OnChannelSwitched goes by the
    // stored current id; the other way round the old channel would be marked again.
    SetCurrentChannelID(channel.GetID(), radio);
    SetCurrentChannelName(channel.GetName(), radio);
    SetCurrentChannelSatIdx(channel.GetSatIdx());
    PluginReloadParams(SETBASEPARAM_LEVEL_ONLY, 1);
    RemarkChannel();
    // OnUpdateSubChannels compares this with the host's current id, so the sub-channel command
    // becomes available only after this assignment.
    m_CurrentChannel = channel;

    // A TV channel streams picture and sound, a radio channel sound alone.
    const int needed = radio ? 1 : 2;
    // One trace text per attempt, indexed by the loop counter: changing the number of attempts
    // means changing this array too.
    static const char16_t* const kPIDFailures[] = {
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs failed...",
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs second retry failed ...",
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs third try failed ...",
    };
    CPIDArray pids;
    BOOL pidsRead = FALSE;
    // An answer with too few streams counts as a failure. A TV channel that reports one stream on
    // attempt 0 is below needed = 2, so it is asked again; with two on attempt 1 the loop ends.
    for (int attempt = 0; attempt < 3 && !pidsRead; ++attempt) {
        // A retry asks the receiver again instead of the client's remembered answer.
        if (attempt > 0) CNHttpReader::ResetPIDCache();
        // Drops what a failed attempt may have left, so streams of two answers are not counted
        // together.
        pids.RemoveAll();
        pidsRead = reader->GetAllPIDs(pids, 0, 0, 0, 0) && pids.GetAVCount() >= needed;
        if (!pidsRead) CTRACE(CTRACE_LEVEL_FAILURE, kPIDFailures[attempt]);
        if (CNHttpReader::ShouldAppQuit()) return;
    }
    // The zap itself has taken place and stays recorded as current; what is skipped is the
    // indicators, the history entry and the restart of the live window.
    if (!pidsRead) {
        DisplayStatusbarMessage(RefusalText(IDS_NO_STREAMS, channel.GetName()), 1);
        return;
    }
    ShowPIDIndicators(pids, channel.GetName(), radio, FALSE);

    DisplayStatusbarMessage(StringOf(4137), 1);
    CChannelArray subChannels;
    const BOOL subRead = reader->GetAllSubChannels(subChannels, channel.GetBouquetID());
    // A single entry offers no choice, so more than one is required; OnSubChannels applies the
    // same limit before it opens the popup.
    DisplayCurrentChannelSubChannelsExist(subRead && subChannels.GetSize() > 1);

    // The live window's start is posted: the host runs it after this zap, and the text that told
    // of it goes once it is done (posted behind it).
    const BOOL startPosted = miniTV && IsMiniTVCreated() && !radio;
    // Whether the window exists is asked again, because it may have been closed during the reads
    // since the stream was stopped.
    if (miniTV && IsMiniTVCreated()) {
        DisplayStatusbarMessage(StringOf(4138), 1);
        if (!radio) EnableMiniTVStreaming(1, 0);
    }
    AddCurrentChannelToHistory(radio);
    PluginReloadParams(SETBASEPARAM_LEVEL_ONLY, 1);
    UpdateCmdUI(1);
    DisplayStatusbarMessage(u"", startPosted ? 0 : 1);
}

void CNuvFormViewAufnahme::OnUpdateSwitchChannel(CCmdUI* pCmdUI)
{
    if (!pCmdUI) return;
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    // Compared with 1 below, so any other value, even a non-zero one, leaves the command disabled.
    int online = IsReceiverOnline();
    // A marked channel is the one already being received, so switching to it is not offered, and
    // neither is a comment entry. An unknown recording state disables the command as well, through
    // IsNotRecording.
    pCmdUI->Enable(IsMultipleWEBIFAccessAllowed() && m_UILock <= 0 && IsNotRecording() && pChannel &&
                   !pChannel->IsMarked() && !pChannel->IsComment() && !IsBussy() && online == 1 && IsViewActive() &&
                   !IsPlanPending());
}

// ---- sub-channels ----

void CNuvFormViewAufnahme::OnSubChannels()
{
    // Taken before the reads, so the popup opens where the user clicked even if the mouse moves on
    // while the receiver answers.
    POINT cursor{};
    GetCursorPos(&cursor);
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    int mode = 0;
    if (!reader || !GetDisplayMode(mode)) return;
    CString bouquetID, channelID;
    GetCurrentBouquetID(bouquetID, mode);
    GetCurrentChannelID(channelID, mode);
    CChannelArray channels;
    const BOOL ok = reader->GetAllSubChannels(channels, bouquetID);
    int animation = 0;
    // IsReleased is asked after the reads, since the view may be let go while they run and must
    // not become the popup's parent then.
    if (ok == 1 && channels.GetSize() > 1 && GetPopupAnimationType(animation) && !IsReleased())
        CDlgChooseSubChannel::Popup(CPoint(cursor.x, cursor.y), this, bouquetID, channelID, channels, animation);
}

void CNuvFormViewAufnahme::OnUpdateSubChannels(CCmdUI* pCmdUI)
{
    if (!pCmdUI) return;
    // m_CurrentChannel is invalidated by a mode change, so the command stays off until a zap or a
    // chosen sub-channel fills it again.
    BOOL enable =
        IsMultipleWEBIFAccessAllowed() && IsNotRecording() && IsReceiverOnline() == 1 && m_CurrentChannel.IsValid();
    CString currentID;
    int mode = m_nDisplayMode == 1 ? 1 : 0;
    // The ids differ if the host has moved to another channel since; the sub-channel indicator
    // would then speak of the wrong one.
    enable = enable && GetCurrentChannelID(currentID, mode) && !currentID.IsEmpty() && !IsPlanPending() &&
             currentID == m_CurrentChannel.GetID();
    pCmdUI->Enable(enable && IsSubChannelsExist());
}

// Takes over the sub-channel picked in the popup and shows its guide. Gives -1 without a record, 0
// if the view is released or the application quits, and 1 otherwise, even if the guide was
// refused.
LRESULT CNuvFormViewAufnahme::OnChooseSubChannel(WPARAM, LPARAM lParam)
{
    const auto* pSwitch = reinterpret_cast<const tagCHANNELSWITCH*>(lParam);
    if (!pSwitch) return -1;
    // Measured on the channel id but used as the limit for all four texts, so none of the other
    // fields may be made shorter than this one.
    constexpr size_t kText = sizeof(pSwitch->szChannelID) / sizeof(WCHAR);
    CChannel channel(RecordText(pSwitch->szBouquetID, kText), RecordText(pSwitch->szChannelID, kText),
                     RecordText(pSwitch->szChannelName, kText), RecordText(pSwitch->szSatIdx, kText), COleDateTime(), 0,
                     0, 0);
    // Set before the guide is read, so the sub-channel counts as current even if its events cannot
    // be had.
    m_CurrentChannel = channel;
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    // The list shows the sub-channel's own events: emptied before they are replaced.
    m_ListEPG.SetData(nullptr);
    if (!reader) {
        m_ComboBouquets.EnableWindow(TRUE);
        return 1;
    }
    CChannel read(channel);
    if (!reader->GetEPGList(&read, GetEPGRange())) {
        m_ComboBouquets.EnableWindow(TRUE);
        return 1;
    }
    if (IsReleased()) return 0;
    // Detached a second time, because messages handled during the read may have attached the list
    // again, and m_SubChannel is about to be overwritten.
    m_ListEPG.SetData(nullptr);
    // Kept in a member because the list goes on showing its event array after this method returns.
    m_SubChannel = read;
    double receiverTime = 0;
    const BOOL timeKnown = GetReceiverTime(&receiverTime) && receiverTime > 0;
    // Without a valid time nothing can be called elapsed, so all events stay and no refresh stamp
    // is set.
    if (timeKnown) {
        m_SubChannel.SetLastEPGRefresh(receiverTime);
        m_SubChannel.GetEPGArray()->RemoveAllElapsed(receiverTime, 1, 1);
    }
    m_ListEPG.SetData(m_SubChannel.GetEPGArray());
    if (!m_bRecordSelecting) m_ListEPG.SetSelectionTime(timeKnown ? receiverTime : 0, timeKnown ? 1 : 0);
    if (CNHttpReader::ShouldAppQuit() || (!timeKnown && IsReleased())) return 0;
    // Windows sends no LBN_SELCHANGE for a selection made by code, so the handler is called
    // directly to bring the details in line; it reuses the open reader.
    DoOnLbnSelchangeListboxepg(reader.get());
    if (IsReleased()) return 0;
    m_ComboBouquets.EnableWindow(TRUE);
    return 1;
}

// ---- display mode ----

BOOL CNuvFormViewAufnahme::OnDisplayModeChanged(int nMode, BOOL bFlag)
{
    // The base class is told even if the call turns out to be nested; only the panel's own work
    // below is skipped then.
    CNuvFormViewPanel::OnDisplayModeChanged(nMode, bFlag);
    if (m_DisplayModeRecursion > 0) {
        CTRACE(CTRACE_LEVEL_DUMP,
               u"CNuvFormViewAufnahme::OnDisplayModeChanged: Possible recursive call, so returning false...");
        return 0;
    }
    CEPGUpdateLocker epgLock(this);
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CBGWaitCursor wait(m_hWnd, this);

    // The three lists point into m_Bouquets, so they let go before it is replaced by the
    // remembered TV or radio set.
    m_ComboBouquets.SetData(nullptr);
    m_ListEPG.SetData(nullptr);
    m_ListChannels.SetData(nullptr);
    m_CurrentChannel.SetInvalid();
    if (nMode == 0) m_Bouquets = m_BouquetsTV;
    else if (nMode == 1) m_Bouquets = m_BouquetsRadio;

    _ReceiverType type = BoxTypeUnknown;
    DWORD dwConnect = 0, dwReceive = 0;
    // Only TV and radio can be asked of a receiver; "not known yet" is no mode to switch to.
    if (!CNHttpReader::GetBoxType(type) || type == BoxTypeUnknown || !GetDefaultTimeouts(dwConnect, dwReceive) ||
        (nMode != 0 && nMode != 1))
        return 0;
    // For Neutrino the live window is closed first, and further down the channel is set explicitly
    // after the mode change.
    const BOOL neutrino = CNHttpReader::IsReceiverNeutrino();
    if (neutrino) KillMiniTV();
    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, dwConnect, dwReceive, nullptr);
    // A receiver that cannot be switched (or cannot tell its mode) still has its lists: they are
    // read all the same.
    const BOOL switched = reader->SetReceiverMode(static_cast<_ReceiverDispalyMode>(nMode));
    if (!switched) CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnDisplayModeChanged: SetMode() failed ...");
    if (IsStopping()) return 0;
    // Brings the combo in line if the change did not come from it; an equal value is left alone.
    if (m_ComboDisplayMode.GetDisplayMode() != nMode) m_ComboDisplayMode.SetDisplayMode(nMode);
    m_nDisplayMode = nMode;
    const BOOL radio = nMode == 1;

    // Turns 0 as soon as a list, a zap or the guide is refused, but the remaining steps still show
    // whatever could be read.
    BOOL result = 1;
    StatusClear statusClear{this};
    // Read with the new mode: the host keeps a current bouquet and channel for TV and for radio
    // separately.
    CString hostBouquetID, hostFavID;
    GetCurrentBouquetID(hostBouquetID, nMode);
    GetCurrentBouquetFavID(hostFavID, nMode);
    DisplayStatusbarMessage(StringOf(4140), 1);
    // A remembered bouquet list is used as it is; the receiver is asked only if this mode has none
    // yet.
    if (m_Bouquets.GetSize() == 0) {
        CBouquetArray read;
        if (reader->GetBouquetList(&read, static_cast<_ReceiverDispalyMode>(nMode))) {
            m_ComboBouquets.SetData(nullptr);
            m_ListChannels.SetData(nullptr);
            m_ListEPG.SetData(nullptr);
            m_Bouquets = read;
            StoreBouquetCache();
        } else {
            result = 0;
            statusClear.text = RefusalText(IDS_BOUQUETS_REFUSED);
        }
    }
    if (result) {
        m_ComboBouquets.SetData(&m_Bouquets);
        // If the host names no bouquet or it is not in the list, the first one is chosen; with an
        // empty combo the index is -1, meaning no selection.
        if (hostBouquetID.IsEmpty() || m_ComboBouquets.SetSelectedItem(hostBouquetID, hostFavID) < 0)
            m_ComboBouquets.SetCurSel(m_ComboBouquets.GetCount() > 0 ? 0 : -1);

        CString satIdx, channelName, channelID;
        GetCurrentSatIdx(satIdx);
        GetCurrentChannelName(channelName, nMode);
        GetCurrentChannelID(channelID, nMode);
        CString bouquetID;
        // Two ways from here: a current channel known for this mode is restored, otherwise the
        // first channel of the selected bouquet is taken.
        if (!channelID.IsEmpty()) {
            bouquetID = hostBouquetID;
            if (FindBouquet(bouquetID)) {
                // The bouquet is looked up anew for each use instead of being held in a pointer,
                // since the read in the same condition may replace it.
                if (FindBouquet(bouquetID)->GetChannels()->GetSize() == 0 &&
                    !ReadBouquetChannels(bouquetID, nMode, reader.get())) {
                    CTRACE(CTRACE_LEVEL_FAILURE,
                           u"CNuvFormViewAufnahme::OnDisplayModeChanged: GetBouquetChannels failed ...");
                    result = 0;
                    statusClear.text = RefusalText(IDS_CHANNELS_REFUSED);
                }
                // Reached after a refused read too: the bouquet is then shown with the channels it
                // has, possibly none, and the status text tells why.
                if (CBouquet* pBouquet = FindBouquet(bouquetID)) {
                    m_ListChannels.SetData(pBouquet->GetChannels());
                    m_ListChannels.SetSelectedItem(channelID);
                    SetCurrentBouquetID(bouquetID, radio);
                }
            }
            // During a recording, or if its state is unknown, the receiver is not sent to another
            // channel and the indicators stay as they are.
            if (IsNotRecording()) {
                CChannel channel(bouquetID, channelID, channelName, satIdx, COleDateTime(), 0, 0, 0);
                if (neutrino && !reader->SetChannel(&channel, GetChannelSwitchWaitTime())) {
                    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnDisplayModeChanged: SetChannel failed ...");
                    result = 0;
                    statusClear.text = RefusalText(IDS_ZAP_REFUSED, channelName);
                }
                CPIDArray pids;
                const BOOL pidsRead = reader->GetAllPIDs(pids, 0, 0, 0, 0);
                const BOOL comboRadio = m_ComboDisplayMode.GetDisplayMode() == 1;
                ShowPIDIndicators(pids, channelName, comboRadio, pidsRead && neutrino);
            } else {
                m_CurrentChannel.SetInvalid();
            }
        } else if (CBouquet* pChosen = m_ComboBouquets.GetSelectedItem()) {
            bouquetID = pChosen->GetID();
            pChosen = nullptr;
            if (!ReadBouquetChannels(bouquetID, nMode, reader.get())) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CNuvFormViewAufnahme::OnDisplayModeChanged: GetBouquetChannels failed ...");
                result = 0;
                statusClear.text = RefusalText(IDS_CHANNELS_REFUSED);
            }
            if (CBouquet* pBouquet = FindBouquet(bouquetID)) {
                m_ListChannels.SetData(pBouquet->GetChannels());
                const CString favID(pBouquet->GetFavID());
                SetCurrentBouquetID(bouquetID, radio, favID.IsEmpty() ? nullptr : static_cast<LPCTSTR>(favID));
                if (CChannel* pFirst = pBouquet->GetChannels()->FindFirstChannel()) {
                    m_ListChannels.SetSelectedItem(pFirst->GetID());
                    // Copied because SetChannel may let the bouquet be replaced while target is
                    // still needed for the refusal text.
                    CChannel target(*pFirst);
                    if (neutrino && !reader->SetChannel(&target, GetChannelSwitchWaitTime())) {
                        CTRACE(CTRACE_LEVEL_FAILURE,
                               u"CNuvFormViewAufnahme::OnDisplayModeChanged: SetChannel failed ...");
                        result = 0;
                        statusClear.text = RefusalText(IDS_ZAP_REFUSED, target.GetName());
                    }
                }
            }
        } else {
            m_ListChannels.SetData(nullptr);
            m_CurrentChannel.SetInvalid();
        }

        // The guide of the chosen channel.
        if (CChannel* pChannel = m_ListChannels.GetSelectedItem()) {
            const CString chID = pChannel->GetID();
            double receiverTime = 0;
            const BOOL timeKnown = GetReceiverTime(&receiverTime) && receiverTime > 0;
            // Only a channel with too few events is read again: if the minimum were 5, one holding
            // 4 would be read and one holding 5 shown from memory.
            if (pChannel->GetEPGCount() < GetMinEPG() &&
                !ReadChannelEPG(bouquetID, chID, reader.get(), timeKnown ? receiverTime : 0))
                result = 0;
            pChannel = FindChannel(bouquetID, chID);
            if (result && pChannel && !IsStopping()) {
                // Past events are removed before the list is attached, so it does not have to
                // follow changes to an array it is already showing.
                if (timeKnown) pChannel->GetEPGArray()->RemoveAllElapsed(receiverTime, 1, 1);
                m_ListEPG.SetData(pChannel->GetEPGArray());
                if (timeKnown) m_ListEPG.SetSelectionTime(receiverTime, 1);
                DoOnLbnSelchangeListboxepg(reader.get());
            }
        }
    }

    // Sets the mark for the new mode, unless the change came from the combo: m_bModeSwitching is
    // set then and the marks are merely cleared.
    OnChannelSwitched();
    if (m_ListChannels.GetSafeHwnd()) m_ListChannels.Invalidate(TRUE);
    if (m_ListEPG.GetSafeHwnd()) m_ListEPG.Invalidate(TRUE);
    if (m_RecordListBox.GetSafeHwnd()) m_RecordListBox.Invalidate(TRUE);
    DisplayStatusbarMessage(statusClear.text, 1);
    UpdateCmdUI(1);
    // A refused switch gives 0 even if all lists were read, so a caller cannot take the filled
    // panel for a changed receiver.
    return switched ? result : 0;
}

void CNuvFormViewAufnahme::OnCbnSelchangeComboDboxmode()
{
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    RecordListCleaner cleaner(this);
    CNuvViewPanelUILocker ui(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    CNuvViewPanelAppWaitCursor appWait(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    CEPGUpdateLocker epgLock(this);
    // Disabled for the whole change, so that no second mode can be picked while the reads pump
    // messages.
    m_ComboDisplayMode.EnableWindow(FALSE);
    // Must enclose the call: OnChannelSwitched looks at it at the end of the change and marks no
    // channel while it is set.
    m_bModeSwitching = TRUE;
    OnDisplayModeChanged(m_ComboDisplayMode.GetDisplayMode(), 0);
    m_bModeSwitching = FALSE;
    m_CurrentChannel.SetInvalid();
    m_ComboDisplayMode.EnableWindow(TRUE);
    UpdateCmdUI(1);
}

// Runs the change again for the mode the panel already has, which switches the receiver to it and
// refills the lists.
LRESULT CNuvFormViewAufnahme::OnDoChangeDisplayMode(WPARAM, LPARAM) { return OnDisplayModeChanged(m_nDisplayMode, 1); }

LRESULT CNuvFormViewAufnahme::OnChangeDisplayMode(WPARAM wParam, LPARAM lParam)
{
    // lParam has to be the CObject pointer of the record; an object of another class, or null,
    // comes out as null and is only traced. A non-zero wParam means the receiver is to be switched
    // as well.
    auto* pRecord = dynamic_cast<CRecordInfo*>(reinterpret_cast<CObject*>(lParam));
    if (pRecord) DoChangeReceiverMode(wParam ? TRUE : FALSE, pRecord);
    else CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::ChangeDisplayMode: RecordInfo is NULL!!!");
    // Cleared after the work and on both branches, so a message without a record does not leave
    // the change pending.
    m_bDisplayModeChangePending = false;
    return 0;
}

// Brings the panel to the mode, bouquet and channel of a record. With bApply the receiver is
// switched too, otherwise the panel just follows. Only a refused switch gives 0; missing lists
// still give 1.
BOOL CNuvFormViewAufnahme::DoChangeReceiverMode(BOOL bApply, CRecordInfo* pRecord)
{
    CNuvViewPanelAppLock appLock(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    RecordListCleaner cleaner(this);
    CNuvViewPanelUILocker ui(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    CNuvViewPanelAppWaitCursor appWait(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    if (!IsReceiverOnline() || !pRecord) return 1;
    // The thread's record is copied: the read below may outlive it.
    const CRecordInfo record(*pRecord);
    pRecord = nullptr;
    const int recordMode = record.GetBoxDisplayMode();
    if (recordMode == 1) KillMiniTV();
    if (bApply) m_ComboDisplayMode.SetDisplayMode(recordMode);

    // Locked before the first read, so the user cannot select anything in lists that are detached
    // and about to be replaced.
    for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboDisplayMode, &m_ComboBouquets, &m_ListChannels, &m_ListEPG,
                                                &m_RecordListBox})
        w->EnableWindow(FALSE);
    SetDetailText(CString());
    m_ComboBouquets.SetData(nullptr);
    m_ListChannels.SetData(nullptr);
    m_ListEPG.SetData(nullptr);

    // Every way out after the switch gives the user the controls back.
    auto redraw = [this] {
        for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboDisplayMode, &m_ComboBouquets, &m_ListChannels, &m_ListEPG,
                                                    &m_RecordListBox})
            w->EnableWindow(TRUE);
        // Redrawn after being enabled, as their contents were exchanged meanwhile; returning 1
        // lets callers end with the lambda's result.
        for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboBouquets, &m_ListChannels, &m_ListEPG})
            if (w->GetSafeHwnd()) w->Invalidate(TRUE);
        return 1;
    };
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    _ReceiverDispalyMode current = DisplayModeUnknown;
    // An unreadable mode ends the call only when the panel merely follows. With bApply it goes on:
    // current starts as unknown, which differs from TV and radio, so the switch below is sent.
    if (!reader || (!reader->GetReceiverMode(current) && !bApply)) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNuvFormViewAufnahme::OnCbnSelchangeComboDboxmode: Upps, CNHttpReader::SetMode() failed ...");
        return redraw();
    }
    // No command is sent if the receiver is already there: current 0 and recordMode 1 switch it, 1
    // and 1 do not.
    if (current != recordMode && bApply && !reader->SetReceiverMode(static_cast<_ReceiverDispalyMode>(recordMode))) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::DoChangeReceiverMode: Change Receiver mode failed ...");
        for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboBouquets, &m_ListChannels, &m_ListEPG, &m_ComboDisplayMode})
            w->EnableWindow(TRUE);
        return 0;
    }

    // Called while m_nDisplayMode and m_Bouquets still belong to the old mode; both are changed
    // right after.
    StoreBouquetCache();
    m_nDisplayMode = recordMode;
    m_ComboBouquets.SetData(nullptr);
    if (recordMode == 0) m_Bouquets = m_BouquetsTV;
    else if (recordMode == 1) m_Bouquets = m_BouquetsRadio;
    else m_Bouquets.RemoveAll();
    // An OnDisplayModeChanged arriving during the next call sees the raised count and returns 0
    // after the base class, instead of switching and reading everything a second time.
    m_DisplayModeRecursion.AddRef();
    SetReceiverMode(recordMode, 1, 1, 1, 0);
    m_DisplayModeRecursion.Release();

    if (!IsMultipleWEBIFAccessAllowed() || !IsReceiverOnline()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CNuvFormViewAufnahme::OnCbnSelchangeComboDboxmode: NO Bouquets found...");
        return redraw();
    }
    if (m_Bouquets.GetSize() == 0) {
        CBouquetArray read;
        if (!reader->GetBouquetList(&read, static_cast<_ReceiverDispalyMode>(recordMode))) {
            DisplayStatusbarMessage(RefusalText(IDS_BOUQUETS_REFUSED), 1);
            return redraw();
        }
        // Detached once more, since messages handled during the read may have attached the lists
        // to the array replaced below.
        m_ComboBouquets.SetData(nullptr);
        m_ListChannels.SetData(nullptr);
        m_ListEPG.SetData(nullptr);
        m_Bouquets = read;
        StoreBouquetCache();
    }
    CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnCbnSelchangeComboDboxmode: Bouquets found...");
    m_ComboBouquets.SetData(&m_Bouquets);
    // An invalid record names no channel, so the panel then shows the bouquets alone.
    if (!record.IsInvalid()) {
        const CString bouquetID = record.GetBouquetID();
        const CString channelID = record.GetChannelID();
        m_ComboBouquets.SetSelectedItem(bouquetID);
        if (!FindBouquet(bouquetID) || !ReadBouquetChannels(bouquetID, recordMode, reader.get())) {
            DisplayStatusbarMessage(RefusalText(IDS_CHANNELS_REFUSED), 1);
            return redraw();
        }
        m_ListChannels.SetData(FindBouquet(bouquetID)->GetChannels());
        m_ListChannels.SetSelectedItem(channelID);
        CChannel* pChannel = FindChannel(bouquetID, channelID);
        if (pChannel && pChannel->GetEPGCount() < GetMinEPG()) {
            double receiverTime = 0;
            if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
            if (ReadChannelEPG(bouquetID, channelID, reader.get(), receiverTime)) {
                if (CChannel* pRead = FindChannel(bouquetID, channelID)) {
                    m_ListEPG.SetData(pRead->GetEPGArray());
                    // Id and start time together pick the event of the record, so the user sees
                    // the programme that is to be recorded.
                    m_ListEPG.SetSelectedItem(record.GetEPGID(), record.GetStartTime());
                }
            }
            DisplayStatusbarMessage(u"", 1);
        }
    }
    return redraw();
}

// Writes the receiver's time to the double behind lParam. The sender has to wait for the result,
// as the address must stay valid during the read; if it fails the value there is untouched and 0
// is returned.
LRESULT CNuvFormViewAufnahme::OnRefreshActualTime(WPARAM, LPARAM lParam)
{
    CNuvViewPanelNetworkLED led(this, TRUE);
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    COleDateTime now;
    // m_dt counts days since 30 December 1899 with the time of day as the fraction, so 2.25 is 1
    // January 1900, 06:00.
    if (reader && reader->GetTime(now) && lParam) {
        *reinterpret_cast<double*>(lParam) = now.m_dt;
        return 1;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RefreshReceiverTime: Refresh failed ...");
    return 0;
}
