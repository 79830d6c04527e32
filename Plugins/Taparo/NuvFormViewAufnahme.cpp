/*
 * Drives a panel where choosing a bouquet loads its channels, choosing a channel loads its EPG and
 * choosing an event shows its detail text. The channel and EPG lists hold pointers into
 * m_Bouquets, so they are emptied before the objects under them are replaced. Receiver reads pump
 * messages, so the handlers read into copies and then look up the target again by ID. Bouquets are
 * cached per display mode, one store for TV and one for radio. Scoped lockers count the users that
 * hold back EPG reads or the mode combo, and other threads reach the controls through posted
 * messages.
 */
#include "NuvFormViewAufnahme.h"

#include <QPlainTextEdit>
#include <QWidget>

#include "CBGLocalResource.h"
#include "CBGWaitCursor.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "FenestroModule.h"
#include "InfoTooltipCtrl.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "OleDateTime.h"
#include "PIDArray.h"
#include "PluginShell.h"
#include "SysColor.h"
#include "ThreadedTimer.h"
#include "Trace.h"
#include "UiThread.h"
#include "WaitableTimer.h"

// The text is the identity of a registered message: equal strings give equal numbers. The
// spelling, odd as it is in places, must therefore stay the same wherever a message is registered.
// The numbers exist only at run time, so they cannot be case labels.
const UINT WM_AUFNAHME_SAVE_AND_RESET_CONTENT = RegisterWindowMessage(u"CNuvFormViewAufnahme::SaveAndResetContent");
const UINT WM_AUFNAHME_CHANGE_DISPLAY_MODE = RegisterWindowMessage(u"CNuvFormViewAufnahme::ChangeDiaplayMode");
const UINT WM_AUFNAHME_REFRESH_ACTUAL_TIME = RegisterWindowMessage(u"CNuvFormViewAufnahme::RefeshActualTime");
const UINT WM_AUFNAHME_UPDATE_RECORDLIST = RegisterWindowMessage(u"CNuvFormViewAufnahme::UpdateRecordList");
const UINT WM_AUFNAHME_SHUT_DOWN = RegisterWindowMessage(u"CNuvFormViewAufnahme::SHUT_DOWN");
const UINT WM_AUFNAHME_SHUT_DOWN_RECEIVER = RegisterWindowMessage(u"CNuvFormViewAufnahme::SHUT_DOWN_RECEIVER");
const UINT WM_AUFNAHME_DO_CHANGE_DISPLAY_MODE = RegisterWindowMessage(u"CNuvFormViewAufnahme::DoChangeDiplayMode");
const UINT WM_AUFNAHME_DO_STOP_RECORD = RegisterWindowMessage(u"CNuvFormViewAufnahme::DoStopRecord");
// Serves as a timer ID as well: BeforePanelDestroy kills the threaded timer under this number and
// OnTimer compares nIDEvent with it.
const UINT WM_AUFNAHME_UPDATE_EPGLIST = RegisterWindowMessage(u"CNuvFormViewAufnahme::UPDATE_EPGLIST");
// wParam names the job (a THREAD_UI_ value) and lParam carries its on/off flag where it has one;
// OnThreadUI carries the job out.
const UINT WM_AUFNAHME_THREAD_UI = RegisterWindowMessage(u"CNuvFormViewAufnahme::ThreadUI");

IMPLEMENT_DYNAMIC(CNuvFormViewAufnahme, CNuvFormViewPanel)

// The entries of the lists, the EPG and the detail; the commands of the plan, the channel
// switching and the context menus join them where they are built.
BEGIN_MESSAGE_MAP(CNuvFormViewAufnahme, CNuvFormViewPanel)
ON_WM_CREATE()
ON_WM_SIZE()
ON_CBN_SELCHANGE(IDC_COMBO_BOUQUETS, OnCbnSelchangeComboBouquets)
ON_NOTIFY(LB_ITEMSELECTED, IDC_LIST_CHANNELS, OnLbItemSelectedListbouquestschannels)
ON_NOTIFY(LB_ITEMSELECTED, IDC_LIST_EPG, OnLbItemSelectedListboxepg)
ON_UPDATE_COMMAND_UI(ID_TAPARO_EPG_REFRESH, OnUpdateEPGRefresh)
ON_COMMAND(ID_TAPARO_EPG_REFRESH, OnEPGRefresh)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_CONTENT_CHANGED, OnContentChanged)
ON_REGISTERED_MESSAGE(WM_DRAGING, OnDraging)
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(WM_GRADIENTSTATIC_NOTIFY, OnGradientStaticNotify)
// the record plan
ON_COMMAND(ID_TAPARO_ADD_EPG, OnAddEPGToRecordList)
ON_COMMAND(ID_TAPARO_MINITV, OnRememberEPGForMiniTV)
ON_COMMAND(ID_TAPARO_REMOVE, OnRemoveRecord)
ON_COMMAND(ID_TAPARO_ADD_MANUAL, OnAddUserRecord)
ON_COMMAND(ID_TAPARO_PROPERTIES, OnRecordProperties)
ON_REGISTERED_MESSAGE(WM_RECORDPROPERTIES_CHANGED, OnRecordPropertiesChanged)
ON_REGISTERED_MESSAGE(WM_LISTBOXRECINFO_ONDROP, OnDropEPG)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_SAVE_AND_RESET_CONTENT, OnSaveAndResetContent)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_UPDATE_RECORDLIST, OnUpdateRecordList)
ON_REGISTERED_MESSAGE(WM_APPLY_RECORDINFO_INTERSECT, OnApplyRecordInfoIntersect)
ON_REGISTERED_MESSAGE(WM_RECORD_INFO_MANUAL_APPLY, OnRecordInfoManualApply)
// Channel switching, display mode, record selection, context menus and command states.
ON_COMMAND(ID_TAPARO_ZAP, OnSwitchChannel)
ON_UPDATE_COMMAND_UI(ID_TAPARO_ZAP, OnUpdateSwitchChannel)
ON_COMMAND(ID_TAPARO_SUBCHANNELS, OnSubChannels)
ON_UPDATE_COMMAND_UI(ID_TAPARO_SUBCHANNELS, OnUpdateSubChannels)
ON_REGISTERED_MESSAGE(WM_CHOOSE_SUBCHANNEL, OnChooseSubChannel)
ON_CBN_SELCHANGE(IDC_COMBO_BOXMODE, OnCbnSelchangeComboDboxmode)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_DO_CHANGE_DISPLAY_MODE, OnDoChangeDisplayMode)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_CHANGE_DISPLAY_MODE, OnChangeDisplayMode)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_REFRESH_ACTUAL_TIME, OnRefreshActualTime)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_THREAD_UI, OnThreadUI)
ON_NOTIFY(LB_ITEMSELECTED, IDC_LIST_RECORDLIST, OnLbItemSelectedListRecinfo)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_NOTIFY(WM_CONTEXTMENU, IDC_LIST_CHANNELS, OnListContextMenu)
ON_NOTIFY(WM_CONTEXTMENU, IDC_LIST_EPG, OnListContextMenu)
ON_NOTIFY(WM_CONTEXTMENU, IDC_LIST_RECORDLIST, OnListContextMenu)
ON_UPDATE_COMMAND_UI(ID_TAPARO_OPEN_PANEL, OnUpdateOpenPanel)
ON_UPDATE_COMMAND_UI(ID_TAPARO_ADD_EPG, OnUpdateAddEPG)
ON_UPDATE_COMMAND_UI(ID_TAPARO_MINITV, OnUpdateMiniTV)
ON_UPDATE_COMMAND_UI(ID_TAPARO_ADD_MANUAL, OnUpdateAddManual)
ON_UPDATE_COMMAND_UI(ID_TAPARO_REMOVE, OnUpdateRemove)
ON_UPDATE_COMMAND_UI(ID_TAPARO_PROPERTIES, OnUpdateProperties)
ON_UPDATE_COMMAND_UI(ID_TAPARO_HIBERNATE, OnUpdateHibernate)
// Suspend, wake-up and the after-recording shut-down.
ON_COMMAND(ID_TAPARO_HIBERNATE, OnHibernateNow)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_SHUT_DOWN, OnShutDownRecording)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_SHUT_DOWN_RECEIVER, OnShutDownReceiver)
ON_REGISTERED_MESSAGE(WM_AUFNAHME_DO_STOP_RECORD, OnDoStopRecord)
ON_REGISTERED_MESSAGE(WM_DLGSHUTDOWN_CANCELED, OnDlgShutDownCanceled)
END_MESSAGE_MAP()

