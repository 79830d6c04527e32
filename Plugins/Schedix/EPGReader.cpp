// The panel's guide reader: the worker thread "ReadEPGThreadRoutine", its gate and its passes,
// and the level handlers that start, stop and pause it.
#include "EPGPanel.h"

#include "CBGWaitCursor.h"
#include "LocalAutoMutex.h"
#include "NuvViewPanelGuards.h"
#include "Signal.h"
#include "Trace.h"

#include <algorithm>
#include <vector>

#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 258u
#endif

namespace {
// The pace between two channels of the guide, and of the retries after a failed request.
constexpr DWORD kPaceMs = 40;
// The longest a blocked or idle reader sleeps at its gate without a handler opening it. Every
// change that can unblock it or give it something to read opens the gate (a level, the view's
// activation, a recording's start and stop, a zap's end, a bouquet expanded), so the bound is
// only a safety net and an idle reader wakes once a minute.
constexpr DWORD kGateBoundMs = 60000;
// An idle reader wakes this long after the event that leaves a channel below the minimum has
// ended: the receiver's clock counts whole seconds.
constexpr double kDueMarginMs = 1000;
constexpr double kMsPerDay = 86400000.0;
}  // namespace

// ---- start and stop ---------------------------------------------------------------------------

void CEPGPanel::SetReaderLED(BOOL bOn)
{
    if (bOn == m_bLedOn) return;
    m_bLedOn = bOn;
    NetworkLEDEnable(bOn, FALSE);
}

int CEPGPanel::StopThreadLocked()
{
    const BOOL stopped = m_ReadEPGThread.StopThread(TRUE);
    ShowProgress(FALSE, 0);
    ClearStatus();
    return stopped;
}

int CEPGPanel::StartReadEPGThread()
{
    CLocalAutoMutex lock(&m_MutexThread);
    CNuvViewPanelUILocker locker(this);
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    StopThreadLocked();
    if (IsReceiverOnline()) return m_ReadEPGThread.StartThread(TRUE);
    CTRACE(CTRACE_LEVEL_DUMP, u"CEPGPanel::StartReadEPGThread: Receiver not online!!!!");
    return 0;
}

int CEPGPanel::StopReadEPGThread()
{
    CLocalAutoMutex lock(&m_MutexThread);
    CNuvViewPanelUILocker locker(this);
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    return StopThreadLocked();
}

UINT CEPGPanel::ReadEPGThreadRoutine(LPVOID pParam)
{
    auto* panel = dynamic_cast<CEPGPanel*>(static_cast<CObject*>(pParam));
    if (!panel) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CEPGPanel::ReadEPGThreadRoutine: Can't resolve View!!!!");
        return static_cast<UINT>(-1);
    }
    const UINT result = panel->ReadEPGProc();
    CTRACE(CTRACE_LEVEL_DUMP, u"CEPGPanel::ReadEPGThreadRoutine: Abortflag signaled!!!!");
    CTRACE(CTRACE_LEVEL_DUMP, u"CEPGPanel::ReadEPGThreadRoutine: ThreadRunning signal reseted!!!!");
    return result;
}

// ---- checks -----------------------------------------------------------------------------------

BOOL CEPGPanel::CanContinueReading(DWORD waitMs)
{
    if (IsSuspended() || CNHttpReader::ShouldAppQuit() || IsReleased()) return FALSE;
    // A stop of the reader's client (a recording, the live window) only pauses the thread: the
    // gate holds it until the client is reset.
    return WaitForSingleSignal(m_ReadEPGThread.GetSignalStop(), waitMs) == WAIT_TIMEOUT;
}

BOOL CEPGPanel::WaitAtGate(DWORD boundMs)
{
    if (IsSuspended() || CNHttpReader::ShouldAppQuit() || IsReleased()) return FALSE;
    const HSIGNAL handles[] = {m_ReadEPGThread.GetSignalStop(), m_ReaderGate.GetHandle()};
    const DWORD woken = WaitForMultipleSignals(2, handles, FALSE, boundMs);
    if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT) return FALSE;
    if (woken == WAIT_OBJECT_0 + 1) GateOpened();
    return CanContinueReading();
}

