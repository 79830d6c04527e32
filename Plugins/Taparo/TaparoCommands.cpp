// Taparo's panel: a planned recording chosen in the record list brings mode, bouquet, channel and
// event to it; the panel's and the lists' context menus; the enabled states of the commands.
// Receiver reads work on copies and keep only IDs across the read.
#include "CBGWaitCursor.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "Menu.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "OleDateTime.h"
#include "Resources.h"
#include "Trace.h"

namespace {
// The context menu: command, German and English text; 0 is a separator.
struct MenuEntry {
    UINT id;
    const char16_t* de;
    const char16_t* en;
};
// The order here is the order in the menu. Each id other than 0 is also a command in Taparo.cpp's
// button table, so both places have to change together when a command is renumbered.
const MenuEntry kContextMenu[] = {
    {4024, u"umschalten ...", u"zapto ..."},
    {4127, u"Unterkanäle ...", u"Subchannels ..."},
    {0, nullptr, nullptr},
    {4043, u"EPG Eintrag zur Aufnahmeliste hinzufügen", u"add EPG entry to record list"},
    {4044, u"Benutzer definierte Aufnahme zur Aufnahmeliste hinzufügen", u"add user defined entry to record list"},
    {4097, u"EPG Eintrag für die Guckling merken", u"rember EPG entry for Mini TV"},
    {4045, u"Selektierten Eintrag aus der Aufnahmeliste entfernen", u"remove selection from recording list"},
    {4141, u"EPG-LIste aktualisieren", u"EPG-List refresh"},
    {0, nullptr, nullptr},
    {4046, u"Aufnahme Eigenschaften", u"Record properties"},
    {0, nullptr, nullptr},
    {4128, u"Energiesparmodus", u"Hibernate mode"},
};
constexpr UINT kGrayed = MF_DISABLED | MF_GRAYED;

HMENU LoadContextMenu()
{
    // The caller owns the returned menu and must destroy it, as ShowContextMenu does; null means
    // it could not be created.
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    // 1031 is German (Germany). Any other language gets the English texts, including the other
    // German variants such as 2055 for Switzerland.
    const bool german = GetUserDefaultUILanguage() == 1031;
    for (const MenuEntry& e : kContextMenu) {
        if (e.id == 0) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        else AppendMenu(menu, MF_STRING, e.id, german ? e.de : e.en);
    }
    return menu;
}

// The event starts late enough after the receiver time to be planned still.
BOOL StartsAfterPendingSpan(const CEPG* pEPG, double receiverTime)
{
    // With a span of one minute, say, an event at 20:00 gives 19:59: at 19:58:59 it can be
    // planned, at exactly 19:59:00 no longer. An invalid date gives FALSE. Callers pass 0 for an
    // unknown receiver time, which lies before any present-day event, so this test alone then lets
    // it through. pEPG must not be null.
    const COleDateTime latest = COleDateTime(pEPG->GetTime()) - CRecordInfo::spanRecordingIsPending;
    return latest.GetStatus() == COleDateTime::valid && receiverTime < latest.m_dt;
}
}  // namespace

// ---- record chosen ----