namespace {
// Form 4014 as it stands before the resizer takes over (pixels).
struct FormControl {
    UINT id;
    CRect rect;
};
// Each pair of panes leaves a gap of 4 pixels between its halves: 230 to 234 for the main pair,
// 540 to 544 for the inner one and 360 to 364 down for the outer one. The inner pair together
// covers exactly the first outer pane.
const CRect kMainLeft(0, 0, 230, 520);
const CRect kMainRight(234, 0, 860, 520);
const CRect kInner1(234, 0, 540, 360), kInner2(544, 0, 860, 360);
const CRect kOuter1(234, 0, 860, 360), kOuter2(234, 364, 860, 520);

// The result of LoadString is not looked at: a string that cannot be loaded comes back empty,
// which is the sign LoadOr uses to take its fallback.
CString LoadOrEmpty(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}
// A string that exists but is empty counts as absent too, so the fallback wins over it.
CString LoadOr(UINT id, const char16_t* fallback)
{
    CString s = LoadOrEmpty(id);
    return s.IsEmpty() ? CString(fallback) : s;
}
}  // namespace

// ---- guards ----

CEPGUpdateLocker::CEPGUpdateLocker(CNuvFormViewAufnahme* pPanel) : m_pPanel(pPanel)
{
    // While this count is above 0, OnUpdateEPGList does not read the guide, the channel handler
    // skips its EPG read and the refresh command is disabled. A null panel makes both ends of the
    // guard do nothing.
    if (m_pPanel) m_pPanel->m_EPGUpdateLock.AddRef();
}
CEPGUpdateLocker::~CEPGUpdateLocker()
{
    if (m_pPanel) m_pPanel->m_EPGUpdateLock.Release();
}

RecordListCleaner::RecordListCleaner(CNuvFormViewAufnahme* pPanel) : m_pPanel(pPanel)
{
    // Only counts a user of the record list for the lifetime of the guard; nothing is emptied
    // here.
    if (m_pPanel) m_pPanel->m_RecordListUseCount.AddRef();
}
RecordListCleaner::~RecordListCleaner()
{
    if (m_pPanel) m_pPanel->m_RecordListUseCount.Release();
}

CFormViewAufnahmeUILocker::CFormViewAufnahmeUILocker(CNuvFormViewAufnahme* pPanel) : m_pPanel(pPanel)
{
    if (!m_pPanel) return;
    m_pPanel->m_UILock.AddRef();
    // The combo's lock is a count of its own, so nested guards keep the combo disabled until the
    // outermost one ends.
    m_pPanel->LockModeCombo(TRUE);
}
CFormViewAufnahmeUILocker::~CFormViewAufnahmeUILocker()
{
    if (!m_pPanel) return;
    m_pPanel->m_UILock.Release();
    m_pPanel->LockModeCombo(FALSE);
}

// ---- detail text ----

QWidget* CEPGDetailEdit::CreateControl(QWidget* parent)
{
    // The Qt parent owns the edit and deletes it. Read-only still lets the user select and copy
    // the text.
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

void CEPGDetailEdit::SetText(const CString& text)
{
    // The text goes to the window as well as to the Qt edit. The cast gives null while there is no
    // edit widget, and then only the window text is set.
    SetWindowText(text);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetWidget()))
        edit->setPlainText(QString::fromUtf16(text.GetString()));
}

// ---- the panel ----

CNuvFormViewAufnahme::CNuvFormViewAufnahme(CPluginCtrl* pControl)
    : CNuvFormViewPanel(4014u),
      m_nDisplayMode(2),
      m_nReceiverType(0),
      m_bEPGPopulating(FALSE),
      m_bEPGDragging(FALSE),
      m_bModeSwitching(FALSE),
      m_bRecordSelecting(FALSE),
      m_nModeComboLock(0),
      m_MutexLockInProc(FALSE),
      m_MutexRecordingInfo(m_RecordingInfo.GetSyncObject()),
      m_MutexRecordingInfoPeriodicals(m_RecordingInfoPeriodicals.GetSyncObject()),
      m_pControl(pControl)
{
    // This string has no fallback: without it BuildEPGDetailText writes an empty line where the
    // heading of the further dates would stand.
    m_strFurtherAiringDates = LoadOrEmpty(4155);
    m_strMsgRecordingPending = LoadOr(4011, u"recording starts approximately in 1 minute!");
    m_strMsgRecordingStarted = LoadOr(4012, u"recording successfull started!");
    m_strMsgRecordingFinished = LoadOr(4013, u"recording successfull finished!");
    m_strMsgRecordingFailed = LoadOr(4039, u"Recording failed ...");
    // The format takes two integers, the second padded to two digits: 3 and 5 give "3:05". A
    // translated string has to take the same two in the same order.
    m_strMsgRecordingLate = LoadOr(4016, u"recording started %d:%02d min. late, its beginning is missing!");
    // Marked invalid so that "nothing chosen yet" can be told from a real channel or recording.
    m_CurrentChannel.SetInvalid();
    m_CurrentRecordInfo.SetInvalid();
    m_ListEPG.SetCheckDragAllowed(this);
}

CNuvFormViewAufnahme::~CNuvFormViewAufnahme()
{
    // The thread uses the panel: it ends before anything of the panel goes.
    DoStopRecordManager();
    if (m_hWakeupTimer) CloseHandle(m_hWakeupTimer);
    // The lists point into the bouquets: they go first.
    if (m_hWnd) DestroyWindow();
}