void CEPGPanel::BaseParamAdditionalOperations(tagBASEPARAM* pBaseParam, WORD wLevel)
{
    CNuvViewPanel::BaseParamAdditionalOperations(pBaseParam, wLevel);
    OpenReaderGate();
}

void CEPGPanel::OnStartRecord()
{
    CNuvViewPanel::OnStartRecord();
    OpenReaderGate();
}

void CEPGPanel::OnStopRecord()
{
    CNuvViewPanel::OnStopRecord();
    OpenReaderGate();
}

BOOL CEPGPanel::IsRecordingNow()
{
    int recording = 0;
    return IsRecording(recording) && recording == 1;
}

BOOL CEPGPanel::IsEPGReadingBlocked()
{
    if (IsSuspended() || m_Reader.IsStopSignaled() || !IsReceiverOnline() || CNHttpReader::ShouldAppQuit() ||
        IsReleased() || WaitForSingleSignal(m_ReadEPGThread.GetSignalStop(), 0) != WAIT_TIMEOUT || !IsViewActive())
        return TRUE;
    if (IsMiniTVCreated() && !IsEPGAccessAllowedWhileMiniTV()) return TRUE;
    if (m_bZapping.load() || IsMiniTVStarting() || IsReceiverBooting()) return TRUE;
    int pending = 0;
    if (IsRecordingPending(pending) && pending && !IsEPGAccessAllowedWhileRecording()) return TRUE;
    return IsRecordingNow() ? !IsEPGAccessAllowedWhileRecording() : FALSE;
}

// ---- the thread -------------------------------------------------------------------------------

UINT CEPGPanel::ReadEPGProc()
{
    m_bLedOn = FALSE;
    m_bAllBouquetsRead = 0;
    const auto type = static_cast<_ReceiverType>(GetReceiverType());
    const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(type);
    const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(type);
    m_Reader.SetConnectionParam(GetMainFrame(), GetReceiverIP(), IsWEBIfProtocolHttps(), GetHttpPort(), GetHttpUser(),
                                GetHttpPWD(), IsUseProxy(), GetProxyUser(), GetProxyPWD(), GetProxyIP(), GetProxyPort(),
                                GetPINCode(), connectTimeout * 4, receiveTimeout, m_ReadEPGThread.GetSignalStop());
    int mode = 2;
    if (!GetReceiverMode(mode) || mode < 0 || mode > 2) mode = 2;
    // The shown list is the UI thread's: the triggers that restart the thread empty it.
    m_RadioBouquets.RemoveAll();
    m_TVBouquets.RemoveAll();
    m_ReadBouquets.RemoveAll();
    BeginWalk(0);
    m_ReadShort.clear();

    if (CanContinueReading()) {
        while (ReadPass(receiveTimeout, mode)) {
        }
    }
    ClearStatus();
    SetReaderLED(FALSE);
    return 0;
}