void CNuvFormViewAufnahme::OnLbItemSelectedListRecinfo(NMHDR*, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
    CEPGUpdateLocker epgLock(this);
    if (IsReleased()) return;
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    RecordListCleaner cleaner(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);

    CRecordInfo record;
    {
        // The list's mutex is held only while the entry is copied. Everything after this works on
        // the copy, so the slow receiver reads do not block the list.
        CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
        if (!m_RecordListBox.GetSelectedRecord(record)) {
            m_CurrentRecordInfo = CRecordInfo();
            return;
        }
    }
    // The same entry again, or no receiver: only the guide is redrawn.
    const BOOL changed = !(record == m_CurrentRecordInfo);
    if (changed) {
        m_CurrentRecordInfo = record;
        // Invalid until the record's channel has been found below, so that the previous record's
        // channel is not taken for this one's.
        m_CurrentChannel.SetInvalid();
    }
    if (!changed || !IsReceiverOnline() || record.IsInvalid()) {
        m_ListEPG.Invalidate(TRUE);
        return;
    }
    // Every early end leaves the current record empty, so the next click tries again.
    auto fail = [this] { m_CurrentRecordInfo = CRecordInfo(); };

    CNuvViewPanelNetworkLED led(this, TRUE);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    CBGWaitCursor wait2(m_hWnd, this);
    m_bRecordSelecting = TRUE;
    // Its destructor drops the flag on each of the many returns below; a return added later needs
    // no extra line for it.
    struct SelectingFlag {
        BOOL& flag;
        ~SelectingFlag() { flag = FALSE; }
    } selecting{m_bRecordSelecting};
    // The lists point into the bouquet data, which the reads below can replace. They are detached
    // first so that no redraw follows a pointer into data that has gone.
    m_ListChannels.SetData(nullptr);
    SetDetailText(CString());
    m_ListEPG.SetData(nullptr);

    const int recordMode = record.GetBoxDisplayMode();
    const CString bouquetID = record.GetBouquetID();
    const CString channelID = record.GetChannelID();
    _ReceiverType type = BoxTypeUnknown;
    if (CNHttpReader::GetBoxType(type) && type != BoxTypeUnknown) {
        // Done before the mode switch and ReceiveBouquets, which fill m_Bouquets anew; the
        // bouquets at hand go to the cache of the mode they belong to.
        StoreBouquetCache();
        if (m_nDisplayMode != recordMode) {
            CNHttpReader::ResetPIDCache();
            std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
            if (!reader) return;
            // Combo and m_nDisplayMode follow only when the receiver accepted the switch, so both
            // keep showing the mode it is really in.
            if (reader->SetReceiverMode(static_cast<_ReceiverDispalyMode>(recordMode))) {
                m_ComboDisplayMode.SetDisplayMode(recordMode);
                m_nDisplayMode = recordMode;
            }
        }
        if (IsReleased()) return;
        // The bouquets of the mode the receiver shows now: after a failed switch R's bouquet is
        // not among them and the choice ends, rather than one mode's lists going to the other's cache.
        if (IsReceiverOnline() && ReceiveBouquets(m_nDisplayMode)) m_ComboBouquets.SetData(&m_Bouquets);
    }

    m_bModeSwitching = TRUE;
    SetReceiverMode(m_nDisplayMode, 1, 0, 1, 0);
    m_bModeSwitching = FALSE;

    // The bouquet is not in the lists, for example after a failed mode switch or when it no longer
    // exists on the receiver. The current record is emptied and a new click starts over.
    if (m_ComboBouquets.SetSelectedItem(bouquetID) < 0) {
        fail();
        return;
    }
    if (IsReleased()) return;
    m_ComboBouquets.Invalidate(TRUE);
    if (CBouquet* pBouquet = FindBouquet(bouquetID)) {
        // Channels are read only when the bouquet has none yet and the box allows several web
        // accesses at a time; otherwise the channels already held are used.
        if (IsMultipleWEBIFAccessAllowed() && pBouquet->GetChannels()->GetSize() == 0) {
            // The pointer is dropped before the read, which may rebuild the bouquets, and the
            // bouquet is looked up again by its ID afterwards. The same pattern protects the
            // channel and event pointers below.
            pBouquet = nullptr;
            CNuvViewPanelNetworkLED readLed(this, TRUE);
            std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
            // The channels of the mode m_Bouquets holds (R's, unless its switch failed): Neutrino
            // boxes number the bouquets of both modes alike.
            const BOOL ok = reader && ReadBouquetChannels(bouquetID, m_nDisplayMode, reader.get());
            DisplayStatusbarMessage(u"", 1);
            if (!ok) {
                // Without a reader or while stopping, the choice ends. A read that merely failed
                // is traced and the steps go on with the channels at hand; if the record's channel
                // is not among them, the search below finds nothing.
                if (!reader || IsStopping()) {
                    fail();
                    return;
                }
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CNuvFormViewAufnahme::OnLbnSelchangeListRecinfo: GetBouquetChannels failed ...");
            }
        }
        if (CBouquet* pRead = FindBouquet(bouquetID)) {
            CChannelArray* pChannels = pRead->GetChannels();
            // The mark shows the channel the receiver is on now, not the record's. Old marks are
            // removed first, so at most this one remains, and none when the receiver gives no
            // current channel.
            pChannels->UnmarkAll();
            CString currentID;
            if (GetCurrentChannelID(currentID, m_nDisplayMode == 1 ? 1 : 0) && !currentID.IsEmpty()) {
                CTRACE(CTRACE_LEVEL_PROGRESS,
                       u"CNuvFormViewAufnahme::OnLbItemSelectedListRecinfo:: Current ChannelID: %s",
                       currentID.GetString());
                pChannels->SetMarked(currentID, 1);
            }
            m_ListChannels.SetData(pChannels);
        }
    }

    // Declared outside the block because the client made for the channel is used again for its
    // events and for the event selection.
    std::unique_ptr<CNHttpReader> reader;
    BOOL channelFound = FALSE;
    // Relies on SetData above having given the list its channels. A channel that is not found is
    // no early end: the guide stays empty and the detail text is cleared at the bottom.
    if (!IsStopping() && m_ListChannels.SetSelectedItem(channelID) >= 0) {
        m_ListChannels.Invalidate(TRUE);
        CChannel* pChannel = FindChannel(bouquetID, channelID);
        if (!pChannel) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::OnLbItemSelectedListRecinfo: Faild to find channel in BouquetChannels....");
        } else {
            SetCurrentSelectedChannel(channelID, m_nDisplayMode);
            // Looked up again after SetCurrentSelectedChannel and copied by value, so
            // m_CurrentChannel stays usable when the bouquets are replaced.
            if (CChannel* pAgain = FindChannel(bouquetID, channelID)) m_CurrentChannel = *pAgain;
            reader = NewReceiverClient();
            if (!reader || IsStopping()) {
                fail();
                return;
            }
            channelFound = TRUE;
        }
    }

    if (channelFound) {
        double receiverTime = 0;
        if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
        CChannel* pChannel = FindChannel(bouquetID, channelID);
        // Events are read only when the channel holds fewer than GetMinEPG(). With a minimum of
        // 10, a channel with 3 events is read and one with 10 is not.
        if (pChannel && IsMultipleWEBIFAccessAllowed() && pChannel->GetEPGCount() < GetMinEPG()) {
            const BOOL ok = ReadChannelEPG(bouquetID, channelID, reader.get(), receiverTime);
            DisplayStatusbarMessage(u"", 1);
            if (!ok) {
                fail();
                return;
            }
            // The time is asked for again because the read may have taken a while. Without a valid
            // time nothing is removed, so a failed answer cannot empty the guide.
            double again = 0;
            pChannel = FindChannel(bouquetID, channelID);
            if (pChannel && GetReceiverTime(&again) && again > 0)
                pChannel->GetEPGArray()->RemoveAllElapsed(again, 1, 1);
        }
        pChannel = FindChannel(bouquetID, channelID);
        if (!pChannel) {
            fail();
            return;
        }
        // The list shows the channel's own array rather than a copy, hence the fresh lookup of the
        // channel just before.
        m_ListEPG.SetData(pChannel->GetEPGArray());
        // The event by its ID and start; a moved ID by start and duration; else it is gone.
        if (m_ListEPG.SetSelectedItem(record.GetEPGID(), record.GetStartTime()) < 0 &&
            m_ListEPG.SetSelectedItem(record.GetStartTime(), record.GetDuration()) < 0) {
            fail();
            return;
        }
        if (!IsStopping()) DoOnLbnSelchangeListboxepg(reader.get());
    }

    if (!CNHttpReader::ShouldAppQuit()) {
        CEPG* pEPG = m_ListEPG.GetSelectedItem();
        // Some events arrive without their details. Those are fetched with a client of their own,
        // and the selected event is taken from the list again afterwards.
        if (pEPG && IsMultipleWEBIFAccessAllowed() && CString(pEPG->GetDetails()).IsEmpty()) {
            pEPG = nullptr;
            std::unique_ptr<CNHttpReader> detailReader = NewReceiverClient();
            if (!detailReader || !DoOnLbnSelchangeListboxepg(detailReader.get()) || IsReleased()) {
                fail();
                return;
            }
        }
        if (!IsReleased()) {
            if (CEPG* pChosen = m_ListEPG.GetSelectedItem()) {
                if (m_EditEPGDetail.GetSafeHwnd()) {
                    // The text is built from a copy, so it does not depend on the list's event
                    // staying in place.
                    CEPG event(*pChosen);
                    SetDetailText(CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(BuildEPGDetailText(&event), 0)));
                    m_EditEPGDetail.Invalidate(TRUE);
                }
            } else {
                SetDetailText(CString());
            }
            // Dropped here already, ahead of the destructor, so that the combo's redraw no longer
            // sees a selection in progress.
            m_bRecordSelecting = FALSE;
            m_ComboBouquets.Invalidate(TRUE);
        }
    }
    m_ListEPG.Invalidate(TRUE);
}