// Creates the controls at the pixel positions of the form; SetLayout hands them to the resizer
// later. The first control that fails returns -1, which makes the creation of the panel's window
// fail as a whole.
int CNuvFormViewAufnahme::OnCreate(LPCREATESTRUCT)
{
    const DWORD child = WS_CHILD | WS_VISIBLE;
    struct Heading {
        CNuvGradientHeaderStatic* wnd;
        UINT id;
        CRect rect;
    };
    const Heading headings[] = {
        {&m_StaticBoxMode, IDC_STATIC_BOXMODE, CRect(4, 4, 226, 24)},
        {&m_StaticBouquets, IDC_STATIC_BOUQUETS, CRect(4, 62, 226, 82)},
        {&m_StaticChannels, IDC_STATIC_CHANNELS, CRect(4, 120, 226, 140)},
        {&m_StaticEPG, IDC_STATIC_EPG, CRect(238, 4, 536, 24)},
        {&m_StaticRecordList, IDC_STATIC_RECORDLIST, CRect(548, 4, 856, 24)},
        {&m_StaticEPGDetail, IDC_STATIC_EPGDETAIL, CRect(238, 368, 856, 388)},
    };
    // The headings show the captions of the form, one string each under the control's id.
    for (const Heading& h : headings) {
        h.wnd->SetColors(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
        if (!h.wnd->Create(LoadOrEmpty(h.id), child, h.rect, this, h.id)) return -1;
    }
    if (!m_ComboDisplayMode.Create(nullptr, child | WS_TABSTOP, CRect(4, 28, 226, 54), this, IDC_COMBO_BOXMODE))
        return -1;
    if (!m_ComboBouquets.Create(nullptr, child | WS_TABSTOP, CRect(4, 86, 226, 112), this, IDC_COMBO_BOUQUETS))
        return -1;
    if (!m_ListChannels.Create(child | WS_VSCROLL | WS_TABSTOP, CRect(4, 144, 226, 516), this, IDC_LIST_CHANNELS))
        return -1;
    if (!m_ListEPG.Create(child | WS_VSCROLL | WS_TABSTOP, CRect(238, 28, 536, 356), this, IDC_LIST_EPG)) return -1;
    if (!m_RecordListBox.Create(child | WS_VSCROLL | WS_TABSTOP, CRect(548, 28, 856, 356), this, IDC_LIST_RECORDLIST))
        return -1;
    if (!m_EditEPGDetail.Create(child | WS_TABSTOP, CRect(238, 392, 856, 516), this, IDC_EDIT_EPGDETAIL)) return -1;
    // The placeholders are made without WS_VISIBLE: they never show anything themselves and only
    // give the resizer the areas of its split panes. Their number must match the loop below and
    // m_Placeholders.
    const FormControl placeholders[] = {{IDC_MAIN_LEFT, kMainLeft},   {IDC_MAIN_RIGHT, kMainRight},
                                        {IDC_RIGHT_INNER_1, kInner1}, {IDC_RIGHT_INNER_2, kInner2},
                                        {IDC_RIGHT_OUTER_1, kOuter1}, {IDC_RIGHT_OUTER_2, kOuter2}};
    for (int i = 0; i < 6; ++i) {
        if (!m_Placeholders[i].Create(nullptr, nullptr, WS_CHILD, placeholders[i].rect, this, placeholders[i].id))
            return -1;
    }
    return 0;
}

void CNuvFormViewAufnahme::OnSize(UINT, int, int)
{
    // WM_SIZE already arrives while the window is being created, before SetLayout has hooked the
    // resizer, so such early messages are passed over.
    if (m_Resizer.IsHooked()) m_Resizer.OnResize();
}

void CNuvFormViewAufnahme::BeforePanelDestroy()
{
    // The timer goes first, while the window handle it is bound to still exists. The control is
    // told next, when the panel and its children are still whole, and only then does the base
    // class carry on.
    if (m_hWnd) KillThreadedTimer(m_hWnd, WM_AUFNAHME_UPDATE_EPGLIST);
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CWnd* CNuvFormViewAufnahme::AllocateToolTipCtrl()
{
    // The panel keeps the ownership and the caller gets a bare pointer it must not delete. Another
    // call would destroy the tooltip handed out before.
    m_pInfoTip = std::make_unique<CInfoTooltipCtrl>();
    return m_pInfoTip.get();
}

void CNuvFormViewAufnahme::OnInitialUpdate()
{
    CNuvFormViewPanel::OnInitialUpdate();
    // The cast gives null when there is no tooltip or one of another type; the panel then simply
    // works without tips.
    auto* pTip = dynamic_cast<CInfoTooltipCtrl*>(GetTooltipCtrl());
    if (!pTip) return;
    const std::pair<CWnd*, UINT> tools[] = {{&m_ComboDisplayMode, 4120}, {&m_ComboBouquets, 4121},
                                            {&m_ListChannels, 4122},     {&m_ListEPG, 4123},
                                            {&m_EditEPGDetail, 4124},    {&m_RecordListBox, 4125}};
    for (const auto& tool : tools) {
        CString text;
        // A control whose string cannot be loaded gets no tip rather than an empty one.
        if (LaodMessageString(tool.second, text)) pTip->AddTool(tool.first, text);
    }
}

// Describes the panel to the resizer as a tree: the main split has the channel side on the left,
// its right half is split into top and detail, and the top is split again into EPG and record
// list. The names are the keys that tie the calls together, so a renamed container must be renamed
// in each call, including LoadLayout and SaveLayout for the main one.
BOOL CNuvFormViewAufnahme::SetLayout()
{
    CWndResizer& r = m_Resizer;
    // The hook is taken once, and later calls go on with it. If hooking fails, the controls stay
    // at the positions OnCreate gave them and 1 is returned as well.
    if (!r.IsHooked() && !r.Hook(this)) return 1;
    r.CreateSplitContainer(u"CNuvFormViewAufnahme::MainContainer", IDC_MAIN_LEFT, IDC_MAIN_RIGHT);
    r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::MainContainer", TRUE);
    r.SetAnchor(u"CNuvFormViewAufnahme::MainContainer", 15);

    // Groups the controls of the left side under one name, so that they can be attached to the
    // pane as a unit.
    r.CreatePanel(u"CNuvFormViewAufnahme::MainLeftSide", {IDC_STATIC_BOXMODE, IDC_COMBO_BOXMODE, IDC_STATIC_BOUQUETS,
                                                          IDC_COMBO_BOUQUETS, IDC_STATIC_CHANNELS, IDC_LIST_CHANNELS});
    r.SetParent(u"CNuvFormViewAufnahme::MainLeftSide", IDC_MAIN_LEFT);
    r.SetAnchor(u"CNuvFormViewAufnahme::MainLeftSide", 15);
    for (UINT id :
         {IDC_STATIC_BOXMODE, IDC_COMBO_BOXMODE, IDC_STATIC_BOUQUETS, IDC_COMBO_BOUQUETS, IDC_STATIC_CHANNELS})
        r.SetAnchor(id, 5);
    r.SetAnchor(IDC_LIST_CHANNELS, 15);

    r.CreatePanel(u"CNuvFormViewAufnahme::EPGPanel", {IDC_STATIC_EPG, IDC_LIST_EPG});
    r.SetAnchor(IDC_STATIC_EPG, 5);
    r.SetAnchor(IDC_LIST_EPG, 15);
    r.SetAnchor(u"CNuvFormViewAufnahme::EPGPanel", 15);

    r.CreatePanel(u"CNuvFormViewAufnahme::RecordPanel", {IDC_STATIC_RECORDLIST, IDC_LIST_RECORDLIST});
    r.SetAnchor(IDC_STATIC_RECORDLIST, 5);
    r.SetAnchor(IDC_LIST_RECORDLIST, 15);
    r.SetAnchor(u"CNuvFormViewAufnahme::RecordPanel", 15);

    r.CreatePanel(u"CNuvFormViewAufnahme::EPGDetailPanel", {IDC_STATIC_EPGDETAIL, IDC_EDIT_EPGDETAIL});
    r.SetAnchor(IDC_STATIC_EPGDETAIL, 5);
    r.SetAnchor(IDC_EDIT_EPGDETAIL, 15);
    r.SetAnchor(u"CNuvFormViewAufnahme::EPGDetailPanel", 15);
    // Keeps 40 pixels of height for the detail pane, so that the splitter cannot squeeze it away.
    r.SetMinimumSize(u"CNuvFormViewAufnahme::EPGDetailPanel", CSize(0, 40));

    r.CreateSplitContainer(u"CNuvFormViewAufnahme::RightOuterContainer", IDC_RIGHT_OUTER_1, IDC_RIGHT_OUTER_2);
    r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::RightOuterContainer", TRUE);
    r.SetAnchor(u"CNuvFormViewAufnahme::RightOuterContainer", 15);
    r.SetParent(u"CNuvFormViewAufnahme::RightOuterContainer", IDC_MAIN_RIGHT);

    r.CreateSplitContainer(u"CNuvFormViewAufnahme::RightInnerContainer", IDC_RIGHT_INNER_1, IDC_RIGHT_INNER_2);
    r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::RightInnerContainer", TRUE);
    r.SetAnchor(u"CNuvFormViewAufnahme::RightInnerContainer", 15);
    // The attaching runs from the leaves up: EPG and record panels into the inner panes, the inner
    // container into the upper outer pane, the detail into the lower one. A container has to be
    // created before its name is used here.
    r.SetParent(u"CNuvFormViewAufnahme::EPGPanel", IDC_RIGHT_INNER_1);
    r.SetParent(u"CNuvFormViewAufnahme::RecordPanel", IDC_RIGHT_INNER_2);
    r.SetParent(u"CNuvFormViewAufnahme::RightInnerContainer", IDC_RIGHT_OUTER_1);
    r.SetParent(u"CNuvFormViewAufnahme::EPGDetailPanel", IDC_RIGHT_OUTER_2);
    // Applies the finished tree at once; without this the controls would keep their old places
    // until the next WM_SIZE.
    r.OnResize();
    return 1;
}

// Loading and saving must use the same name, that of the main container, or a saved splitter
// position would not be found again.
BOOL CNuvFormViewAufnahme::LoadLayout() { return m_Resizer.LoadState(u"CNuvFormViewAufnahme::MainContainer"); }
BOOL CNuvFormViewAufnahme::SaveLayout() { return m_Resizer.SaveState(u"CNuvFormViewAufnahme::MainContainer"); }

BOOL CNuvFormViewAufnahme::LaodMessageString(UINT id, CString& text)
{
    // The qualified name calls the version of INuvPluginView directly; without it the method would
    // call itself without end.
    return INuvPluginView::LaodMessageString(id, text);
}

// Dragging events from the EPG list is refused for as long as Mini TV runs.
BOOL CNuvFormViewAufnahme::IsDragAllowed() { return IsMiniTVRunning() ? FALSE : TRUE; }

// Counts the users that want the mode combo disabled; receiver types other than 1 and 3 are left
// alone. Only the steps from 0 to 1 and from 1 to 0 touch the combo: two nested locks take the
// count through 0, 1, 2, 1, 0, and just the first and the last step count as a change.
void CNuvFormViewAufnahme::LockModeCombo(BOOL bLock)
{
    const int type = GetReceiverType();
    if (type != 1 && type != 3) return;
    {
        CNuvViewPanelUILocker ui(this);
    }
    const bool onUiThread = AfxIsUiThread();
    bool changed = false;
    if (bLock) {
        changed = m_nModeComboLock.fetch_add(1) == 0;
    } else {
        int n = m_nModeComboLock.load();
        // The count is lowered only while it is above 0, so a surplus release cannot make it
        // negative. A failed exchange reloads n, and the loop ends with n holding the value before
        // the decrement: 1 means this was the last lock, 0 that nothing was locked.
        while (n > 0 && !m_nModeComboLock.compare_exchange_weak(n, n - 1)) {
        }
        changed = n == 1;
    }
    if (!changed) return;
    // The record-manager thread only counts: the combo follows the count on the UI thread.
    if (onUiThread) ApplyModeComboLock();
    else if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_MODE_COMBO, 0);
}

void CNuvFormViewAufnahme::ApplyModeComboLock()
{
    // Must run on the UI thread. The combo may not exist yet, or no longer, when a posted request
    // is handled.
    if (!m_ComboDisplayMode.GetSafeHwnd()) return;
    const BOOL enable = m_nModeComboLock.load() == 0 ? TRUE : FALSE;
    if (m_ComboDisplayMode.IsWindowEnabled() != enable) m_ComboDisplayMode.EnableWindow(enable);
}

void CNuvFormViewAufnahme::EnablePanelControls(BOOL bEnable)
{
    // Controls that have not been created are skipped, so the call is allowed at any stage of the
    // panel's life.
    for (CWnd* w : std::initializer_list<CWnd*>{&m_ListChannels, &m_ComboBouquets, &m_ComboDisplayMode, &m_ListEPG,
                                                &m_RecordListBox})
        if (w->GetSafeHwnd()) w->EnableWindow(bEnable);
}

// Runs on the UI thread the control work that other threads may only ask for by posting. Values of
// wParam that are not listed are ignored.
LRESULT CNuvFormViewAufnahme::OnThreadUI(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case THREAD_UI_WAIT_CURSOR: EnableWaitCursor(lParam != 0); break;
    case THREAD_UI_MODE_COMBO: ApplyModeComboLock(); break;
    case THREAD_UI_CONTROLS: EnablePanelControls(lParam != 0 ? TRUE : FALSE); break;
    case THREAD_UI_REDRAW_RECORDLIST:
        // RDW_UPDATENOW paints before the call returns instead of waiting for the next WM_PAINT.
        if (m_RecordListBox.GetSafeHwnd())
            m_RecordListBox.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        break;
    case THREAD_UI_ANNOUNCE_RUNNING: AnnounceRunning(); break;
    case THREAD_UI_WAKE_UP_NOTICES: ShowWakeUpNotices(); break;
    default: break;
    }
    return 0;
}

