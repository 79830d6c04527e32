/*
 * Holds the rules behind the live window's keys, menu, history steps and popups as free functions.
 * A key becomes an action through KeyRuleOf or a command id through the accelerator table;
 * UpdateRule works out from a CommandState whether a command is enabled and checked, and ApplyRule
 * carries that to the menu item. The functions that open popups refuse while another popup window
 * is active. The hibernate check and the test point are shared by the whole process and can be set
 * from outside.
 */
#include "LiveTVCommands.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include "AVPlayer.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "CBGWaitCursor.h"
#include "CDlgChannelHistory.h"
#include "ChannelHistory.h"
#include "DialogAnswers.h"
#include "DlgChooseChannel.h"
#include "DlgEpgInfo.h"
#include "DlgSleepTimer.h"
#include "DlgVolume.h"
#include "KitRibbon.h"
#include "LivePopupTools.h"
#include "NHttpReader.h"
#include "NuvVideoDisplay.h"
#include "PoolThread.h"
#include "Qanvis.h"
#include "Trace.h"

namespace LiveTV {

namespace {
// The menu's texts are strings of the program's table: the command id plus this.
constexpr UINT kMenuTextBase = 16000;
constexpr UINT IDS_AUDIO_TRACK = 16659;
constexpr DWORD kPopupAutoClose = 3000;

std::function<BOOL()>& HibernateCheck()
{
    // The static inside the function is created on the first call, so a check can be set at any
    // time without depending on the order in which files are initialised.
    static std::function<BOOL()> check;
    return check;
}

bool g_bTestPoint = false;
CPoint g_ptTest;

CPoint MousePoint()
{
    // A test point takes the place of the real cursor, so that popups open at a known position.
    if (g_bTestPoint) return g_ptTest;
    POINT pt{0, 0};
    GetCursorPos(&pt);
    return CPoint(pt.x, pt.y);
}

int PopupAnimation()
{
    CQanvisApp* app = QanvisApp();
    return app ? app->m_nPopupAnimation : 0;
}

BOOL AnyPopupWindow() { return CBGPopupWindow::GetActivePopupWindow() != nullptr; }
BOOL AnyPopupMenu() { return CBGPopupMenu::GetActivePopupMenu() != nullptr; }
}  // namespace

// ---- keys ----

KeyRule KeyRuleOf(UINT nVirtKey)
{
    // Codes are virtual keys, so 'P' matches the P key with or without Shift. Several of the
    // paired keys have the number of a character: VK_F1 is 0x70, the code of 'p', and VK_SUBTRACT
    // is 0x6D, the code of 'm'. The keypad's minus therefore mutes and doesn't lower the volume.
    switch (nVirtKey) {
    case VK_ESCAPE: return {KeyAction::Close, ID_CLOSE};
    case 'P':
    case VK_F1: return {KeyAction::ContextMenu, 0};
    case VK_UP: return {KeyAction::HistoryBack, 0};
    case VK_DOWN: return {KeyAction::HistoryForward, 0};
    case VK_EXECUTE:
    case VK_ADD:
    case VK_OEM_PLUS: return {KeyAction::VolumeUp, 0};
    case VK_INSERT:
    case VK_OEM_MINUS: return {KeyAction::VolumeDown, 0};
    case 'E':
    case VK_NUMPAD5: return {KeyAction::Post, ID_EPG_SHORT_INFO};
    case 'H':
    case VK_NUMPAD8: return {KeyAction::PostUnlessPopup, ID_CHANNEL_HISTORY};
    case 'M':
    case VK_SUBTRACT: return {KeyAction::Mute, ID_MUTE};
    case 'N':
    case VK_DECIMAL: return {KeyAction::Nostalgia, ID_NOSTALGIA};
    case 'S':
    case VK_F4: return {KeyAction::Swallow, 0};
    case 'Z':
    case VK_F11: return {KeyAction::PostUnlessPopup, ID_ZAPTO};
    case 10:
    case VK_RETURN: return {KeyAction::Post, ID_EPG_SHORT_INFO};
    case 'V':
    case VK_F7: return {KeyAction::Post, ID_VOLUME};
    default: return {KeyAction::None, 0};
    }
}

BOOL StepVolume(CAVPlayer& player, int nDelta)
{
    int volume = 0;
    // When the player can't tell its volume there is nothing to step from, and it is left
    // unchanged.
    if (!player.GetVolume(volume)) return FALSE;
    // The sum is held within the player's own range, which starts at 0 and not at the knob's lower
    // end of 6000: volume 100 with a step of -400 gives 0.
    player.SetVolume(std::clamp(volume + nDelta, 0, CAVPlayer::VOLUME_MAX));
    return TRUE;
}

// ---- accelerator table 163 ----

namespace {
const ACCEL kAccelerators[] = {
    {FVIRTKEY, 'T', ID_CAPTION},
    {FVIRTKEY, 'H', ID_CHANNEL_HISTORY},
    {FVIRTKEY | FSHIFT, VK_ESCAPE, ID_CLOSE},
    {FVIRTKEY, 'I', ID_EPG_SHORT_INFO},
    {FVIRTKEY, VK_RETURN, ID_EPG_SHORT_INFO},
    {FVIRTKEY, 'F', ID_FULL_SCREEN},
    {FVIRTKEY, 'M', ID_MUTE},
    {FVIRTKEY, 'C', ID_SUB_CHANNELS},
    {FVIRTKEY, 'Z', ID_ZAPTO},
    {FVIRTKEY, 'V', ID_VOLUME},
};
}  // namespace

const ACCEL* VideoAccelerators(int* pnCount)
{
    if (pnCount) *pnCount = static_cast<int>(std::size(kAccelerators));
    return kAccelerators;
}

UINT AcceleratorCommand(UINT nVirtKey, BYTE fModifiers)
{
    // Shift, Control and Alt must match exactly: Shift+Escape gives ID_CLOSE, but Escape alone or
    // Control+T gives 0. FVIRTKEY is masked out of the comparison, so the caller need not pass it.
    for (const ACCEL& a : kAccelerators)
        if (a.key == nVirtKey && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == (fModifiers & (FSHIFT | FCONTROL | FALT)))
            return a.cmd;
    return 0;
}

BOOL TranslateVideoAccelerator(HWND hWnd, const MSG* pMsg)
{
    if (!pMsg || !::IsWindow(hWnd)) return FALSE;
    if (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN) return FALSE;
    // The message doesn't carry the modifiers, so the keyboard is asked for their present state.
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    BYTE f = 0;
    if (mods & Qt::ShiftModifier) f |= FSHIFT;
    if (mods & Qt::ControlModifier) f |= FCONTROL;
    // A system key message counts as Alt even if Qt doesn't report the key. No table entry uses
    // Alt, so such a press finds no command and goes on to its usual handling.
    if (mods & Qt::AltModifier || pMsg->message == WM_SYSKEYDOWN) f |= FALT;
    const UINT cmd = AcceleratorCommand(static_cast<UINT>(pMsg->wParam), f);
    // A found command is sent, not posted, with 1 in the high word as the mark of an accelerator.
    // It has been handled by the time TRUE tells the caller that the key is used up.
    if (!cmd) return FALSE;
    ::SendMessage(hWnd, WM_COMMAND, MAKELONG(static_cast<WORD>(cmd), 1), 0);
    return TRUE;
}

// ---- menu 163 ----

HMENU LoadVideoMenu()
{
    HMENU menu = CreateMenu();
    HMENU video = CreatePopupMenu();
    HMENU tracks = CreatePopupMenu();
    // The three menus aren't joined yet at this point, so destroying one would not take the others
    // with it and each needs its own call. Once appended as submenus they belong to the menu that
    // is returned.
    if (!menu || !video || !tracks) {
        DestroyMenu(menu);
        DestroyMenu(video);
        DestroyMenu(tracks);
        return nullptr;
    }
    auto item = [&](UINT id) { AppendMenu(video, MF_STRING, id, LivePopup::LoadString(kMenuTextBase + id)); };
    auto separator = [&] { AppendMenu(video, MF_SEPARATOR, 0, nullptr); };
    item(ID_ALWAYS_ON_TOP);
    separator();
    for (UINT id : {ID_MODE_MINI, ID_MODE_SMALL, ID_MODE_NORMAL, ID_MODE_LARGE, ID_MODE_USER, ID_FULL_SCREEN}) item(id);
    separator();
    for (UINT id : {ID_ZAPTO, ID_SUB_CHANNELS, ID_VOLUME, ID_MUTE, ID_EPG_SHORT_INFO, ID_CHANNEL_HISTORY}) item(id);
    separator();
    for (UINT id : {ID_NOSTALGIA, ID_SLEEP_TIMER, ID_SNAPSHOT}) item(id);
    separator();
    // This one entry is a pattern: FillAudioTrackMenu takes its text as the format for unnamed
    // tracks and then removes it.
    AppendMenu(tracks, MF_STRING, ID_AUDIO_TEMPLATE, LivePopup::LoadString(kMenuTextBase + ID_AUDIO_TEMPLATE));
    // The submenu must stay third from the end, before a separator and the close command, because
    // AudioTrackPopup finds it by that position.
    AppendMenu(video, MF_POPUP, reinterpret_cast<UINT_PTR>(tracks), LivePopup::LoadString(IDS_AUDIO_TRACK));
    separator();
    item(ID_CLOSE);
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(video), u"DISPLAY_VIDEO");
    return menu;
}

