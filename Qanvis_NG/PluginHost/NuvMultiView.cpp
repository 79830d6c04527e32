/*
 * Keeps a list of plug-in panels, shows one of them and talks to the plug-ins through Execute with
 * a parameter array to which they append their answer. A deferred switch runs from
 * SetPreferredView and, if wanted, SetNotifyCommand through the message posted by
 * SignalPanelSwitch to OnPanelSwitch, which asks about unsaved changes, calls SetActiveView and
 * then sends the stored command. SetActiveView called directly skips that question. The plug-in
 * pointers are held without a reference of their own, so RemoveAll has to run before the plug-ins
 * are released.
 */
#include "NuvMultiView.h"

#include <algorithm>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "NuvPanelExecute.h"
#include "RegisteredMessages.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CNuvMultiView, CView)

const UINT CNuvMultiView::WM_NUV_PANEL_SWITCH = RegisterWindowMessage(u"CNuvMultiView::WM_NUV_PANEL_SWITCH");

BEGIN_MESSAGE_MAP(CNuvMultiView, CView)
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(CNuvMultiView::WM_NUV_PANEL_SWITCH, OnPanelSwitch)
END_MESSAGE_MAP()

CNuvMultiView::CNuvMultiView() = default;

CNuvMultiView::~CNuvMultiView() = default;

// Runs one action and reads its integer answer: element 0 without an input, element 1 behind one.
// FALSE means that there was no answer at all, which callers must keep apart from an answer of 0.
BOOL CNuvMultiView::AskInt(IPluginAPI* plugin, enumPLUGINACTION action, int input, BOOL withInput, int& answer)
{
    if (!plugin) return FALSE;
    SAFEARRAY* params = nullptr;
    if (withInput && !NuvPanel::AppendInt(&params, input)) return FALSE;
    BOOL ok = FALSE;
    const HRESULT hr = plugin->Execute(action, &params, &ok);
    // The answer follows the inputs.
    const BOOL read = SUCCEEDED(hr) && ok && params && NuvPanel::InputInt(&params, withInput ? 1 : 0, answer);
    CCoreTools::DestroySafeArray(&params);
    return read;
}

int CNuvMultiView::AddPanel(IPluginAPI* plugin, const tagPLUGINPANELINFO& info)
{
    if (!plugin || !info.hWndControl) return -1;
    View v;
    v.plugin = plugin;
    v.hWndControl = HandleTable::HandleOf<HWND>(info.hWndControl);
    v.nPanelCmd = static_cast<UINT>(info.nPanelCmd);
    v.bInvisible = info.nInvisiblePanel != 0;
    // A new panel stays hidden until SetActiveView picks it; adding one does not change the active
    // index.
    if (CWnd* control = CWnd::FromHandle(v.hWndControl)) control->ShowWindow(SW_HIDE);
    m_views.push_back(v);
    return static_cast<int>(m_views.size()) - 1;
}

IPluginAPI* CNuvMultiView::GetActivePlugin() const
{
    return m_nActive >= 0 && m_nActive < GetViewCount() ? m_views[static_cast<size_t>(m_nActive)].plugin : nullptr;
}

BOOL CNuvMultiView::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (IPluginAPI* plugin = GetActivePlugin()) {
        BOOL ok = FALSE;
        // Only a successful call that also sets ok ends the routing; otherwise the view's own
        // handlers get their turn.
        if (SUCCEEDED(plugin->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo, &ok)) && ok) return TRUE;
    }
    return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

HWND CNuvMultiView::GetViewControl(int index) const
{
    return index >= 0 && index < GetViewCount() ? m_views[static_cast<size_t>(index)].hWndControl : nullptr;
}

int CNuvMultiView::FindViewByCommand(UINT nCmd) const
{
    for (size_t i = 0; i < m_views.size(); ++i)
        if (m_views[i].nPanelCmd == nCmd && !m_views[i].bInvisible) return static_cast<int>(i);
    return -1;
}