// Empties every view of the panel but leaves m_Bouquets and its caches as they are. Both combos
// end up disabled, so whoever fills the panel again has to enable them.
void CNuvFormViewAufnahme::ResetPanelContent()
{
    CNuvViewPanelUILocker ui(this);
    m_ComboBouquets.SetData(nullptr);
    m_ListChannels.SetData(nullptr);
    SetDetailText(CString());
    m_ListEPG.SetData(nullptr);
    {
        // The box's mutex is held while its items go, because they point at entries of the record
        // list that other code may be using.
        CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
        m_RecordListBox.ClearRecordList();
    }
    m_ListChannels.SetCurSel(-1);
    m_CurrentRecordInfo = CRecordInfo();
    m_ComboBouquets.EnableWindow(FALSE);
    m_ComboDisplayMode.EnableWindow(FALSE);
}

BOOL CNuvFormViewAufnahme::GetDefaultTimeouts(DWORD& dwConnect, DWORD& dwReceive) const
{
    const auto type = static_cast<_ReceiverType>(GetReceiverType());
    dwConnect = CNHttpReader::GetConnectDefaultTimeout(type);
    dwReceive = CNHttpReader::GetReceiverDefaultTimeout(type);
    // A zero in either value means that no usable timeout is known; callers then do without a
    // receiver client. Both outputs are written in any case.
    return dwConnect && dwReceive;
}

// Gives the caller a client of its own, or null when the timeouts are unknown, so the result has
// to be tested before use.
std::unique_ptr<CNHttpReader> CNuvFormViewAufnahme::NewReceiverClient()
{
    DWORD dwConnect = 0, dwReceive = 0;
    if (!GetDefaultTimeouts(dwConnect, dwReceive)) return nullptr;
    return NuvNewReceiverClient(*this, dwConnect, dwReceive, nullptr);
}

// Called after channels or guides have been read into m_Bouquets, so that ReceiveBouquets finds
// them in the cache when the user comes back to this mode. Modes other than 0 and 1, such as the
// starting value 2, have no cache and change nothing.
void CNuvFormViewAufnahme::StoreBouquetCache()
{
    if (m_nDisplayMode == 0) m_BouquetsTV = m_Bouquets;
    else if (m_nDisplayMode == 1) m_BouquetsRadio = m_Bouquets;
}