// One pass; FALSE when the thread must end.
BOOL CEPGPanel::ReadPass(DWORD receiveTimeout, int mode)
{
    // The pass checks every condition after this: an opening of the gate before it is taken here,
    // and one that comes while the pass reads stays for the next wait, which it ends at once.
    if (WaitForSingleSignal(m_ReaderGate.GetHandle(), 0) == WAIT_OBJECT_0) GateOpened();
    if (m_bZapping.load() || IsMiniTVStarting() || IsSuspended()) return WaitAtGate(kGateBoundMs);
    m_Reader.SetReceiveDefaultTimeOut(receiveTimeout);
    CBouquetArray* cache = mode == 0 ? &m_TVBouquets : mode == 1 ? &m_RadioBouquets : nullptr;

    if (m_ReadBouquets.GetSize() == 0) {
        for (;;) {
            if (!CanContinueReading()) return FALSE;
            if (m_bZapping.load() || IsMiniTVStarting()) {
                ClearStatus();
                break;
            }
            if (cache && cache->GetSize() > 0) {
                m_ReadBouquets = *cache;
                break;
            }
            if (IsEPGReadingBlocked()) {
                if (!WaitAtGate(kGateBoundMs)) return FALSE;
                if (IsViewActive()) ClearStatus();
                continue;
            }
            if (m_Reader.GetBouquetList(&m_ReadBouquets, static_cast<_ReceiverDispalyMode>(mode))) {
                if (cache) *cache = m_ReadBouquets;
                break;
            }
            if (!CanContinueReading(kPaceMs)) return FALSE;
        }
        // The chart shows the bouquets first, without their channels.
        if (!CanContinueReading()) return FALSE;
        if (mode != 2) PostBouquetUpdate(mode == 0 ? &m_TVBouquets : &m_RadioBouquets);
    }

    if (IsEPGReadingBlocked()) {
        SetReaderLED(FALSE);
        if (!WaitAtGate(kGateBoundMs)) return FALSE;
        if (IsViewActive()) ClearStatus();
        return CanContinueReading();
    }
    if (!CanContinueReading()) return FALSE;
    if (m_nBouquet >= 0 && m_nChannel >= 0) SetReaderLED(TRUE);

    if (m_bAllBouquetsRead.load() == 1) return ReadGuidePass(receiveTimeout);

    // ---- bouquet phase: the channels of one bouquet per pass ----
    if (IsEPGReadingBlocked()) {
        SetReaderLED(FALSE);
        if (!WaitAtGate(kGateBoundMs)) return FALSE;
        if (IsViewActive()) ClearStatus();
        return TRUE;
    }
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    SetReaderLED(TRUE);
    const int count = m_ReadBouquets.GetSize();
    if (count > 0 && !IsRecordingNow())
        ShowProgress(TRUE, static_cast<int>(static_cast<double>(m_nBouquet) / count * 100.0));
    if (!CanContinueReading()) return FALSE;
    const int index = m_nBouquet;
    CBouquet* bouquet = index >= 0 && index < count ? m_ReadBouquets.GetAt(index) : nullptr;
    if (bouquet) ShowStatus(4921, bouquet->GetName());
    if (bouquet && bouquet->GetChannels()->GetSize() == 0) {
        if (!CanContinueReading()) return FALSE;
        {
            CLocalAutoMutex lock(m_ReadBouquets.GetSyncObject());
            if (!m_Reader.GetBouquetChannels(bouquet, static_cast<_ReceiverDispalyMode>(mode)))
                CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGPanel::ReadEPGProc: Reading bouquet channels for %s FAILED...",
                       bouquet->GetName());
        }
        if (!CanContinueReading()) return FALSE;
    }
    m_nBouquet = index + 1;
    if (count > 0 && m_nBouquet >= count) {
        if (!CanContinueReading()) return FALSE;
        m_bAllBouquetsRead = 1;
        PostBouquetUpdate(&m_ReadBouquets);
        if (!CanContinueReading()) return FALSE;
        if (!IsRecordingNow()) ShowProgress(FALSE, 0);
        ClearStatus();
        // The guide is read from the first bouquet on.
        BeginWalk(0);
        SetReaderLED(FALSE);
    } else if (count == 0) {
        // An empty list: ask for it again.
        m_ReadBouquets.RemoveAll();
        m_nBouquet = 0;
        if (!CanContinueReading(kPaceMs)) return FALSE;
    } else if (IsEPGReadingBlocked()) {
        if (!CanContinueReading()) return FALSE;
    }
    return CanContinueReading();
}

// ---- the guide phase --------------------------------------------------------------------------

// One channel a pass: the walk over the bouquet reads the next channel that needs it; past its
// last channel the walk ends and the next one reads bouquet 0.
BOOL CEPGPanel::ReadGuidePass(DWORD receiveTimeout)
{
    TakeExpandedBouquet();
    m_Reader.SetReceiveDefaultTimeOut(receiveTimeout);
    SetReaderLED(TRUE);
    if (!CanContinueReading()) return FALSE;
    const int minEPG = GetMinEPG();
    double now = 0;
    if (!GetReceiverTime(&now)) now = 0;
    if (CChannel* channel = NextChannelToRead(minEPG, now)) {
        ReadChannel(channel, receiveTimeout);
        if (!CanContinueReading()) return FALSE;
        m_nChannel += 1;
        return CanContinueReading(kPaceMs);
    }
    const bool asked = m_Walk == WalkStep::Asked;
    BeginWalk(0);
    ClearStatus();
    SetReaderLED(FALSE);
    if (!CanContinueReading()) return FALSE;
    // A whole walk that asked for nothing: nothing changes until a handler opens the gate or a
    // channel of the bouquet the next walk reads is due.
    const DWORD idleMs = asked ? 0 : IdleWaitMs(ChannelsOf(0), minEPG, now);
    if (idleMs == 0) return CanContinueReading(kPaceMs);
    m_bReaderIdle = true;
    const BOOL goOn = WaitAtGate(idleMs);
    m_bReaderIdle = false;
    return goOn;
}