HMENU AudioTrackPopup(HMENU hVideoPopup)
{
    const int n = GetMenuItemCount(hVideoPopup);
    // The menu built above has 23 entries, separators included, so the submenu is at position 20.
    // The test for 3 also covers the -1 that a failed count returns.
    return n >= 3 ? GetSubMenu(hVideoPopup, n - 3) : nullptr;
}

void FillAudioTrackMenu(HMENU hTracks, int nTracks, const std::function<CString(int)>& description,
                        const std::function<BOOL(int)>& selected)
{
    if (!IsMenu(hTracks)) return;
    // The pattern is read before its entry is removed. The function expects a freshly loaded menu:
    // on a second call the first track's entry would be taken for the pattern.
    const CString templ = GetMenuItemText(hTracks, 0);
    RemoveMenu(hTracks, 0, MF_BYPOSITION);
    for (int i = 0; i < nTracks; ++i) {
        CString text = description ? description(i) : CString();
        // A track without a description is numbered from 1, so index 0 fills the pattern with 1.
        if (text.IsEmpty()) text.Format(templ, i + 1);
        // The id carries the track's index, and UpdateRule gets it back by subtracting
        // ID_AUDIO_TRACK_FIRST.
        const UINT id = ID_AUDIO_TRACK_FIRST + static_cast<UINT>(i);
        AppendMenu(hTracks, MF_STRING | (selected && selected(i) ? MF_CHECKED : 0), id, text);
    }
}