// Looks first for the bouquet chosen in the combo and falls back to a search by ID. Several
// bouquets can share one ID, so the ID alone could lead to a group other than the one on display.
// The lock ends with the call: the pointer holds only until m_Bouquets changes.
CBouquet* CNuvFormViewAufnahme::FindBouquet(const CString& strBouquetID)
{
    if (strBouquetID.IsEmpty()) return nullptr;
    // The combo's pointer is only compared, never read: it may outlive the bouquet it named.
    const CBouquet* pChosen = m_ComboBouquets.GetSafeHwnd() ? m_ComboBouquets.GetSelectedItem() : nullptr;
    CLocalAutoMutex lock(m_Bouquets.GetSyncObject(), 0);
    for (int i = 0; pChosen && i < m_Bouquets.GetSize(); ++i) {
        CBouquet* pBouquet = m_Bouquets.GetAt(i);
        // The ID must match as well, so a chosen bouquet with a different ID is not returned and
        // the search below decides.
        if (pBouquet && pBouquet == pChosen && strBouquetID == pBouquet->GetID()) return pBouquet;
    }
    return m_Bouquets.FindBouquet(strBouquetID);
}

// Needs both IDs to match and has no fallback: null is better than a sister group with the same
// bouquet ID, because the caller writes freshly read channels into the result.
CBouquet* CNuvFormViewAufnahme::FindBouquet(const CString& strBouquetID, const CString& strFavID)
{
    if (strBouquetID.IsEmpty()) return nullptr;
    CLocalAutoMutex lock(m_Bouquets.GetSyncObject(), 0);
    for (int i = 0; i < m_Bouquets.GetSize(); ++i) {
        CBouquet* pBouquet = m_Bouquets.GetAt(i);
        if (pBouquet && strBouquetID == pBouquet->GetID() && strFavID == pBouquet->GetFavID()) return pBouquet;
    }
    return nullptr;
}

// Searches the bouquet that FindBouquet prefers, then the others with the same bouquet ID. An
// empty channel ID or an unknown bouquet gives null. The pointer must not be kept across a
// receiver read; callers keep the two IDs and ask again.
CChannel* CNuvFormViewAufnahme::FindChannel(const CString& strBouquetID, const CString& strChannelID)
{
    if (strChannelID.IsEmpty()) return nullptr;
    const auto inBouquet = [&strChannelID](CBouquet* pBouquet) -> CChannel* {
        CChannelArray* pChannels = pBouquet ? pBouquet->GetChannels() : nullptr;
        for (int i = 0; pChannels && i < pChannels->GetSize(); ++i) {
            CChannel* pChannel = pChannels->GetAt(i);
            if (pChannel && strChannelID == pChannel->GetID()) return pChannel;
        }
        return nullptr;
    };
    CBouquet* pFirst = FindBouquet(strBouquetID);
    // No bouquet has this ID, so the loop over the others could not find one either.
    if (!pFirst) return nullptr;
    if (CChannel* pChannel = inBouquet(pFirst)) return pChannel;
    // A channel of another Fortis group of the same satellite.
    CLocalAutoMutex lock(m_Bouquets.GetSyncObject(), 0);
    for (int i = 0; i < m_Bouquets.GetSize(); ++i) {
        CBouquet* pBouquet = m_Bouquets.GetAt(i);
        // Skips the bouquet already searched and those of a different ID, so a channel with the
        // same ID in an unrelated bouquet is not taken.
        if (!pBouquet || pBouquet == pFirst || strBouquetID != pBouquet->GetID()) continue;
        if (CChannel* pChannel = inBouquet(pBouquet)) return pChannel;
    }
    return nullptr;
}

// True in the span between the creation of Mini TV and the moment it runs; EPG updates are held
// back during it.
BOOL CNuvFormViewAufnahme::IsMiniTVStarting() const { return IsMiniTVCreated() && !IsMiniTVRunning(); }

// Asked after receiver reads: they take time and pump messages, so the panel may have been
// released or the application may be quitting when they return.
BOOL CNuvFormViewAufnahme::IsStopping() const { return IsReleased() || CNHttpReader::ShouldAppQuit(); }

// Fills m_Bouquets for a mode from the cache or the receiver and returns 1, or returns 0 with the
// lists empty. The combo is not filled here; that is left to the caller.
BOOL CNuvFormViewAufnahme::ReceiveBouquets(int nMode)
{
    // The lists point into the bouquets that go now.
    m_ComboBouquets.SetData(nullptr);
    m_ListChannels.SetData(nullptr);
    m_ListEPG.SetData(nullptr);
    m_Bouquets.RemoveAll();
    CBouquetArray* pCache = nMode == 0 ? &m_BouquetsTV : nMode == 1 ? &m_BouquetsRadio : nullptr;
    // An empty cache does not count as a hit, so a mode whose earlier read brought no bouquets is
    // asked for again.
    if (pCache && pCache->GetSize() > 0) {
        m_Bouquets = *pCache;
        return 1;
    }
    if (!GetReceiverIP() || !GetHttpPort()) return 0;
    CNuvViewPanelNetworkLED led(this, TRUE);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    DWORD dwConnect = 0, dwReceive = 0;
    if (!GetDefaultTimeouts(dwConnect, dwReceive) || !IsMultipleWEBIFAccessAllowed()) return 0;
    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, dwConnect, dwReceive, nullptr);
    // Read into an array of its own: a broadcast handled during the read may change m_Bouquets.
    CBouquetArray read;
    const BOOL ok = reader->GetBouquetList(&read, static_cast<_ReceiverDispalyMode>(nMode));
    if (ok) {
        // Emptied a second time on purpose: messages handled during the read may have filled the
        // lists again, and they would point into the bouquets replaced next.
        m_ComboBouquets.SetData(nullptr);
        m_ListChannels.SetData(nullptr);
        m_ListEPG.SetData(nullptr);
        m_Bouquets = read;
        if (nMode == 0) m_BouquetsTV = m_Bouquets;
        else if (nMode == 1) m_BouquetsRadio = m_Bouquets;
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::ReceiveBouquets: %d Bouquet found",
               static_cast<int>(m_Bouquets.GetSize()));
        return 1;
    }
    if (!CNHttpReader::ShouldAppQuit())
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::ReceiveBouquets: %d Bouquet found",
               static_cast<int>(m_Bouquets.GetSize()));
    return 0;
}