void CEPGPanel::BeginWalk(int nBouquet)
{
    m_nBouquet = nBouquet;
    m_nChannel = 0;
    m_Walk = WalkStep::Quiet;
}

void CEPGPanel::TakeExpandedBouquet()
{
    CString expanded;
    {
        std::lock_guard<std::mutex> lock(m_expandedLock);
        expanded = m_strExpandedBouquetID;
        m_strExpandedBouquetID.Empty();
    }
    if (expanded.IsEmpty()) return;
    const int index = m_ReadBouquets.FindBouquetIndex(expanded);
    if (index >= 0) BeginWalk(index);
}

CChannelArray* CEPGPanel::ChannelsOf(int nBouquet)
{
    CBouquet* bouquet = nBouquet >= 0 && nBouquet < m_ReadBouquets.GetSize() ? m_ReadBouquets.GetAt(nBouquet) : nullptr;
    return bouquet ? bouquet->GetChannels() : nullptr;
}

CChannel* CEPGPanel::NextChannelToRead(int minEPG, double now)
{
    CChannelArray* channels = ChannelsOf(m_nBouquet);
    if (!channels) return nullptr;
    if (m_nChannel < 0) m_nChannel = 0;
    const auto clock = std::chrono::steady_clock::now();
    for (; m_nChannel < channels->GetSize(); m_nChannel += 1) {
        CChannel* channel = channels->GetAt(m_nChannel);
        if (!channel || channel->IsComment()) continue;
        // Events that have ended leave the count: a channel whose guide runs out is read again.
        if (now != 0.0) channel->GetEPGArray()->RemoveAllElapsed(now, TRUE, TRUE);
        if (channel->GetEPGCount() < minEPG && !IsReadShort(channel, clock)) return channel;
    }
    return nullptr;
}

void CEPGPanel::GateOpened()
{
    // What the handler changed may give the channels read short a guide.
    m_ReadShort.clear();
}

bool CEPGPanel::IsReadShort(CChannel* pChannel, std::chrono::steady_clock::time_point clock)
{
    const auto held = m_ReadShort.find(pChannel->GetID());
    if (held == m_ReadShort.end()) return false;
    if (clock - held->second < std::chrono::milliseconds(kGateBoundMs)) return true;
    m_ReadShort.erase(held);
    return false;
}

DWORD CEPGPanel::IdleWaitMs(CChannelArray* channels, int minEPG, double now)
{
    // A minimum of 0 asks for no channel's guide ever.
    if (minEPG <= 0 || !channels) return kGateBoundMs;
    const auto clock = std::chrono::steady_clock::now();
    DWORD wait = kGateBoundMs;
    double due = 0;
    bool anyDue = false;
    std::vector<double> ends;
    for (int c = 0; c < channels->GetSize(); ++c) {
        CChannel* channel = channels->GetAt(c);
        if (!channel || channel->IsComment()) continue;
        // A channel read short is due again the gate's bound after its read.
        const auto held = m_ReadShort.find(channel->GetID());
        if (held != m_ReadShort.end()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  held->second + std::chrono::milliseconds(kGateBoundMs) - clock)
                                  .count();
            if (left <= 0) return 0;
            wait = std::min(wait, static_cast<DWORD>(left));
            continue;
        }
        CEPGArray* events = channel->GetEPGArray();
        ends.clear();
        {
            CLocalAutoMutex lock(events->GetSyncObject(), 0);
            for (int e = 0; e < events->GetSize(); ++e)
                if (const CEPG* event = events->GetAt(e)) ends.push_back(event->GetTime() + event->GetDuration());
        }
        const size_t n = ends.size();
        // Below the minimum already (a channel the walk has not reached): read on the next walk.
        if (n < static_cast<size_t>(minEPG)) return 0;
        if (now == 0.0) continue;
        // With n events it holds fewer than the minimum once n - minEPG + 1 of them have ended.
        auto nth = ends.begin() + static_cast<std::ptrdiff_t>(n - static_cast<size_t>(minEPG));
        std::nth_element(ends.begin(), nth, ends.end());
        if (!anyDue || *nth < due) due = *nth;
        anyDue = true;
    }
    if (!anyDue) return wait;
    if (COleDateTime(now) > COleDateTime(due)) return 0;
    const double ms = (due - now) * kMsPerDay + kDueMarginMs;
    return ms >= wait ? wait : static_cast<DWORD>(std::max(ms, kDueMarginMs));
}