void CNuvMultiView::RemoveAll()
{
    m_views.clear();
    // The indices must fall together with the list, because LayoutActive uses m_nActive without an
    // upper bound check.
    m_nActive = -1;
    m_nPreferred = -1;
}

BOOL CNuvMultiView::SetActiveView(int index)
{
    if (index < 0 || index >= GetViewCount() || m_views[static_cast<size_t>(index)].bInvisible) return FALSE;
    // Choosing the shown view again only fits it to the client area; the plug-in gets no second
    // ActivateView.
    if (index == m_nActive) {
        LayoutActive();
        return TRUE;
    }
    const int old = m_nActive;
    // The active index changes before the panels hear of it, so a panel asking back sees the new one.
    m_nActive = index;
    if (old >= 0) {
        const View& prev = m_views[static_cast<size_t>(old)];
        SAFEARRAY* params = nullptr;
        BOOL ok = FALSE;
        // The old panel hears 0 while its control is still visible and is hidden afterwards.
        if (NuvPanel::AppendInt(&params, 0)) prev.plugin->Execute(ActivateView, &params, &ok);
        CCoreTools::DestroySafeArray(&params);
        if (CWnd* control = CWnd::FromHandle(prev.hWndControl)) control->ShowWindow(SW_HIDE);
    }
    const View& next = m_views[static_cast<size_t>(index)];
    // Sized before it is shown, so the panel does not appear in an outdated size.
    LayoutActive();
    if (CWnd* control = CWnd::FromHandle(next.hWndControl)) control->ShowWindow(SW_SHOW);
    SAFEARRAY* params = nullptr;
    BOOL ok = FALSE;
    if (NuvPanel::AppendInt(&params, 1)) next.plugin->Execute(ActivateView, &params, &ok);
    CCoreTools::DestroySafeArray(&params);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvMultiView::SetActiveView: view %d (command %u) is shown", index,
           next.nPanelCmd);
    return TRUE;
}

BOOL CNuvMultiView::IsBussy()
{
    IPluginAPI* active = GetActivePlugin();
    int busy = 0;
    // The leading :: picks the plug-in action, since the method of the same name hides it here. A
    // panel that gives no answer counts as not busy.
    return active && AskInt(active, ::IsBussy, 0, FALSE, busy) && busy ? TRUE : FALSE;
}

BOOL CNuvMultiView::CanSwitchView()
{
    if (IsBussy()) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvMultiView::CanSwitchView: the panel shown is busy");
        return FALSE;
    }
    return TRUE;
}

// There is one slot: a later call replaces a command that is still waiting.
void CNuvMultiView::SetNotifyCommand(HWND hWnd, UINT nCmd, LPARAM lParam)
{
    m_hNotify = hWnd;
    m_nNotifyCmd = nCmd;
    m_lNotifyParam = lParam;
}

void CNuvMultiView::SignalPanelSwitch()
{
    if (m_hWnd) PostMessage(WM_NUV_PANEL_SWITCH, 0, 0);
}

BOOL CNuvMultiView::MayLeaveActive()
{
    IPluginAPI* active = GetActivePlugin();
    int changed = 0;
    // Without a question to ask, an active plug-in, an answer from it or any changes, the panel
    // may be left at once.
    if (!m_askSave || !active || !AskInt(active, ::IsContentChanged, 0, FALSE, changed) || !changed) return TRUE;
    const int answer = m_askSave();
    if (answer == IDYES) {
        int saved = 0;
        // Both are needed: that the plug-in answered and that the answer is not 0.
        if (AskInt(active, ::SaveContent, SaveContentAnswered, TRUE, saved) && saved) return TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMultiView::OnPanelSwitch: the changes were not saved, the view stays");
        return FALSE;
    }
    // Anything other than Yes or No keeps the panel.
    if (answer != IDNO) return FALSE;
    SAFEARRAY* params = nullptr;
    BOOL ok = FALSE;
    active->Execute(::ResetContentChanged, &params, &ok);
    CCoreTools::DestroySafeArray(&params);
    return TRUE;
}