// ---- update rules ----

CommandUI UpdateRule(UINT nID, const CommandState& s)
{
    CommandUI ui;
    ui.bHandled = TRUE;
    // In full screen no window mode can be chosen. Otherwise the current mode is checked and
    // disabled, since choosing it again would change nothing.
    auto mode = [&](int nMode) {
        if (s.bFullScreen) ui.bEnable = FALSE;
        else {
            const BOOL current = s.nDisplayMode == nMode;
            ui.nCheck = current ? 1 : 0;
            ui.bEnable = !current;
        }
    };
    switch (nID) {
    case ID_ALWAYS_ON_TOP:
        // Display mode 6 fixes two commands: always on top is shown checked and can't be changed,
        // and the caption below is shown unchecked and disabled.
        if (s.nDisplayMode == 6) {
            ui.nCheck = 1;
            ui.bEnable = FALSE;
        } else {
            ui.nCheck = s.bTopMost ? 1 : 0;
        }
        break;
    case ID_MODE_MINI: mode(4); break;
    case ID_MODE_SMALL: mode(3); break;
    case ID_MODE_NORMAL: mode(2); break;
    case ID_MODE_LARGE: mode(1); break;
    case ID_MODE_USER: mode(5); break;
    case ID_CAPTION:
        ui.nCheck = s.bCaption && s.nDisplayMode != 6 ? 1 : 0;
        ui.bEnable = s.nDisplayMode != 6;
        break;
    case ID_MUTE: ui.nCheck = s.bMuted ? 1 : 0; break;
    case ID_EPG_SHORT_INFO: ui.bEnable = s.bDisplay && !s.bPopupWindow && s.bEPGWhileMiniTV; break;
    case ID_ZAPTO:
        // Changing the channel needs a display and bEPGWhileMiniTV, and is blocked by an open
        // popup, a busy window or a running recording.
        ui.bEnable = !(s.bPopupWindow || s.bBusy || !s.bDisplay || s.bRecording || !s.bEPGWhileMiniTV);
        break;
    // The empty case keeps the defaults and, unlike an id that reaches the default branch, still
    // counts as handled.
    case ID_VOLUME: break;
    case ID_CLOSE: ui.bEnable = !s.bBusy; break;
    case ID_FULL_SCREEN: ui.nCheck = s.bFullScreen ? 1 : 0; break;
    case ID_SUB_CHANNELS: ui.bEnable = s.bSubChannels; break;
    case ID_CHANNEL_HISTORY: ui.bEnable = s.nHistoryCount > 0; break;
    case ID_SNAPSHOT: ui.bEnable = s.bAutoRGB; break;
    case ID_NOSTALGIA:
        // A depth of 16 bits per pixel is the lowest that passes.
        ui.bEnable = s.bDisplay && s.nBitsPerPixel > 15 && s.bAutoRGB;
        ui.nCheck = s.bNostalgia ? 1 : 0;
        break;
    case ID_SLEEP_TIMER: ui.bEnable = s.bHibernate; break;
    default:
        if (nID >= ID_AUDIO_TRACK_FIRST && nID <= ID_AUDIO_TRACK_LAST) {
            const BOOL current = static_cast<int>(nID - ID_AUDIO_TRACK_FIRST) == s.nSelectedAudioTrack;
            ui.nCheck = current ? 1 : 0;
            ui.bEnable = !current;
        } else {
            // ApplyRule leaves an item with an unknown id untouched, so another handler's state
            // for it stays.
            ui.bHandled = FALSE;
        }
    }
    return ui;
}