void CEPGPanel::ReadChannel(CChannel* pChannel, DWORD receiveTimeout)
{
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    ShowStatus(4922, pChannel->GetName());
    m_Reader.SetReceiveDefaultTimeOut(receiveTimeout);
    pChannel->ClearEPGArray();
    const BOOL read = m_Reader.GetEPGList(pChannel, GetEPGMaxRange());
    const CNHttpReader::GuideReply reply = m_Reader.GetGuideReply();
    if (reply != CNHttpReader::GuideReply::NotAsked) m_Walk = WalkStep::Asked;
    if (read && CanContinueReading()) {
        double t = 0;
        // The host's zero date means it has no receiver time.
        if (GetReceiverTime(&t) && t != 0.0) {
            pChannel->GetEPGArray()->RemoveAllElapsed(t, TRUE, TRUE);
            const COleDateTime end = COleDateTime(t) + COleDateTimeSpan(GetEPGRange(), 0, 0, 0);
            pChannel->GetEPGArray()->RemoveAllAfterDate(end.m_dt, FALSE);
        }
    }
    // The receiver has no more for this channel (a radio or data service often has no guide), or
    // the channel cannot be read at all (nothing was asked): it is not read again until something
    // can change that. A failed request is asked again.
    if (reply != CNHttpReader::GuideReply::Failed && pChannel->GetEPGCount() < GetMinEPG())
        m_ReadShort[pChannel->GetID()] = std::chrono::steady_clock::now();
    // A failed request still posts the channel, now without events.
    PostChannelUpdate(pChannel);
}

// ---- triggers ---------------------------------------------------------------------------------

void CEPGPanel::ResetReader()
{
    m_ShownBouquets.RemoveAll();
    m_ReadBouquets.RemoveAll();
    m_bAllBouquetsRead = 0;
    m_nBouquet = 0;
    m_nChannel = 0;
}

BOOL CEPGPanel::OnLevelInitialize(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelInitialize(pBaseParam);
    if (IsReceiverOnline()) {
        m_bAllBouquetsRead = 0;
        m_nBouquet = 0;
        m_nChannel = 0;
        StartReadEPGThread();
        UpdateChartTimeRange();
        StartRefreshTimer();
    }
    return result;
}

BOOL CEPGPanel::OnLevelReceiverWakeUp(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvViewPanel::OnLevelReceiverWakeUp(pBaseParam);
    if (IsReceiverOnline()) StartReadEPGThread();
    return result;
}

BOOL CEPGPanel::OnLevelSystemWakeup(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvViewPanel::OnLevelSystemWakeup(pBaseParam);
    LoadContent();
    m_RecordingInfo.ResetRecodingInformations();
    if (IsReceiverOnline()) StartReadEPGThread();
    StartRefreshTimer();
    UpdateChartTimeRange();
    return result;
}

BOOL CEPGPanel::OnLevelReceiverModeChanged(tagBASEPARAM* pBaseParam)
{
    StopReadEPGThread();
    ResetReader();
    ClearChart();
    const BOOL result = CNuvViewPanel::OnLevelReceiverModeChanged(pBaseParam);
    if (IsReceiverOnline()) StartReadEPGThread();
    return result;
}

BOOL CEPGPanel::OnDisplayModeChanged(int nMode, BOOL bFlag)
{
    CLocalAutoMutex lock(&m_MutexDisplayMode);
    StopReadEPGThread();
    ResetReader();
    CNuvViewPanel::OnDisplayModeChanged(nMode, bFlag);
    if (tagBASEPARAM* block = GetBaseParam()) block->eReceiverMode = nMode;
    ClearChart();
    if (IsReceiverOnline()) StartReadEPGThread();
    return TRUE;
}