// Uses up the preferred view and the stored command, so if the switch was posted twice, the second
// message finds -1 and 0 and does nothing.
LRESULT CNuvMultiView::OnPanelSwitch(WPARAM, LPARAM)
{
    const bool leaving = m_nPreferred >= 0 && m_nPreferred != m_nActive;
    if (leaving && !MayLeaveActive()) {
        // The user stays: the switch and the command that was to follow it are dropped.
        m_nPreferred = -1;
        m_hNotify = nullptr;
        m_nNotifyCmd = 0;
        m_lNotifyParam = 0;
        return 0;
    }
    // Without a preferred view nothing is switched, but a stored command is still sent below.
    if (m_nPreferred >= 0) SetActiveView(m_nPreferred);
    m_nPreferred = -1;
    // Copied and cleared before the send, so that a handler which prepares the next switch does
    // not have its new values wiped on return.
    const HWND hNotify = m_hNotify;
    const UINT nCmd = m_nNotifyCmd;
    const LPARAM lParam = m_lNotifyParam;
    m_hNotify = nullptr;
    m_nNotifyCmd = 0;
    m_lNotifyParam = 0;
    if (nCmd)
        if (CWnd* target = CWnd::FromHandle(hNotify)) target->SendMessage(WM_COMMAND, nCmd, lParam);
    return 0;
}

// Asks the views in turn, not just the shown one, and stops at the first that reports changes.
BOOL CNuvMultiView::IsContentChanged()
{
    int changed = 0;
    for (const View& v : m_views)
        if (AskInt(v.plugin, ::IsContentChanged, 0, FALSE, changed) && changed) return TRUE;
    return FALSE;
}

void CNuvMultiView::ResetContentChanged()
{
    for (const View& v : m_views) {
        SAFEARRAY* params = nullptr;
        BOOL ok = FALSE;
        v.plugin->Execute(::ResetContentChanged, &params, &ok);
        CCoreTools::DestroySafeArray(&params);
    }
}

// A failed save does not stop the loop; the other changed panels are still saved and the result
// becomes FALSE. Panels without changes, or without an answer, are passed over, so an empty list
// gives TRUE.
BOOL CNuvMultiView::SaveContent(int nFlag)
{
    BOOL all = TRUE;
    for (const View& v : m_views) {
        int changed = 0;
        if (!AskInt(v.plugin, ::IsContentChanged, 0, FALSE, changed) || !changed) continue;
        int saved = 0;
        if (!AskInt(v.plugin, ::SaveContent, nFlag, TRUE, saved) || !saved) all = FALSE;
    }
    return all;
}

void CNuvMultiView::EnableWaitCursor(BOOL bEnable)
{
    // The panels count too: each raise is handed on as one raise and each lowering as one
    // lowering, so nested guards leave them where they were. A lowering below 0 goes nowhere.
    if (!bEnable && m_nWaitCursor == 0) return;
    m_nWaitCursor += bEnable ? 1 : -1;
    std::vector<IPluginAPI*> told;
    for (const View& v : m_views) {
        // A plug-in with several panels is told once per call; otherwise its own count would rise
        // by more than one.
        if (!v.plugin || std::find(told.begin(), told.end(), v.plugin) != told.end()) continue;
        told.push_back(v.plugin);
        SAFEARRAY* params = nullptr;
        BOOL ok = FALSE;
        if (NuvPanel::AppendInt(&params, bEnable ? 1 : 0)) v.plugin->Execute(SetWaitCursor, &params, &ok);
        CCoreTools::DestroySafeArray(&params);
    }
}

void CNuvMultiView::OnSize(UINT, int, int) { LayoutActive(); }

// Fits the shown control to the whole client area; without an active view or a window there is
// nothing to do.
void CNuvMultiView::LayoutActive()
{
    if (m_nActive < 0 || !m_hWnd) return;
    CWnd* control = CWnd::FromHandle(m_views[static_cast<size_t>(m_nActive)].hWndControl);
    if (!control) return;
    CRect rc;
    GetClientRect(&rc);
    control->MoveWindow(0, 0, rc.Width(), rc.Height());
}