// ---- context menus ----

void CNuvFormViewAufnahme::ShowContextMenu(CPoint point, BOOL bPanel)
{
    Popup(nullptr, nullptr, 0, 0, 0, 0);
    if (IsBussy()) return;
    int recording = 0;
    // Two conditions: the host answered, and the answer was that a recording runs. An unanswered
    // question counts as no recording.
    const BOOL recordingRuns = IsRecording(recording) && recording;
    HMENU menu = LoadContextMenu();
    if (!menu) return;
    const CEPG* pEPG = m_ListEPG.GetSelectedItem();
    double receiverTime = 0;
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;

    BOOL removable = FALSE;
    CRecordInfo selected;
    {
        CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
        if (m_RecordListBox.GetSelectedRecord(selected)) {
            // With an entry selected, only a running recording blocks removal. With none selected,
            // removal is offered as long as m_CurrentRecordInfo still holds a valid record.
            removable = !selected.GetIsRecording();
        } else if (m_CurrentRecordInfo.IsInvalid()) {
            m_CurrentRecordInfo = CRecordInfo();
            removable = FALSE;
        } else {
            removable = TRUE;
        }
    }

    if (bPanel) {
        // For the panel's menu the command handlers set the states first. The calls after it come
        // later on purpose, so their states hold for zap, add and remove in both kinds of menu.
        CmdRouteMenu(menu);
        EnableMenuItem(menu, ID_TAPARO_ADD_MANUAL, MF_BYCOMMAND | MF_ENABLED);
    }
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    // Greyed while a recording runs, since a zap would move the receiver to another channel in the
    // middle of it.
    EnableMenuItem(menu, ID_TAPARO_ZAP, MF_BYCOMMAND | (!pChannel || recordingRuns ? kGrayed : MF_ENABLED));
    const BOOL canAdd = pEPG && pChannel && !m_RecordingInfo.FindRecordInfo(pChannel->GetID(), pEPG->GetID()) &&
                        StartsAfterPendingSpan(pEPG, receiverTime);
    EnableMenuItem(menu, ID_TAPARO_ADD_EPG, MF_BYCOMMAND | (canAdd ? MF_ENABLED : kGrayed));
    EnableMenuItem(menu, ID_TAPARO_REMOVE, MF_BYCOMMAND | (removable ? MF_ENABLED : kGrayed));
    Popup(menu, GetSafeHwnd(), 0, point.x, point.y, 0);
    DestroyMenu(menu);
}