BOOL CEPGPanel::OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam)
{
    // The thread stops before its lists are emptied: it may still be using them.
    StopReadEPGThread();
    m_RadioBouquets.RemoveAll();
    m_TVBouquets.RemoveAll();
    ResetReader();
    const BOOL result = CNuvViewPanel::OnLevelReceiverTypeChanged(pBaseParam);
    ClearChart();
    LoadContent();
    UpdateChartTimeRange();
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) chart->InvalidateChart();
    if (IsReceiverOnline()) StartReadEPGThread();
    return result;
}

BOOL CEPGPanel::OnLevelResetBaseParam(tagBASEPARAM* pBaseParam)
{
    // Only edits are stored: an unchanged copy would write over what another plug-in saved.
    if (IsContentChanged()) SaveContent(TRUE);
    KillRefreshTimer();
    StopReadEPGThread();
    ResetReader();
    ClearChart();
    return CNuvViewPanel::OnLevelResetBaseParam(pBaseParam);
}

BOOL CEPGPanel::OnLevelReceiverStandby(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvViewPanel::OnLevelReceiverStandby(pBaseParam);
    StopReadEPGThread();
    ClearChart();
    return result;
}

BOOL CEPGPanel::OnLevelSystemSuspend(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker locker(this);
    const BOOL result = CNuvViewPanel::OnLevelSystemSuspend(pBaseParam);
    if (IsContentChanged()) SaveContent(TRUE);
    StopReadEPGThread();
    ClearChart();
    return result;
}

BOOL CEPGPanel::OnLevelSetNormal(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelSetNormal(pBaseParam);
    if (!IsReceiverOnline()) StopReadEPGThread();
    return result;
}

void CEPGPanel::BeforeRelease()
{
    CNuvViewPanel::BeforeRelease();
    KillRefreshTimer();
    StopReadEPGThread();
}

void CEPGPanel::OnViewBecomesInactive()
{
    CNuvViewPanel::OnViewBecomesInactive();
    // The item being read when the view was left is read again.
    if (m_bAllBouquetsRead.load() == 0) {
        if (m_nBouquet > 0) m_nBouquet -= 1;
        m_nChannel = 0;
    } else if (m_nChannel >= 0) {
        m_nChannel = std::max(0, m_nChannel - 1);
    }
    if (!IsRecordingNow()) ShowProgress(FALSE, 0);
    ClearStatus();
    m_Reader.ResetStopReadingSignal();
    OpenReaderGate();
}

void CEPGPanel::OnViewBecomesActive()
{
    CNuvViewPanel::OnViewBecomesActive();
    int pending = 0, preparing = 0;
    const BOOL isPending = IsRecordingPending(pending) && pending;
    const BOOL isPreparing = IsRecordingPreparing(preparing) && preparing == 1;
    CString text;
    if (isPending || (isPreparing && !IsEPGAccessAllowedWhileRecording())) {
        m_Reader.StopReading();
        text.LoadString(4925);
        DisplayStatusbarMessage(text, TRUE);
    } else if (IsMiniTVRunning() && !IsEPGAccessAllowedWhileMiniTV()) {
        m_Reader.StopReading();
        text.LoadString(4926);
        DisplayStatusbarMessage(text, TRUE);
    } else {
        ClearStatus();
        m_Reader.ResetStopReadingSignal();
    }
    SetChartTimeRange(FALSE);
    if (CEPGGanttControl* control = GetPanelGanttControl()) control->AdjustLayout();
    OpenReaderGate();
}

BOOL CEPGPanel::OnLevelRecordingIsPending(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelRecordingIsPending(pBaseParam);
    if (!IsViewActive()) return result;
    int pending = 0, preparing = 0;
    CString text;
    if ((IsRecordingPending(pending) && pending) || (IsRecordingPreparing(preparing) && preparing == 1)) {
        CNHttpReader::StopAllReading();
        text.LoadString(4925);
        DisplayStatusbarMessage(text, TRUE);
    } else if (IsMiniTVRunning() && !IsEPGAccessAllowedWhileMiniTV()) {
        CNHttpReader::StopAllReading();
        text.LoadString(4926);
        DisplayStatusbarMessage(text, TRUE);
    } else {
        ClearStatus();
    }
    return result;
}