// Shows the channels of the chosen bouquet, reading them from the receiver the first time. The EPG
// list and the detail are emptied at once, since they belong to a channel of the bouquet shown
// before.
void CNuvFormViewAufnahme::OnCbnSelchangeComboBouquets()
{
    if (IsReleased()) return;
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelUILocker ui(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);
    m_ListEPG.SetData(nullptr);
    SetDetailText(CString());

    CBouquet* pBouquet = m_ComboBouquets.GetSelectedItem();
    // Both IDs are taken before the read, while the pointer is still known to be good; afterwards
    // they are the only way back to the bouquet.
    const CString bouquetID = pBouquet ? CString(pBouquet->GetID()) : CString();
    const CString favID = pBouquet ? CString(pBouquet->GetFavID()) : CString();
    DWORD dwConnect = 0, dwReceive = 0;
    // Only a bouquet without channels is read, so choosing it again later costs no request unless
    // the earlier read brought none.
    if (pBouquet && pBouquet->GetChannels()->GetSize() == 0 && GetDefaultTimeouts(dwConnect, dwReceive) &&
        IsMultipleWEBIFAccessAllowed()) {
        DisplayStatusbarMessage(LoadOrEmpty(4131), 1);
        BOOL ok = FALSE;
        // The receiver's answer goes into a copy, so a failed read leaves the stored bouquet as it
        // was.
        CBouquet read(*pBouquet);
        {
            CNuvViewPanelNetworkLED led(this, TRUE);
            std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, dwConnect, dwReceive, nullptr);
            ok = reader->GetBouquetChannels(&read, static_cast<_ReceiverDispalyMode>(m_nDisplayMode));
        }
        // A refused read is told (string 4171), not left to an empty list.
        DisplayStatusbarMessage(ok ? CString() : LoadOrEmpty(4171), 1);
        // Leaves before any control is touched, since the panel may be going away.
        if (IsStopping()) return;
        // The bouquet is found again: the read may have outlived it. Fortis groups share their ID.
        pBouquet = FindBouquet(bouquetID, favID);
        if (ok && pBouquet) {
            // The list points into the channel array that the next assignment replaces, so it has
            // to let go first.
            m_ListChannels.SetData(nullptr);
            *pBouquet = read;
            StoreBouquetCache();
        }
    }
    // The user may have chosen another bouquet during the read. The channels just read stay
    // stored, but they are not shown under a bouquet they do not belong to.
    if (pBouquet && m_ComboBouquets.GetSelectedItem() != pBouquet) pBouquet = nullptr;
    if (pBouquet) {
        CChannelArray* pChannels = pBouquet->GetChannels();
        // The marks are kept in the channels themselves, so all old ones are cleared before the
        // channel the receiver is on gets its mark.
        for (int i = 0; i < pChannels->GetSize(); ++i)
            if (CChannel* pChannel = pChannels->GetAt(i)) pChannel->SetMarked(0);
        CString currentID;
        // Asks for the radio channel in mode 1 and for the TV channel in any other mode, so mode 2
        // asks with 0.
        if (GetCurrentChannelID(currentID, m_nDisplayMode == 1 ? 1 : 0)) {
            CTRACE(CTRACE_LEVEL_DUMP, u"ChannelID: %s", currentID.GetString());
            if (CChannel* pCurrent = pChannels->FindChannel(currentID)) pCurrent->SetMarked(1);
        }
        m_ListChannels.SetData(pChannels);
    } else {
        m_ListChannels.SetData(nullptr);
    }
    UpdateCmdUI(1);
}

// Loads and shows the guide of the chosen channel: it decides whether the guide is stale, tunes
// the receiver if that is wanted and allowed, reads the events if there are too few, and then
// fills the list and the detail.
void CNuvFormViewAufnahme::OnLbItemSelectedListbouquestschannels(NMHDR*, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    RecordListCleaner cleaner(this);
    // The reads below pump messages, so another selection can arrive in the middle of this one. It
    // is dropped; otherwise two runs would empty and fill the same lists across each other.
    if (m_bEPGPopulating) {
        CTRACE(CTRACE_LEVEL_DUMP,
               u"CNuvFormViewAufnahme::OnLbItemSelectedListbouquestschannels:: EGP is populating...");
        return;
    }
    m_bEPGPopulating = TRUE;
    // Every way out clears the flag again.
    struct PopulatingFlag {
        BOOL& flag;
        ~PopulatingFlag() { flag = FALSE; }
    } populating{m_bEPGPopulating};
    m_CurrentChannel.SetInvalid();
    if (IsReleased()) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnLbnSelchangeListboquestschannels: Release signaled ...");
        return;
    }
    const BOOL bMiniTVRunning = IsMiniTVRunning();
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    if (!pChannel) return;
    SetCurrentSelectedChannel(pChannel->GetID(), m_nDisplayMode);
    m_CurrentRecordInfo = CRecordInfo();
    m_CurrentChannel = *pChannel;
    // IDs only from here on: every receiver read may outlive the objects of m_Bouquets.
    const CString bouquetID = pChannel->GetBouquetID();
    const CString channelID = pChannel->GetID();
    // Cleared so that nothing further down can use the pointer by mistake after a read has
    // replaced the channels.
    pChannel = nullptr;
    m_ListEPG.SetData(nullptr);
    m_ComboBouquets.EnableWindow(FALSE);
    SetDetailText(CString());
    CNuvViewPanelNetworkLED led(this, TRUE);

    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    if (!reader || CNHttpReader::ShouldAppQuit()) return;

    const double lastRefresh = m_CurrentChannel.GetLastEPGRefresh();
    double receiverTime = 0;
    // An unknown receiver time counts as 0. It then never passes the due time below, and neither
    // the removal of elapsed events nor the selection by time takes place.
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
    int recording = 0;
    IsRecording(recording);
    const int minEPG = GetMinEPG();
    BOOL bStale = FALSE;
    // Too few events make the guide stale whatever its age, provided the receiver may be asked at
    // all.
    if (IsMultipleWEBIFAccessAllowed() && m_CurrentChannel.GetEPGCount() < minEPG) {
        bStale = TRUE;
    } else {
        // Due 30 minutes after the last refresh: with a refresh at 20:00, 20:31 is stale, while
        // 20:30 sharp is not yet.
        const COleDateTime due = COleDateTime(lastRefresh) + COleDateTimeSpan(0, 0, 30, 0);
        // A channel whose guide was never read (last refresh 0) is stale as well.
        bStale = due.GetStatus() == COleDateTime::valid && receiverTime > due.m_dt;
    }
    int pending = 0;
    IsRecordingPending(pending);
    // This tunes the receiver itself to the channel. It is therefore done only when the forced
    // refresh is switched on and neither Mini TV nor a running or pending recording depends on the
    // channel now set.
    if (bStale && IsForceEPGRefresh() == 1 && !bMiniTVRunning && !pending && !recording) {
        CChannel target(m_CurrentChannel);
        if (!reader->SetChannel(&target, GetChannelSwitchWaitTime()))
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::OnLbnSelchangeListboquestschannels: SetChannel failed...");
        if (CNHttpReader::ShouldAppQuit()) return;
        // After the switch the PIDs belong to another channel, so they are read anew and the
        // indicators follow.
        CPIDArray pids;
        reader->GetAllPIDs(pids, 0, 0, 0, 0);
        ShowPIDIndicators(pids, m_CurrentChannel.GetName(), m_ComboDisplayMode.GetDisplayMode() == 1, FALSE);
    }

    BOOL bReadFailed = FALSE;
    // Whether the guide is read depends on the number of events, not on bStale: staleness only
    // decides about the tuning above. An EPG update lock held elsewhere prevents the read.
    if (IsMultipleWEBIFAccessAllowed() && m_CurrentChannel.GetEPGCount() < minEPG && m_EPGUpdateLock == 0) {
        m_ListEPG.SetData(nullptr);
        DisplayStatusbarMessage(LoadOrEmpty(4130), 1);
        CChannel read(m_CurrentChannel);
        // The copy starts without events, so after the read it holds only what the receiver sent
        // and nothing of the old guide.
        read.ClearEPGArray();
        const BOOL ok = reader->GetEPGList(&read, GetEPGRange());
        if (ok) {
            // Applied by ID: the channel may have gone with its bouquet during the read.
            if (CChannel* pTarget = FindChannel(bouquetID, channelID)) {
                *pTarget->GetEPGArray() = *read.GetEPGArray();
                pTarget->SetLastEPGRefresh(receiverTime);
                StoreBouquetCache();
            }
            *m_CurrentChannel.GetEPGArray() = *read.GetEPGArray();
            // m_CurrentChannel is a copy of its own and gets the same events and refresh time, so
            // that it keeps in step with the stored channel.
            m_CurrentChannel.SetLastEPGRefresh(receiverTime);
        } else {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::OnLbnSelchangeListboquestschannels: GetEPGList failed ...");
        }
        DisplayStatusbarMessage(u"", 1);
        if (IsStopping()) return;
        // After a failed read the EPG list stays empty and the previous events are not shown as if
        // they were current.
        bReadFailed = !ok;
    } else {
        CTRACE(CTRACE_LEVEL_DUMP,
               u"CNuvFormViewAufnahme::OnLbItemSelectedListbouquestschannels: No EPG Update needed...");
    }

    if (!bReadFailed && !IsStopping()) {
        CChannel* pTarget = FindChannel(bouquetID, channelID);
        if (pTarget) {
            // Events that are over are removed before the list gets the array, because the list
            // points at its entries.
            if (IsReceiverOnline() && receiverTime > 0) pTarget->GetEPGArray()->RemoveAllElapsed(receiverTime, 1, 1);
            m_ListEPG.SetData(pTarget->GetEPGArray());
            // While m_bRecordSelecting is set, the selection is not moved to the event running
            // now, which leaves the choice to the code that set the flag.
            if (!m_bRecordSelecting && receiverTime > 0) m_ListEPG.SetSelectionTime(receiverTime, 0);
            DoOnLbnSelchangeListboxepg(reader.get());
            // The call above may have read details and pumped messages, so the panel can have been
            // released in the meantime.
            if (IsReleased()) return;
        }
    }
    if (!IsStopping()) {
        m_ComboBouquets.EnableWindow(TRUE);
        // Cleared here, ahead of the guard's destructor, because OnUpdateEPGRefresh keeps the
        // refresh command disabled while the flag is set and the next line asks for the command
        // states.
        m_bEPGPopulating = FALSE;
        UpdateCmdUI(1);
    }
}