LRESULT CNuvFormViewAufnahme::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    {
        CFormViewAufnahmeUILocker aufnahmeUi(this);
        CNuvViewPanelUILocker ui(this);
        // The cast to short keeps the sign: on a monitor left of the main one the low word may be
        // 0xFFF6, which must become -10 and not 65526.
        ShowContextMenu(CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))), TRUE);
    }
    return CNuvFormViewPanel::OnContextMenuMessage(wParam, lParam);
}

void CNuvFormViewAufnahme::OnListContextMenu(NMHDR* pNMHDR, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
    if (!pNMHDR) return;
    // The point follows the header.
    const LONG* point = reinterpret_cast<const LONG*>(pNMHDR + 1);
    // The sender must therefore append two LONGs, x then y, to the NMHDR; a plain NMHDR would make
    // this read past its end.
    ShowContextMenu(CPoint(point[0], point[1]), FALSE);
}

// ---- command states ----

void CNuvFormViewAufnahme::OnUpdateOpenPanel(CCmdUI* pCmdUI)
{
    if (pCmdUI) pCmdUI->Enable(!IsViewActive() && IsReceiverOnline() == 1);
}

BOOL CNuvFormViewAufnahme::CanPlanChosenEvent()
{
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    CEPG* pEPG = m_ListEPG.GetSelectedItem();
    double receiverTime = 0;
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
    const BOOL icamBlocked = pChannel && pChannel->IsICAM() && !IsICAMSupported();
    // The order matters: pEPG and pChannel are tested before FindRecordInfo and
    // StartsAfterPendingSpan use them. TRUE therefore also tells the caller that an event and a
    // channel are selected.
    return !icamBlocked && pEPG && IsViewActive() && pChannel &&
           !m_RecordingInfo.FindRecordInfo(pChannel->GetID(), pEPG->GetID()) &&
           StartsAfterPendingSpan(pEPG, receiverTime) && IsReceiverOnline() == 1 && !IsBussy();
}

