// CNuvMiniTV: its commands with their update rules, the key handling, the context menu with the
// audio tracks, and the EPG short information.
#include "NuvMiniTVCommands.h"

#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include "AVPlayer.h"
#include "CBGCoreTools.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "CBGWaitCursor.h"
#include "KitRibbon.h"
#include "LocalAutoMutex.h"
#include "NuvVideoDisplay.h"
#include "Qanvis.h"
#include "QanvisMessages.h"

using namespace LiveTV;

#ifndef VK_F10
#define VK_F10 0x79
#endif

// Static because OnKeyDown posts its address with WM_CHANNEL_CHANGED: the message is handled after
// the key handler has returned, when a local record would be gone.
tagCHANNELSWITCH CNuvMiniTV::m_KeyChannelSwitch = {};

// All update entries lead to OnUpdateRule. Snapshot, always on top, the modes, caption and mute
// have an update entry but no command entry, so their state is answered here while OnCmdMsg passes
// the command itself on to the display.
BEGIN_MESSAGE_MAP(CNuvMiniTVCommands, CCmdTarget)
ON_COMMAND(ID_ZAPTO, OnZapto)
ON_COMMAND(ID_VOLUME, OnVolume)
ON_COMMAND(ID_EPG_SHORT_INFO, OnEpgShortInfo)
ON_COMMAND(ID_CLOSE, OnClose)
ON_COMMAND(ID_FULL_SCREEN, OnFullScreen)
ON_COMMAND(ID_FULL_SCREEN_TOGGLE, OnFullScreen)
ON_COMMAND(ID_SUB_CHANNELS, OnSubChannels)
ON_COMMAND(ID_CHANNEL_HISTORY, OnChannelHistory)
ON_COMMAND(ID_NOSTALGIA, OnNostalgia)
ON_COMMAND(ID_SLEEP_TIMER, OnSleepTimer)
ON_COMMAND_RANGE(ID_AUDIO_TRACK_FIRST, ID_AUDIO_TRACK_LAST, OnAudioTrack)
ON_UPDATE_COMMAND_UI(ID_ZAPTO, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_VOLUME, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_EPG_SHORT_INFO, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_CLOSE, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_FULL_SCREEN, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_SUB_CHANNELS, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_CHANNEL_HISTORY, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_NOSTALGIA, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_SLEEP_TIMER, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_SNAPSHOT, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_ALWAYS_ON_TOP, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MODE_MINI, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MODE_SMALL, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MODE_NORMAL, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MODE_LARGE, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MODE_USER, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_CAPTION, OnUpdateRule)
ON_UPDATE_COMMAND_UI(ID_MUTE, OnUpdateRule)
ON_UPDATE_COMMAND_UI_RANGE(ID_AUDIO_TRACK_FIRST, ID_AUDIO_TRACK_LAST, OnUpdateRule)
END_MESSAGE_MAP()

namespace {
// The mouse position on the screen; it stays at 0, 0 when the system gives none.
CPoint CursorPoint()
{
    POINT pt{0, 0};
    GetCursorPos(&pt);
    return CPoint(pt.x, pt.y);
}

BOOL IsAutoRGB(CQanvisApp* app) { return app && CNuvPipconf::IsRGB_AUTO(app->m_LiveWindowSettings.GetColorFormat()); }

// A menu item's state set by the update handlers.
class CMenuItemCmdUI : public CCmdUI {
public:
    // The handlers' calls change the menu handle itself, addressed by command id, so this must
    // happen before the popup is opened from that handle.
    explicit CMenuItemCmdUI(HMENU hMenu) : m_hMenu(hMenu) {}
    void Enable(BOOL bOn) override
    {
        ::EnableMenuItem(m_hMenu, m_nID, MF_BYCOMMAND | (bOn ? MF_ENABLED : MF_GRAYED));
        // Tells DoUpdate that a handler has decided the item's state; as in MFC, an item left
        // undecided may be greyed for want of a command handler.
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck) override { ::CheckMenuItem(m_hMenu, m_nID, MF_BYCOMMAND | (nCheck ? MF_CHECKED : 0)); }
    // Ignored on purpose: the items keep the text they were loaded or filled with.
    void SetText(LPCTSTR) override {}

private:
    HMENU m_hMenu;
};

// Updates every item of the menu and of its sub-menus in turn through the window's handlers.
void UpdateMenuItems(HMENU hMenu, CCmdTarget* pTarget)
{
    // A bad menu handle gives -1, so the loop does not run.
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        // An entry that opens a sub-menu has no command id of its own; its items are updated
        // instead.
        if (HMENU sub = GetSubMenu(hMenu, i)) {
            UpdateMenuItems(sub, pTarget);
            continue;
        }
        const UINT id = GetMenuItemID(hMenu, i);
        // Separators have the id 0, and -1 means that there is no usable id.
        if (id == 0 || id == static_cast<UINT>(-1)) continue;
        CMenuItemCmdUI ui(hMenu);
        ui.m_nID = id;
        ui.m_nIndex = static_cast<UINT>(i);
        // The second argument lets DoUpdate grey an item that nobody handles; it is off for ids
        // from 0xF000 up.
        ui.DoUpdate(pTarget, id < 0xF000);
    }
}
}  // namespace