// Tells whether the guide reaches far enough, but also changes it: a first event that is over is
// taken out. The answer is 1 when the last event starts after the receiver time plus GetEPGRange.
// At time 100.0 with a range of 0.5, a last start of 100.6 gives 1 and one of 100.4 gives 0.
// Without a receiver time, a channel or events it is 0.
BOOL CNuvFormViewAufnahme::IsEPGListCurrent()
{
    CString firstID;
    double firstEnd = 0;
    if (CEPG* pFirst = m_ListEPG.GetItem(0)) {
        firstEnd = pFirst->GetTime() + pFirst->GetDuration();
        firstID = pFirst->GetID();
    }
    double receiverTime = 0;
    if (!GetReceiverTime(&receiverTime)) return 0;
    const double horizon = receiverTime + GetEPGRange();
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    if (!pChannel) return 0;
    CEPGArray* pEPGs = pChannel->GetEPGArray();
    // Only one event is removed per call; if more are over, the following calls take them one by
    // one.
    if (m_ListEPG.GetCount() > 0 && receiverTime > firstEnd && pEPGs->GetSize() > 0) {
        // The list must drop its pointers before the event is deleted below.
        m_ListEPG.SetData(nullptr);
        // The list's first item is over: it leaves the guide, the next one runs.
        CEPG* pGone = pEPGs->GetAt(0);
        // RemoveAt only takes the entry out of the array; the object was fetched beforehand and is
        // deleted separately.
        pEPGs->RemoveAt(0, 1);
        delete pGone;
        m_ListEPG.SetData(pEPGs);
        if (pEPGs->GetSize() > 0) pEPGs->GetAt(0)->SetMarked(1);
    }
    if (pEPGs->GetSize() > 0) return pEPGs->GetAt(pEPGs->GetSize() - 1)->GetTime() > horizon ? 1 : 0;
    return 0;
}

// Brings the guide of the chosen channel up to date in the background and keeps the user's
// selection. It does nothing while the receiver is booting or offline, during a drag, or while the
// channel handler is filling the list.
void CNuvFormViewAufnahme::OnUpdateEPGList()
{
    if (IsReceiverBooting() || !IsReceiverOnline() || m_bEPGDragging || m_bEPGPopulating) return;
    BOOL bAllowed = m_EPGUpdateLock == 0;
    int recording = 0;
    if (IsRecording(recording) && recording) bAllowed = bAllowed && IsEPGAccessAllowedWhileRecording();
    int pending = 0;
    // A pending recording forbids the read outright, whereas a running one leaves it to
    // IsEPGAccessAllowedWhileRecording.
    if (IsRecordingPending(pending) && pending) bAllowed = FALSE;
    if (IsMiniTVStarting()) bAllowed = FALSE;

    CString rememberedID;
    double rememberedStart = 0;
    CEPG* pChosen = m_ListEPG.GetSelectedItem();
    // With nothing selected, the first event stands in for the selection, so a refilled list still
    // ends up with a sensible one.
    if (!pChosen) pChosen = m_ListEPG.GetItem(0);
    if (pChosen) {
        // Noted before IsEPGListCurrent is called, since that may delete this very event.
        rememberedID = pChosen->GetID();
        rememberedStart = pChosen->GetTime();
    }
    // Called even when reading is not allowed, because it also removes the event that is over.
    // Either enough events or a guide that reaches far enough ends the update here.
    const BOOL bCurrent = IsEPGListCurrent();
    if (m_ListEPG.GetCount() >= GetMinEPG() || bCurrent) return;
    CTRACE(CTRACE_LEVEL_STATISTICS, u"CNuvFormViewAufnahme::OnUpdateEPGList: Updating epg list...");
    if (!bAllowed) return;
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    if (!pChannel) return;
    const CString bouquetID = pChannel->GetBouquetID();
    const CString channelID = pChannel->GetID();
    CChannel read(*pChannel);
    // Emptied so that the comparison further down sets only newly read events against the stored
    // ones.
    read.ClearEPGArray();
    pChannel = nullptr;
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    if (!reader) return;
    const BOOL ok = reader->GetEPGList(&read, GetEPGRange());
    if (IsStopping()) return;
    // Found again by ID: the read pumped messages.
    pChannel = FindChannel(bouquetID, channelID);
    if (!ok || !pChannel) return;
    if (*read.GetEPGArray() == *pChannel->GetEPGArray()) return;  // nothing new: list and selection stay
    m_ListEPG.SetData(nullptr);
    CEPGArray* pEPGs = pChannel->GetEPGArray();
    *pEPGs = *read.GetEPGArray();
    double receiverTime = 0;
    // The first event is marked as running only if it has begun; a guide that starts in the future
    // gets no mark.
    if (pEPGs->GetSize() > 0 && GetReceiverTime(&receiverTime) && receiverTime >= pEPGs->GetAt(0)->GetTime())
        pEPGs->GetAt(0)->SetMarked(1);
    m_ListEPG.SetData(pEPGs);
    if (!rememberedID.IsEmpty()) {
        // Event ID and start time together find the old selection. If that event is no longer in
        // the guide, the first one is selected instead.
        if (m_ListEPG.SetSelectedItem(rememberedID, rememberedStart) < 0 && m_ListEPG.GetCount() > 0)
            m_ListEPG.SetCurSel(0);
        // The text is built again because the selected event or its further airing dates may have
        // changed.
        DoOnLbnSelchangeListboxepg(reader.get());
    }
}