void CNuvFormViewAufnahme::OnUpdateAddEPG(CCmdUI* pCmdUI)
{
    const CEPG* pEPG = m_ListEPG.GetSelectedItem();
    // pEPG may be null, but && reaches IsMarked only after CanPlanChosenEvent returned TRUE, which
    // requires a selected event. Keep this order.
    if (pCmdUI) pCmdUI->Enable(CanPlanChosenEvent() && !pEPG->IsMarked());
}

void CNuvFormViewAufnahme::OnUpdateMiniTV(CCmdUI* pCmdUI)
{
    // Unlike OnUpdateAddEPG this does not look at the event's mark, but it needs display mode 0
    // and an available Mini TV.
    if (pCmdUI) pCmdUI->Enable(CanPlanChosenEvent() && m_nDisplayMode == 0 && IsMiniTVAvailable() == 1);
}

void CNuvFormViewAufnahme::OnUpdateAddManual(CCmdUI* pCmdUI)
{
    if (!pCmdUI) return;
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    const BOOL icamBlocked = pChannel && pChannel->IsICAM() && !IsICAMSupported();
    // A user defined entry needs no event, so neither the guide's selection nor the receiver time
    // is asked for, only a channel that is not blocked.
    pCmdUI->Enable(!icamBlocked && pChannel && IsViewActive());
}

BOOL CNuvFormViewAufnahme::CopySelectedRecord(CRecordInfo& out)
{
    CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
    // FALSE also covers a selected but invalid record. In that case out may already be filled, so
    // callers must not use it without checking the result.
    return m_RecordListBox.GetSelectedRecord(out) && !out.IsInvalid();
}

BOOL CNuvFormViewAufnahme::IsRemovableNow(const CRecordInfo& entry)
{
    double now = 0;
    if (!GetReceiverTime(&now)) now = 0;
    // With an unknown receiver time the question is put with 0; the rule itself lies in
    // RecordPlan::IsRemovable.
    return RecordPlan::IsRemovable(entry, now);
}

void CNuvFormViewAufnahme::OnUpdateRemove(CCmdUI* pCmdUI)
{
    CRecordInfo selected;
    // IsRemovableNow comes last, so it only sees an entry that was really copied.
    if (pCmdUI) pCmdUI->Enable(IsViewActive() && CopySelectedRecord(selected) && IsRemovableNow(selected));
}

void CNuvFormViewAufnahme::OnUpdateProperties(CCmdUI* pCmdUI)
{
    CRecordInfo selected;
    if (pCmdUI) pCmdUI->Enable(IsViewActive() && CopySelectedRecord(selected));
}

void CNuvFormViewAufnahme::OnUpdateHibernate(CCmdUI* pCmdUI)
{
    if (!pCmdUI) return;
    int hostPending = 0;
    const BOOL hostAnswered = IsRecordingPending(hostPending);
    // Both views of what is pending must be clear, this panel's plan and the host's. A host that
    // does not answer counts against hibernating, since a recording could be due that this panel
    // does not know of.
    pCmdUI->Enable(IsNotRecording() && IsReceiverOnline() == 1 && !IsPlanPending() && hostAnswered && !hostPending &&
                   m_bNextRecordCanHibernate && IsHibernateAllowed() && IsHibernateSupported());
}