void ApplyRule(CCmdUI* pCmdUI, const CommandState& s)
{
    if (!pCmdUI) return;
    const CommandUI ui = UpdateRule(pCmdUI->m_nID, s);
    if (!ui.bHandled) return;
    pCmdUI->Enable(ui.bEnable);
    // A negative nCheck means the rule has nothing to say about the check mark, which then stays
    // as it is.
    if (ui.nCheck >= 0) pCmdUI->SetCheck(ui.nCheck);
}

// ---- history steps ----

BOOL StepHistory(CChannelHistory& history, BOOL bBack, tagCHANNELSWITCH& record)
{
    CChannel* channel = bBack ? history.GetPreviousChannel() : history.GetNextChannel();
    // Without a channel to step to, the caller's record stays as it was.
    if (!channel) return FALSE;
    // Clearing the whole record first makes sure nothing from an earlier switch remains in a field
    // that isn't filled here.
    record = tagCHANNELSWITCH{};
    LivePopup::CopyField(record.szChannelID, channel->GetID());
    LivePopup::CopyField(record.szChannelName, channel->GetName());
    // The entry's own bouquet: the switch keeps the chooser on the bouquet that holds the channel.
    LivePopup::CopyField(record.szBouquetID, channel->GetBouquetID());
    return TRUE;
}