void CNuvFormViewAufnahme::OnLbItemSelectedListboxepg(NMHDR*, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    RecordListCleaner cleaner(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTvWait(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    // Without this permission the handler ends at once and the detail text shown before stays.
    if (!IsMultipleWEBIFAccessAllowed()) return;
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    if (reader) DoOnLbnSelchangeListboxepg(reader.get());
}

// Shows the details of the selected event and fetches them if they are missing. It returns 1 only
// when this call has brought details: 0 also stands for details that were already there, for no
// selection and for a failed read.
BOOL CNuvFormViewAufnahme::DoOnLbnSelchangeListboxepg(CNHttpReader* pReader)
{
    CBGWaitCursor wait(m_hWnd, this);
    CEPG* pEPG = m_ListEPG.GetSelectedItem();
    if (!pEPG) {
        SetDetailText(CString());
        return 0;
    }
    // The event is read as a copy and its details go back by ID: the read pumps messages.
    CEPG event(*pEPG);
    pEPG = nullptr;
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    const CString bouquetID = pChannel ? CString(pChannel->GetBouquetID()) : CString();
    const CString channelID = pChannel ? CString(pChannel->GetID()) : CString();
    BOOL result = 0;
    // Details already stored with the event are used as they are, so each event is asked for again
    // only while its details are empty.
    if (IsMultipleWEBIFAccessAllowed() && CString(event.GetDetails()).IsEmpty() && pReader) {
        const BOOL ok = pReader->GetEPGDetail(&event);
        result = !CString(event.GetDetails()).IsEmpty();
        if (!ok) {
            if (IsStopping()) return result;
            CTRACE(CTRACE_LEVEL_FAILURE, u" CNuvFormViewAufnahme::DoOnLbnSelchangeListboxepg: GetEPGDetail failed ...");
        } else if (CChannel* pTarget = FindChannel(bouquetID, channelID)) {
            CEPGArray* pEPGs = pTarget->GetEPGArray();
            for (int i = 0; i < pEPGs->GetSize(); ++i) {
                CEPG* pOwn = pEPGs->GetAt(i);
                // ID and start time must both match. The details are stored in the channel's own
                // event, so that the next selection of it needs no read.
                if (pOwn && CString(pOwn->GetID()) == event.GetID() && pOwn->GetTime() == event.GetTime())
                    pOwn->SetDetails(event.GetDetails());
            }
        }
    }
    // Built from the copy, so the text can be shown even if the event has left the guide during
    // the read.
    CString text = BuildEPGDetailText(&event);
    text = CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(text, 0));
    SetDetailText(text);
    return result;
}

// Returns the details followed by a blank line, the heading and one line for each other airing of
// the same programme. Without a channel, details or other dates the details come back unchanged,
// and a null event gives an empty text.
CString CNuvFormViewAufnahme::BuildEPGDetailText(CEPG* pEPG)
{
    if (!pEPG) return CString();
    CString text = pEPG->GetDetails();
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    if (!pChannel || text.IsEmpty()) return text;
    COleDateTimeArray dates;
    pChannel->GetEPGArray()->FindOtherAiringDates(pEPG->GetTime(), pEPG->GetTitle(), pEPG->GetDetails(), dates);
    if (dates.IsEmpty()) return text;
    text += u"\r\n\r\n";
    text += m_strFurtherAiringDates;
    text += u"\r\n";
    for (INT_PTR i = 0; i < dates.GetSize(); ++i) {
        text += CCoreTools::GetFormatedDateTimeString(dates[i].m_dt, 2);
        text += u"\r\n";
    }
    return text;
}

void CNuvFormViewAufnahme::OnEPGRefresh()
{
    // With the list empty there is no event to remember, so OnUpdateEPGList fills it without
    // restoring a selection.
    m_ListEPG.SetData(nullptr);
    OnUpdateEPGList();
}

// Each test runs only while the command is still enabled, so the first obstacle settles it and the
// later queries are skipped.
void CNuvFormViewAufnahme::OnUpdateEPGRefresh(CCmdUI* pCmdUI)
{
    if (!pCmdUI) return;
    BOOL enable = TRUE;
    CChannel* pChannel = m_ListChannels.GetSelectedItem();
    // From here on an enabled command implies a channel, which is why pChannel is used below
    // without another test.
    enable = pChannel && pChannel->GetEPGCount() < GetMinEPG();
    int recording = 0;
    if (enable && IsRecording(recording) && recording && !IsEPGAccessAllowedWhileRecording()) enable = FALSE;
    int preparing = 0;
    if (enable && IsRecordingPreparing(preparing) && preparing == 1) enable = FALSE;
    int pending = 0;
    if (enable && IsRecordingPending(pending) && pending && !IsEPGAccessAllowedWhileRecording()) enable = FALSE;
    if (enable && IsMiniTVStarting()) enable = FALSE;
    // Much the same conditions under which OnUpdateEPGList refuses to work, so the command is not
    // offered when it would do nothing.
    if (enable &&
        (!IsReceiverOnline() || IsReceiverBooting() || m_bEPGDragging || m_bEPGPopulating || m_EPGUpdateLock > 0))
        enable = FALSE;
    double receiverTime = 0;
    if (enable && GetReceiverTime(&receiverTime) && pChannel->GetEPGCount() > 0) {
        CEPGArray* pEPGs = pChannel->GetEPGArray();
        // The guide already extends beyond the largest range that is asked for, so a refresh could
        // add nothing.
        if (pEPGs->GetAt(pEPGs->GetSize() - 1)->GetTime() > receiverTime + GetEPGMaxRange()) enable = FALSE;
    }
    pCmdUI->Enable(enable);
}

LRESULT CNuvFormViewAufnahme::OnContentChanged(WPARAM wParam, LPARAM)
{
    // A wParam other than 0 sets the changed state and 0 takes it back. The check for preparing or
    // pending recordings follows either way.
    if (wParam) SetContentChanged(TRUE);
    else ResetContentChanged();
    CheckPreparingOrPending();
    return 0;
}

LRESULT CNuvFormViewAufnahme::OnDraging(WPARAM wParam, LPARAM lParam)
{
    // lParam names the window that drags. Messages of other windows are ignored, and the second
    // test keeps a missing list from matching an lParam of 0.
    if (reinterpret_cast<HWND>(lParam) != m_ListEPG.GetSafeHwnd() || !m_ListEPG.GetSafeHwnd()) return 0;
    // Holds off OnUpdateEPGList for the length of the drag, which would otherwise replace the
    // events while one of them is being dragged.
    m_bEPGDragging = wParam ? TRUE : FALSE;
    CTRACE(CTRACE_LEVEL_DUMP, m_bEPGDragging ? u"EPG-Dragging=on" : u"EPG-Dragging=off");
    return 0;
}

LRESULT CNuvFormViewAufnahme::OnGradientStaticNotify(WPARAM, LPARAM) { return 0; }

// Serves two timers: the one for the offline notices, and the periodic one whose ID is the number
// of a registered message. Ticks of others are ignored.
void CNuvFormViewAufnahme::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kOfflineNoticeTimer) {
        ArmOfflineNotices();
        return;
    }
    if (nIDEvent != WM_AUFNAHME_UPDATE_EPGLIST) return;
    if (IsAutoEPG()) OnUpdateEPGList();
    // Runs on each periodic tick, also when the automatic EPG update is switched off, since
    // recordings have to be watched regardless.
    CheckPreparingOrPending();
}

BOOL CNuvFormViewAufnahme::OnLevelResetBaseParam(tagBASEPARAM* pBaseParam)
{
    CNuvViewPanelUILocker ui(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    // The record-manager thread uses the panel, so it ends before the lists are emptied and the
    // base class takes over the new parameters.
    DoStopRecordManager();
    ResetPanelContent();
    const BOOL result = CNuvFormViewPanel::OnLevelResetBaseParam(pBaseParam);
    UpdateCmdUI(1);
    return result;
}

// The control is kept in the panel and called from BeforePanelDestroy, so it has to live at least
// until then.
CView* CreatePluginPanel(CPluginCtrl* control) { return new CNuvFormViewAufnahme(control); }