// ---- command routing ----

BOOL CNuvMiniTV::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // The target holds nothing but the window pointer, so a new one on the stack for each message
    // costs little and has no state to keep in step.
    CNuvMiniTVCommands commands(this);
    // Asked first, and also for update requests. The display below is asked for CN_COMMAND only,
    // so its own update handlers are not reached by this route.
    if (commands.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // Always on top, the display modes, caption, mute and snapshot: the display's own handlers.
    if (nCode == CN_COMMAND && m_pVideoDisplay && m_pVideoDisplay->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return CBGClassicMiniFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Collects the state afresh from window, display, player and application. Without a display the
// mode counts as large; without an application the fields read from it keep the defaults of
// CommandState.
CommandState CNuvMiniTVCommands::StateOf(CNuvMiniTV* pWnd)
{
    CommandState s;
    CQanvisApp* app = QanvisApp();
    CNuvVideoDisplay* display = pWnd->GetVideoDisplay();
    s.bDisplay = display != nullptr;
    s.bFullScreen = pWnd->IsFullScreen();
    s.nDisplayMode = display ? display->m_nDisplayMode : DISPLAY_MODE_LARGE;
    s.bTopMost = pWnd->GetWidget() && (pWnd->GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
    // WS_CAPTION consists of two style bits, so both are compared: a window with a mere border has
    // one of them and must not count as having a title bar.
    s.bCaption = (pWnd->GetStyle() & WS_CAPTION) == WS_CAPTION;
    s.bMuted = display && display->m_bMuted;
    s.bPopupWindow = CBGPopupWindow::GetActivePopupWindow() != nullptr;
    s.bBusy = pWnd->IsBusy();
    s.bSubChannels = pWnd->GetSubChannelsFlag() != 0;
    if (app) {
        // A recording that is still pending counts as a running one.
        s.bRecording = app->m_bRecording || app->m_bRecordingPending;
        s.bEPGWhileMiniTV = app->m_ReceiverSettings.IsEPGWhileMiniTV();
        s.nHistoryCount = app->m_ChannelHistory.m_TVHistory.GetCount();
        s.bAutoRGB = IsAutoRGB(app);
    }
    s.nBitsPerPixel = CBGCoreTools::GetBitsPerPixel();
    s.bNostalgia = display && display->m_player.IsNostalgyMode();
    s.bHibernate = IsHibernateAvail();
    s.nSelectedAudioTrack = pWnd->m_nSelectedAudioTrack;
    return s;
}

// The state is taken again for each item, so an item never sees a value left over from an earlier
// one.
void CNuvMiniTVCommands::OnUpdateRule(CCmdUI* pCmdUI) { ApplyRule(pCmdUI, StateOf(m_pWnd)); }

// ---- commands ----

void CNuvMiniTVCommands::OnZapto() { OpenChooseChannel(m_pWnd, m_pWnd->GetVideoDisplay()); }

void CNuvMiniTVCommands::OnVolume() { OpenVolume(m_pWnd, m_pWnd->GetVideoDisplay()); }

void CNuvMiniTVCommands::OnEpgShortInfo() { m_pWnd->OnDisplayEpgshortinfo(); }

// Closing has two stages: in full screen the command only goes back to the window, and a second
// one closes it. While a busy marker lives it does nothing.
void CNuvMiniTVCommands::OnClose()
{
    if (m_pWnd->IsBusy()) return;
    if (m_pWnd->IsFullScreen()) {
        m_pWnd->ToggleFullScreen();
        return;
    }
    PostClose(m_pWnd->GetSafeHwnd());
}

void CNuvMiniTVCommands::OnFullScreen() { m_pWnd->ToggleFullScreen(); }

// A command carries no position, so the popup opens at the mouse.
void CNuvMiniTVCommands::OnSubChannels() { m_pWnd->ShowSubChannelPopup(CursorPoint()); }

void CNuvMiniTVCommands::OnChannelHistory() { OpenChannelHistory(m_pWnd); }

void CNuvMiniTVCommands::OnNostalgia()
{
    CNuvVideoDisplay* display = m_pWnd->GetVideoDisplay();
    // The colour format is checked here as well as in the update state, because OnKeyDown sends
    // this command directly, without an update rule being asked first.
    if (display && IsAutoRGB(QanvisApp())) display->m_player.SetNostalgyMode(!display->m_player.IsNostalgyMode());
}

void CNuvMiniTVCommands::OnSleepTimer() { OpenSleepTimer(m_pWnd, m_pWnd->GetVideoDisplay()); }

// The id's distance from the first one is the track index, counted from 0: ID_AUDIO_TRACK_FIRST +
// 2 selects track 2. The window keeps the index too, as StateOf reads it from there.
void CNuvMiniTVCommands::OnAudioTrack(UINT nID)
{
    CNuvVideoDisplay* display = m_pWnd->GetVideoDisplay();
    if (!display) return;
    m_pWnd->m_nSelectedAudioTrack = static_cast<int>(nID - ID_AUDIO_TRACK_FIRST);
    display->m_player.SelectAudioTrack(m_pWnd->m_nSelectedAudioTrack);
}

void CNuvMiniTV::OnDisplayEpgshortinfo() { ShowEpgShortInfo(this, m_pVideoDisplay); }

// ---- keys ----

BOOL CNuvMiniTV::PreTranslateMessage(MSG* pMsg)
{
    if (CBGClassicMiniFrameWnd::PreTranslateMessage(pMsg)) return TRUE;
    // Held until the function returns, so OnKeyDown runs under it as well.
    CLocalAutoMutex lock(&m_MessageLock);
    // The application offers every message of the program; the keys are the window's only while
    // it is the active one.
    if (!m_bActive || !m_hWnd) return FALSE;
    // Lets through the range of Windows keyboard messages, 0x100 to 0x109. A busy window takes no
    // keys, so none can start a command in the middle of a start or switch.
    if (pMsg->message < WM_KEYDOWN || pMsg->message > 0x109 || IsBusy()) return FALSE;
    // Keys typed into another window (the open context menu takes them without taking the
    // window's focus) are that window's.
    CWnd* target = CWnd::FromHandle(pMsg->hwnd);
    QWidget* to = target ? target->GetWidget() : nullptr;
    QWidget* own = GetWidget();
    if (!to || !own || (to != own && !own->isAncestorOf(to))) return FALSE;
    // Key presses are judged by the key rules alone; the accelerator table sees just the remaining
    // keyboard messages.
    if (pMsg->message == WM_KEYDOWN) return OnKeyDown(static_cast<UINT>(pMsg->wParam));
    return TranslateVideoAccelerator(m_hWnd, pMsg);
}

// TRUE means that the key is used up, FALSE that it goes on to its normal handling. Called from
// PreTranslateMessage, which has already checked that the window is active, not busy and the key's
// target.
BOOL CNuvMiniTV::OnKeyDown(UINT nVirtKey)
{
    // Shift+F10 is the menu key's twin: the context menu, as P opens it.
    const bool shiftF10 = nVirtKey == VK_F10 && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    const KeyRule rule = shiftF10 ? KeyRule{KeyAction::ContextMenu, 0} : KeyRuleOf(nVirtKey);
    // Refreshes the cursor, then posts the command instead of sending it, so that it runs from the
    // queue after the key message is done and m_MessageLock is released.
    auto post = [this](UINT nCmd) {
        SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
        PostMessage(WM_COMMAND, nCmd, 0);
        return TRUE;
    };
    const BOOL menuOpen = CBGPopupMenu::GetActivePopupMenu() != nullptr;
    switch (rule.action) {
    case KeyAction::None: return FALSE;
    // With a menu open the key is not taken here, so the window does not close behind the menu.
    case KeyAction::Close: return menuOpen ? FALSE : post(rule.nCmd);
    case KeyAction::ContextMenu:
        if (menuOpen) return FALSE;
        OnContextMenu(this, CursorPoint());
        return TRUE;
    case KeyAction::HistoryBack:
    case KeyAction::HistoryForward: {
        // When there is no step to make in the history, nothing is posted and the key passes on.
        CQanvisApp* app = QanvisApp();
        if (!app ||
            !StepHistory(app->m_ChannelHistory.m_TVHistory, rule.action == KeyAction::HistoryBack, m_KeyChannelSwitch))
            return FALSE;
        PostMessage(WM_CHANNEL_CHANGED, 1, reinterpret_cast<LPARAM>(&m_KeyChannelSwitch));
        return TRUE;
    }
    case KeyAction::VolumeUp:
    case KeyAction::VolumeDown:
        // Down is the same step with a negative sign; what StepVolume returns decides whether the
        // key is used up.
        return m_pVideoDisplay && StepVolume(m_pVideoDisplay->m_player,
                                             rule.action == KeyAction::VolumeUp ? VOLUME_KEY_STEP : -VOLUME_KEY_STEP);
    case KeyAction::Mute:
        // The key is used up even when there is no display to mute.
        if (m_pVideoDisplay) m_pVideoDisplay->OnMute();
        return TRUE;
    // Runs at once through the command target, unlike the posted commands; OnNostalgia makes its
    // own checks.
    case KeyAction::Nostalgia: {
        CNuvMiniTVCommands commands(this);
        commands.OnCmdMsg(ID_NOSTALGIA, CN_COMMAND, nullptr, nullptr);
        return TRUE;
    }
    case KeyAction::Swallow: return TRUE;
    case KeyAction::Post: return post(rule.nCmd);
    case KeyAction::PostUnlessPopup:
        // Here an open menu or popup window swallows the key, whereas Close and ContextMenu leave
        // it to others.
        if (menuOpen || CBGPopupWindow::GetActivePopupWindow()) return TRUE;
        return post(rule.nCmd);
    }
    return FALSE;
}

// ---- context menu ----

void CNuvMiniTV::OnContextMenu(CWnd*, CPoint point)
{
    CQanvisApp* app = QanvisApp();
    IQanvisMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    // No menu opens while some other window stands as the program's main window.
    if (!frame || AfxGetMainWnd() != frame->GetFrameWnd()) return;
    if (frame->GetBusyCounter().GetCount() > 0 || IsBusy()) return;

    // An open popup window is closed first and the request posted again, so the menu opens in a
    // second pass through this function, after the wait cursors of this pass are gone.
    if (CBGPopupWindow::GetActivePopupWindow()) {
        CBGWaitCursor displayWait(m_pVideoDisplay ? m_pVideoDisplay->GetSafeHwnd() : nullptr, m_pVideoDisplay);
        CBGWaitCursor wait(m_hWnd, this);
        CBGPopupWindow::DestroyActivePopupWindow(0);
        SetFocus();
        // The position travels as two 16-bit halves: x = -10, on a monitor left of the main one,
        // becomes 0xFFF6 and must be read back as a signed value.
        PostMessage(WM_CONTEXTMENU, 0, MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        return;
    }

    CBGPopupMenu::CloseActivePopupMenu();
    // Asked again, since the first answer was taken before the open menu was closed.
    if (IsBusy()) return;
    HMENU menu = LoadVideoMenu();
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    // The tracks must be filled in and the selected one noted before UpdateMenuItems, which gives
    // the track items their state from m_nSelectedAudioTrack.
    if (m_pVideoDisplay) {
        CAVPlayer& player = m_pVideoDisplay->m_player;
        FillAudioTrackMenu(
            AudioTrackPopup(popup), player.GetNumberOfAudioTracks(), [&](int i) { return player.GetAudioTrackDesc(i); },
            [&](int i) { return player.IsSelectedAudioTrack(i); });
        m_nSelectedAudioTrack = player.GetSelectedAudioTrack();
    }
    UpdateMenuItems(popup, this);
    // The menu takes the items over when it opens; the window is its owner, so the choice comes
    // back to the window's handlers.
    RemoveMenu(menu, 0, MF_BYPOSITION);
    // The menu takes the keyboard: its first item is highlighted, the arrows and Return work.
    const BOOL forceFocus = CBCGPPopupMenu::m_bForceMenuFocus;
    CBCGPPopupMenu::m_bForceMenuFocus = TRUE;
    CBCGPPopupMenu* shown = CBGPopupMenu::ShowPopupMenu(popup, point.x, point.y, this, TRUE, TRUE, FALSE);
    // The flag is shared by all popup menus of the program, so its former value is put back at
    // once.
    CBCGPPopupMenu::m_bForceMenuFocus = forceFocus;
    // What the toolkit held back about the window's keyboard while the menu was open is asked
    // again once it is closed.
    if (auto* shownMenu = qobject_cast<QMenu*>(shown ? shown->GetWidget() : nullptr)) {
        // The handle is captured instead of the window pointer: the queued call may run after the
        // window is gone, and the lookup then finds no live window and does nothing.
        const HWND self = m_hWnd;
        QObject::connect(
            shownMenu, &QMenu::aboutToHide, GetWidget(),
            [self] {
                if (auto* live = dynamic_cast<CNuvMiniTV*>(CWnd::FromHandle(self))) live->FollowDisplayKeyboard();
            },
            Qt::QueuedConnection);
    }
    // The popup was taken out of its menu above, so destroying the menu no longer destroys it;
    // each needs its own call.
    DestroyMenu(popup);
    DestroyMenu(menu);
}