// ---- close and the sleep timer ----

BOOL PostClose(HWND hWnd, int nTries)
{
    // A count of 0 or less still makes one try. With 3 tries there are pauses after the first and
    // second only, so the calling thread is held up for about 200 ms at most.
    for (int i = 0; i < std::max(nTries, 1); ++i) {
        // Tested again on each round, because the window may be destroyed during a pause.
        if (!::IsWindow(hWnd)) return FALSE;
        if (::PostMessage(hWnd, WM_CLOSE, 0, 0)) return TRUE;
        if (i + 1 < nTries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::OnClose: WM_CLOSE could not be posted, giving up ...");
    return FALSE;
}

void SetHibernateCheck(std::function<BOOL()> check) { HibernateCheck() = std::move(check); }

BOOL IsHibernateAvail()
{
    // A check that was set goes before the main frame's answer, and setting an empty function
    // brings the main frame back. Without an application or a frame, hibernation counts as not
    // available.
    if (HibernateCheck()) return HibernateCheck()();
    CQanvisApp* app = QanvisApp();
    IQanvisMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->IsHibernateAvail() : FALSE;
}

BOOL SleepTimeUp(HWND hLiveWnd, HWND hMainWnd, int nAction)
{
    // Action 0 closes the live window. Any other value asks the main window for the shutdown, and
    // only while hibernation is available. TRUE means that the message was posted, not that the
    // action has happened.
    if (nAction == 0) return ::IsWindow(hLiveWnd) && ::PostMessage(hLiveWnd, WM_CLOSE, 0, 0);
    if (!IsHibernateAvail()) return FALSE;
    return ::IsWindow(hMainWnd) && ::PostMessage(hMainWnd, WM_CALLBACK_SHUTDOWN, 1, 0);
}

// ---- the popups ----

void SetPopupPointForTesting(const CPoint* pPoint)
{
    // Null goes back to the real cursor. The point is copied, so the caller's may go afterwards.
    g_bTestPoint = pPoint != nullptr;
    if (pPoint) g_ptTest = *pPoint;
}

BOOL OpenChooseChannel(CWnd* pLive, CNuvVideoDisplay* pDisplay)
{
    // Unlike the other popups, this one also refuses while a popup menu is open. The tests come
    // before the dialog is created, so a refusal leaves nothing to free.
    if (!pDisplay || AnyPopupMenu() || AnyPopupWindow()) return FALSE;
    CQanvisApp* app = QanvisApp();
    auto* dlg = new CDlgChooseChannel(app ? static_cast<LPCTSTR>(app->m_strTVBouquetID) : nullptr,
                                      app ? static_cast<LPCTSTR>(app->m_strTVChannelID) : nullptr, pLive);
    return CBGPopupWindow::Popup(MousePoint(), dlg, CDlgChooseChannel::IDD, pLive, TRUE, PopupAnimation(),
                                 CBGPopupWindow::ANIMATION_SPEED, 0, 1, kPopupAutoClose);
}

BOOL OpenVolume(CWnd* pLive, CNuvVideoDisplay* pDisplay)
{
    // No display is needed here, because CDlgVolume tests its pointer before each use.
    if (AnyPopupWindow()) return FALSE;
    auto* dlg = new CDlgVolume(pDisplay, pLive);
    return CBGPopupWindow::Popup(MousePoint(), dlg, CDlgVolume::IDD, pLive, FALSE, PopupAnimation(),
                                 CBGPopupWindow::ANIMATION_SPEED, 0, 1, kPopupAutoClose);
}

BOOL OpenSleepTimer(CWnd* pLive, CNuvVideoDisplay* pDisplay)
{
    if (!pDisplay) return FALSE;
    // An open menu is closed first instead of being a reason to refuse. Only another popup window
    // stops the sleep timer from opening.
    CBGPopupMenu::CloseActivePopupMenu();
    if (AnyPopupWindow()) return FALSE;
    auto* dlg = new CDlgSleepTimer(pDisplay, pLive);
    return CBGPopupWindow::Popup(MousePoint(), dlg, CDlgSleepTimer::IDD, pLive, TRUE, PopupAnimation(), 0, 0, 1,
                                 kPopupAutoClose);
}

BOOL OpenChannelHistory(CWnd* pLive)
{
    CQanvisApp* app = QanvisApp();
    // An empty history opens nothing, which matches the disabled menu entry in UpdateRule.
    if (!app || app->m_ChannelHistory.m_TVHistory.GetCount() < 1 || AnyPopupWindow()) return FALSE;
    const CPoint pt = MousePoint();
    return CDlgChannelHistory::Popup(pLive, pt.x, pt.y, app->m_strTVBouquetID, app->m_strTVChannelID,
                                     app->m_ChannelHistory.m_TVHistory, app->m_nPopupAnimation);
}

BOOL ShowEpgShortInfo(CWnd* pLive, CNuvVideoDisplay* pDisplay)
{
    // Both wait cursors last until the function returns, whichever way it leaves, so they cover
    // all the receiver requests. The cast gives null when the live window doesn't offer the wait
    // cursor interface.
    CBGWaitCursor displayWait(pDisplay ? pDisplay->GetSafeHwnd() : nullptr, pDisplay);
    CBGWaitCursor liveWait(pLive ? pLive->GetSafeHwnd() : nullptr, dynamic_cast<IBGWaitCursor*>(pLive));
    if (AnyPopupWindow()) return FALSE;
    CQanvisApp* app = QanvisApp();
    if (!app) return FALSE;
    // A local channel is enough: the reader fills its EPG list and CDlgEpgInfo makes its own copy.
    CChannel channel;
    channel.SetName(app->m_strTVChannelName);
    channel.SetBouquetID(app->m_strTVBouquetID);
    channel.SetID(app->m_strTVChannelID);
    if (app->m_strTVChannelID.IsEmpty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::OnDisplayEpgshortinfo: No current channel available, aborting ...");
        return FALSE;
    }
    // Taken before the requests, because afterwards pLive may point to a window that is gone and
    // only the handle can still be tested.
    const HWND hLive = pLive ? pLive->GetSafeHwnd() : nullptr;
    auto reader =
        app->MakeReader(app->GetConnectDefaultTimeout(app->m_nBoxType), app->GetReceiveDefaultTimeout(app->m_nBoxType));
    COleDateTime now;
    // The receiver's clock, not the PC's, decides which event is running. If the list or the time
    // can't be fetched, no popup opens.
    if (!reader->GetEPGList(&channel, app->m_ReceiverSettings.GetEPGRange()) || !reader->GetTime(now)) return FALSE;
    CEPG* epg = channel.GetEPGArray()->GetCurrentEPG(now.m_dt);
    // The second request is made only when there is a running event and the list came without its
    // details.
    if (epg && CString(epg->GetDetails()).IsEmpty()) {
        MSG msg{};
        // Lets the picture and the menu settle before the second request.
        if (!CPoolThread::WaitPumpMessage(&msg, 100)) return FALSE;
        // The result isn't tested, so the popup opens even if the details can't be fetched.
        reader->GetEPGDetail(epg);
    }
    // The requests pumped messages: the window may have gone meanwhile.
    if (pLive && !::IsWindow(hLive)) return FALSE;
    // The same moment goes to the dialog, so that it looks up the event by the time used here and
    // not by a later one.
    auto* dlg = new CDlgEpgInfo(&channel, pLive, now.m_dt);
    return CBGPopupWindow::PopupCenter(dlg, CDlgEpgInfo::IDD, pLive, TRUE, PopupAnimation(),
                                       CBGPopupWindow::ANIMATION_SPEED, 0, 1, kPopupAutoClose);
}

}  // namespace LiveTV
