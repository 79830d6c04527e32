/*
 * Shows a recording plan as appointments next to a calendar and lets the user edit or remove an
 * entry or switch the receiver to its channel. The plan lives in two lists, dated records and
 * periodic templates; the templates are merged into the dated list as copies, and each appointment
 * holds a bare pointer to a record of that list. Appointments therefore have to go before their
 * records do, and are built again after a change. An edit comes back from its dialog as a message
 * and is tried on copies of the lists before it reaches the real ones. Where both list mutexes are
 * held, the one for the dated records is taken first.
 */
#include "PlannexPanel.h"

#include <algorithm>
#include <array>
#include <memory>

#include <QIcon>
#include <QPainter>

#include "BGMessageBox.h"
#include "CBGWaitCursor.h"
#include "CDlgRecordIntersection.h"
#include "CDlgRecordProperties.h"
#include "Channel.h"
#include "ChannelArray.h"
#include "CoreTools.h"
#include "Exceptions.h"
#include "Icon.h"
#include "LocalAutoMutex.h"
#include "Menu.h"
#include "NHttpReader.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "PIDArray.h"
#include "PluginShell.h"
#include "RecordPlanModel.h"
#include "Resources.h"
#include "Trace.h"
#include "private/IconPrivate.h"

namespace {
const LPCTSTR kRecordingInfoPeriodicals = RecordPlanStore::szRecordingInfoPeriodicals;
const LPCTSTR kLastRecordingInfo = RecordPlanStore::szLastRecordingInfo;
// These ids are looked up through LoadText, which tries the panel's message lookup before the
// string resource.
constexpr UINT IDS_MINITV_STOP = 4520, IDS_ZAP_TO = 4521, IDS_SUBCHANNELS = 4522, IDS_MINITV_START = 4523;
// Said when an edit's entry is no longer in the plan.
constexpr UINT IDS_EDIT_DROPPED = 4530;
constexpr UINT kPaneFirst = 0xE900;
// Start times and durations count in days, corrections in minutes; this factor joins them: 90
// minutes are 90 * kMinute = 0.0625 days.
constexpr double kMinute = 1.0 / 1440.0;
// The position in this array picks the item's text: OnShowContextMenu asks for string
// IDR_PLANNEX_CONTEXT * 10 plus the index. Moving or inserting an item without renumbering the
// strings puts wrong labels on the menu.
const UINT kMenuItems[] = {ID_PLANNEX_REMOVE, ID_PLANNEX_PROPERTIES, ID_PLANNEX_ZAP};

// Raised for its scope: the panel's own broadcast is not reloaded.
struct ContentGuard {
    // SaveContent holds one of these around PluginReloadParams, and the level handlers do not load
    // while the count is above zero. The destructor gives the count back on each way out of the
    // scope.
    explicit ContentGuard(CReferenceCount& count) : m_count(count) { m_count.AddRef(); }
    ~ContentGuard() { m_count.Release(); }
    CReferenceCount& m_count;
};

}  // namespace

// ---- the planner view -------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPlannerManagerViewExt, CBGView)

BEGIN_MESSAGE_MAP(CPlannerManagerViewExt, CBGView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(BCGP_PLANNER_SELECT_APPOINTMENT, OnSelectAppointment)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_LBUTTONDBLCLK, OnPlannerDblClk)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_KEYDOWN, OnPlannerKeyDown)
END_MESSAGE_MAP()

int CPlannerManagerViewExt::OnCreate(LPCREATESTRUCT)
{
    CRect rc;
    GetClientRect(&rc);
    // Returning -1 makes the window's creation fail, so the view does not come up without its
    // planner. The size used here is provisional; OnSize fits the planner to the view later.
    return m_wndPlanner.Create(WS_CHILD | WS_VISIBLE, rc, this, 1) ? 0 : -1;
}

void CPlannerManagerViewExt::OnSize(UINT, int cx, int cy)
{
    // A size message can arrive before OnCreate has made the planner, so the handle is tested
    // first.
    if (m_wndPlanner.GetSafeHwnd()) m_wndPlanner.MoveWindow(0, 0, cx, cy);
}

// Passes a planner notice on to the panel. The view normally sits in the splitter, so the way is
// planner, view, splitter, panel, and the splitter is stepped over. SendMessage waits for the
// answer: the panel has dealt with the notice, and let go of an appointment if need be, before
// this returns.
LRESULT CPlannerManagerViewExt::OnPlannerNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* target = GetParent();
    if (target && dynamic_cast<CBCGPSplitterWnd*>(target)) target = target->GetParent();
    return target ? target->SendMessage(message, wParam, lParam) : 0;
}

LRESULT CPlannerManagerViewExt::OnSelectAppointment(WPARAM wParam, LPARAM lParam)
{
    return OnPlannerNotify(BCGP_PLANNER_SELECT_APPOINTMENT, wParam, lParam);
}

LRESULT CPlannerManagerViewExt::OnPlannerDblClk(WPARAM wParam, LPARAM lParam)
{
    return OnPlannerNotify(BCGP_PLANNER_LBUTTONDBLCLK, wParam, lParam);
}

LRESULT CPlannerManagerViewExt::OnPlannerKeyDown(WPARAM wParam, LPARAM lParam)
{
    return OnPlannerNotify(BCGP_PLANNER_KEYDOWN, wParam, lParam);
}

// ---- the tool tip -----------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPlannexTooltipCtrl, CBGToolTipCtrl)

BEGIN_MESSAGE_MAP(CPlannexTooltipCtrl, CBGToolTipCtrl)
ON_WM_CREATE()
ON_NOTIFY(TTN_SHOW, 0, OnShow)
END_MESSAGE_MAP()

int CPlannexTooltipCtrl::OnCreate(LPCREATESTRUCT)
{
    m_pPanel = dynamic_cast<CPlannexPanel*>(GetParent());
    // The tip works only as a child of a CPlannexPanel; under another parent its creation fails.
    return m_pPanel ? 0 : -1;
}

// Chooses the appointment the tip speaks for. The old one is cleared first, so that a missing
// planner, an empty spot or an appointment without a record leaves none, and GetIconSize then
// reserves no room.
void CPlannexTooltipCtrl::TrackAppointment(const CPoint& ptPlanner)
{
    m_pAppointment = nullptr;
    CBCGPPlannerManagerCtrl* planner = m_pPanel ? m_pPanel->GetPlanner() : nullptr;
    if (!planner) return;
    auto* app = dynamic_cast<CBGAppointment*>(planner->GetAppointmentFromPoint(ptPlanner));
    if (app && CPlannexPanel::RecordOf(app)) {
        m_pAppointment = app;
        // m_pAppointment has to be set before this call, because SetDescription takes the text
        // from its record and not from the argument.
        SetDescription(CPlannexPanel::RecordOf(app)->GetChannelName());
    }
}

void CPlannexTooltipCtrl::OnShow(NMHDR*, LRESULT* pResult)
{
    // ShowFor stores only the point, so the appointment is looked up again when the tip reports
    // that it is being shown.
    TrackAppointment(m_ptPlanner);
    if (pResult) *pResult = 0;
}

void CPlannexTooltipCtrl::ShowFor(const CPoint& ptPlanner, const CPoint& ptScreen)
{
    CBCGPPlannerManagerCtrl* planner = m_pPanel ? m_pPanel->GetPlanner() : nullptr;
    CBCGPAppointment* app = planner ? planner->GetAppointmentFromPoint(ptPlanner) : nullptr;
    // Over an empty part of the planner the tip is hidden and the last appointment let go.
    if (!app) {
        Forget();
        return;
    }
    // Stored before the tip is shown, because OnShow reads this point.
    m_ptPlanner = ptPlanner;
    // The offset keeps the tip clear of the pointer: for a cursor at (100, 200) it goes to (112,
    // 216).
    ShowTip(app->GetDescription(), CString(), CPoint(ptScreen.x + 12, ptScreen.y + 16));
}

// To be called before appointments are removed, since m_pAppointment is a bare pointer that would
// outlive them. Only the hiding needs a window, so the call also works before the tip is created.
void CPlannexTooltipCtrl::Forget()
{
    m_pAppointment = nullptr;
    if (GetSafeHwnd()) HideTip();
}

// The argument is ignored. Without a tracked appointment the former text stays; a record with an
// empty channel name gets the fallback text.
void CPlannexTooltipCtrl::SetDescription(const CString&)
{
    if (!m_pAppointment) return;
    const CRecordInfo* record = CPlannexPanel::RecordOf(m_pAppointment);
    m_strDescription =
        record && !record->GetChannelName().IsEmpty() ? record->GetChannelName() : CString(u"No description");
    // The unqualified name is a different member that hides this one. Code in the base class can
    // only see its own, so both are given the text.
    CBCGPToolTipCtrl::m_strDescription = m_strDescription;
}

CSize CPlannexTooltipCtrl::GetIconSize() { return m_pAppointment ? CSize(16, 16) : CSize(0, 0); }

BOOL CPlannexTooltipCtrl::OnDrawIcon(CDC* pDC, CRect rect)
{
    // Loaded at the first drawing and reused afterwards; a failed load leaves the handle null, so
    // the next drawing tries again. The 16 by 16 pixmap matches the room GetIconSize asks for.
    if (!m_hIcon) m_hIcon = ::LoadIcon(ThisModuleResourceHandle(), MAKEINTRESOURCE(kTipIconId));
    QPainter* painter = pDC ? pDC->GetPainter() : nullptr;
    const QIcon icon = IconOf(m_hIcon);
    if (painter && !icon.isNull()) painter->drawPixmap(rect.left, rect.top, icon.pixmap(16, 16));
    return TRUE;
}

CPlannexTooltipCtrl::~CPlannexTooltipCtrl()
{
    if (m_hIcon) ::DestroyIcon(m_hIcon);
}

// ---- the panel --------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPlannexPanel, CNuvViewPanel)

BEGIN_MESSAGE_MAP(CPlannexPanel, CNuvViewPanel)
ON_UPDATE_COMMAND_UI(ID_PLANNEX_PANEL, OnUpdatePanelCommand)
ON_WM_CREATE()
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(BCGM_CALENDAR_ON_SELCHANGED, OnCalendarSelChanged)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_SELECT_APPOINTMENT, OnSelectAppointment)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_LBUTTONDBLCLK, OnPlannerDblClk)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_KEYDOWN, OnPlannerKeyDown)
ON_UPDATE_COMMAND_UI(ID_PLANNEX_REFRESH_EPG, OnUpdateRefreshEPG)
ON_UPDATE_COMMAND_UI(ID_PLANNEX_REMOVE, OnUpdateRemoveRecord)
ON_UPDATE_COMMAND_UI(ID_PLANNEX_PROPERTIES, OnUpdateRecordCommand)
ON_COMMAND(ID_PLANNEX_REMOVE, OnRemoveRecord)
ON_COMMAND(ID_PLANNEX_PROPERTIES, OnRecordProperties)
ON_REGISTERED_MESSAGE(WM_RECORDPROPERTIES_CHANGED, OnRecordPropertiesChanged)
ON_COMMAND(ID_PLANNEX_ZAP, OnSwitchChannel)
ON_UPDATE_COMMAND_UI(ID_PLANNEX_ZAP, OnUpdateSwitchChannel)
ON_REGISTERED_MESSAGE(WM_APPLY_RECORDINFO_INTERSECT, OnApplyRecordInfoIntersect)
END_MESSAGE_MAP()

CView* CreatePluginPanel(CPluginCtrl* control) { return new CPlannexPanel(control); }

// Each mutex member works on the sync object of its list, and members are built in the order of
// their declaration: the lists must stay declared before the mutexes in the class.
CPlannexPanel::CPlannexPanel(CPluginCtrl* pControl)
    : m_MutexRecordingInfo(m_RecordingInfo.GetSyncObject()),
      m_MutexRecordingInfoPeriodicals(m_RecordingInfoPeriodicals.GetSyncObject()),
      m_pControl(pControl)
{
}

// Notices are switched off first, so that a planner torn down later does not send its select
// messages to a panel that is going away.
CPlannexPanel::~CPlannexPanel()
{
    // The appointments point into the lists: they go first.
    if (CBCGPPlannerManagerCtrl* planner = GetPlanner()) planner->SetNotifyParent(FALSE);
    m_pSelectedAppointment = nullptr;
}

CString CPlannexPanel::LoadText(UINT id) const
{
    CString text;
    // The cast is needed because the lookup is not const; when it has no text for the id, the
    // string resource is tried.
    if (!const_cast<CPlannexPanel*>(this)->LaodMessageString(id, text)) text.LoadString(id);
    return text;
}

int CPlannexPanel::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CNuvViewPanel::OnCreate(lpCreateStruct) == -1) return -1;
    // A splitter that cannot be made does not stop the panel: it comes up without panes.
    // GetCalendar and GetPlanner then return null, which is why their callers test the result.
    if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, kPaneFirst)) return 0;
    m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CMFCCalendarView), CSize(150, 100), nullptr);
    m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(CPlannerManagerViewExt), CSize(300, 100), nullptr);
    // The calendar column is meant to be 230 wide and is not shown below a width of 150; the
    // planner gets the rest.
    m_wndSplitter.SetColumnInfo(0, 230, 150);
    return 0;
}

void CPlannexPanel::OnSize(UINT, int cx, int cy)
{
    if (m_wndSplitter.GetSafeHwnd()) {
        m_wndSplitter.MoveWindow(0, 0, cx, cy);
        m_wndSplitter.RecalcLayout();
    }
}

CMFCCalendarView* CPlannexPanel::GetCalendarView() const
{
    return m_wndSplitter.GetSafeHwnd() ? dynamic_cast<CMFCCalendarView*>(m_wndSplitter.GetPane(0, 0)) : nullptr;
}

CPlannerManagerViewExt* CPlannexPanel::GetPlannerView() const
{
    return m_wndSplitter.GetSafeHwnd() ? dynamic_cast<CPlannerManagerViewExt*>(m_wndSplitter.GetPane(0, 1)) : nullptr;
}

CBCGPPlannerManagerCtrl* CPlannexPanel::GetPlanner() const
{
    CPlannerManagerViewExt* view = GetPlannerView();
    return view ? view->GetPlanner() : nullptr;
}

CBCGPCalendar* CPlannexPanel::GetCalendar() const
{
    CMFCCalendarView* view = GetCalendarView();
    return view ? view->GetCalendar() : nullptr;
}

CPlannexTooltipCtrl* CPlannexPanel::GetPlannexTip() { return dynamic_cast<CPlannexTooltipCtrl*>(GetTooltipCtrl()); }

// Returns the record an appointment stands for, or null for a null appointment, another
// appointment type or user data that is no CRecordInfo. The record belongs to the dated list and
// may vanish with the next merge or load, so a caller that opens a dialog or lets messages run has
// to copy it first.
CRecordInfo* CPlannexPanel::RecordOf(CBCGPAppointment* pApp)
{
    auto* app = dynamic_cast<CBGAppointment*>(pApp);
    return app ? dynamic_cast<CRecordInfo*>(app->GetUserData()) : nullptr;
}

void CPlannexPanel::OnInitialUpdate()
{
    CNuvViewPanel::OnInitialUpdate();
    CBCGPCalendar* calendar = GetCalendar();
    CBCGPPlannerManagerCtrl* planner = GetPlanner();
    if (calendar) calendar->SetDate(COleDateTime::GetCurrentTime());
    if (planner) {
        // The link is made from both sides: here the planner learns of the calendar, below the
        // calendar of the planner.
        planner->SetCalendar(calendar, FALSE);
        planner->SetScrollBarsStyle(1);
    }
    if (calendar && planner) {
        calendar->SetPlanner(planner, FALSE);
        calendar->EnableWeekNumbers(TRUE);
        // More than one day can be chosen; OnCalendarSelChanged turns the number of days into a
        // day, week or month view.
        calendar->EnableMutipleSelection(TRUE, -1, FALSE);
        calendar->SetVisualManagerStyle(TRUE);
        // The planner may not change appointments by itself, as that would leave the lists behind;
        // changes go through the panel's commands.
        planner->SetReadOnly(TRUE);
        // Without these notices the panel would not learn which appointment is selected, and
        // double click and keys would do nothing.
        planner->SetNotifyParent(TRUE);
        // The handler keeps a bare pointer to the panel, so it must not be called once the panel
        // is gone. The tip is fetched at each call because it may not have been created yet.
        planner->SetToolTipHandler([this](const CPoint& ptClient, const CPoint& ptScreen) {
            if (CPlannexTooltipCtrl* tip = GetPlannexTip()) tip->ShowFor(ptClient, ptScreen);
        });
    }
}

void CPlannexPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    // Cleared so that the control is told only once, even if this is called again.
    m_pControl = nullptr;
    CNuvViewPanel::BeforePanelDestroy();
}

void CPlannexPanel::OnViewBecomesActive()
{
    CNuvViewPanel::OnViewBecomesActive();
    // The panel may have been resized while another view was shown.
    if (CMFCCalendarView* view = GetCalendarView()) view->AdjustLayout();
}

void CPlannexPanel::OnUpdatePanelCommand(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(!IsViewActive() && IsReceiverOnline() && !IsReceiverBooting());
}

void CPlannexPanel::OnUpdateRefreshEPG(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }

void CPlannexPanel::OnUpdateRecordCommand(CCmdUI* pCmdUI)
{
    // Starts at 1, so that an answer the host does not fill in keeps the command disabled.
    int recording = 1;
    pCmdUI->Enable(m_pSelectedAppointment && !IsSuspended() && IsRecording(recording) && recording == 0 &&
                   IsViewActive());
}

// ---- appointments -----------------------------------------------------------------------------

int CPlannexPanel::RebuildAppointments()
{
    // Makes the planner match the lists: old appointments go, the templates' dated copies are made
    // anew, their run-time state is put back, and each record gets one appointment. Returns 0 and
    // leaves everything alone while a pane is missing.
    CBCGPPlannerManagerCtrl* planner = GetPlanner();
    if (!planner || !GetCalendar()) return 0;
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    // Has to come before RemoveAllPeriodicals, which deletes records that appointments point to.
    DropAppointments(FALSE);
    // The dated copies are made again; what the recording manager announced of them stays.
    CRecordInfoArray before(m_RecordingInfo);
    m_RecordingInfo.RemoveAllPeriodicals();
    // A receiver time of 0 counts as unknown, just like a failed call. No dated copies are made
    // then, and only the one-off entries are shown.
    double t = 0;
    if (GetReceiverTime(&t) && t != 0.0)
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             RecordPlan::MergeStartTime(before, t));
    // Has to follow the merge, because the state goes onto the new copies, which did not exist
    // before it.
    RecordPlan::CarryRunTimeState(m_RecordingInfo, before, RecordPlan::MissingBusy::Drop);
    for (int i = 0; i < m_RecordingInfo.GetSize(); ++i) {
        CRecordInfo* record = m_RecordingInfo.GetAt(i);
        if (!record) continue;
        // The corrections move both ends of the appointment. An entry at 20:15 with 45 minutes
        // (0.03125 days), a start correction of -5 and an end correction of 10 is shown from 20:10
        // to 21:10.
        const COleDateTime start(record->GetStartTime() + record->GetKorrekturStart() * kMinute);
        const COleDateTime finish(record->GetStartTime() + record->GetDuration() + record->GetKorrekturEnd() * kMinute);
        CString text = CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(record->GetTitel(), FALSE));
        text += u", ";
        text += CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(record->GetChannelName(), TRUE));
        auto* app = new CBGAppointment(start, finish, text, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT);
        app->SetUserData(record);
        // Once added, the appointment belongs to the planner; one that is refused is still ours
        // and is freed here.
        if (!planner->AddAppointment(app, TRUE, TRUE)) delete app;
    }
    // A plan emptied by a reload adds nothing that repaints: the gone appointments must leave the
    // screen too.
    planner->Invalidate();
    return 1;
}

int CPlannexPanel::UpdateAppointments()
{
    if (!GetPlanner() || !GetCalendar()) return 0;
    // The selection does not survive a rebuild: the selected object is deleted, and the new one
    // made for the same entry is not selected.
    m_pSelectedAppointment = nullptr;
    return RebuildAppointments();
}

// Takes all appointments off the planner and leaves the lists alone. The tip forgets its
// appointment first, as the planner is about to free it. The selection is cleared at the end in
// any case, also when there is no planner to send a notice. FALSE suits callers that rebuild right
// afterwards.
void CPlannexPanel::DropAppointments(BOOL bRedraw)
{
    if (m_pTip) m_pTip->Forget();
    if (CBCGPPlannerManagerCtrl* planner = GetPlanner()) planner->RemoveAllAppointments(bRedraw);
    m_pSelectedAppointment = nullptr;
}

int CPlannexPanel::ClearAppointments()
{
    // The appointments go before the lists are emptied, so that none is left pointing at a freed
    // record. TRUE repaints at once, since a rebuild need not follow.
    DropAppointments(TRUE);
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    m_RecordingInfoPeriodicals.RemoveAll();
    m_RecordingInfo.RemoveAll();
    return 1;
}

// ---- calendar and planner notices -------------------------------------------------------------

LRESULT CPlannexPanel::OnCalendarSelChanged(WPARAM, LPARAM lParam)
{
    CBCGPCalendar* calendar = GetCalendar();
    CBCGPPlannerManagerCtrl* planner = GetPlanner();
    // lParam carries the window handle of the sender; a notice from a calendar other than the
    // panel's own is ignored.
    if (!calendar || !planner || reinterpret_cast<HWND>(lParam) != calendar->GetSafeHwnd()) return 0;
    std::vector<COleDateTime> dates;
    calendar->GetSelectedDates(dates);
    const int n = static_cast<int>(dates.size());
    // With no day selected the planner goes to today; otherwise it goes to the earliest selected
    // day.
    COleDateTime first = COleDateTime::GetCurrentTime(), last;
    if (n > 0) calendar->GetMinMaxSelection(first, last);
    planner->SetDate(first, TRUE);
    // None or one day gives the day view, 2 to 7 days the week view and 8 or more the month view:
    // Monday to Friday makes 5 and so a week.
    const auto type = n >= 8   ? CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH
                      : n >= 2 ? CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK
                               : CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_DAY;
    // Another day within the same kind of view leaves the type alone; only a real change needs the
    // new layout.
    if (planner->GetType() != type) {
        planner->SetType(type, TRUE);
        m_wndSplitter.RecalcLayout();
    }
    return 0;
}

LRESULT CPlannexPanel::OnSelectAppointment(WPARAM wParam, LPARAM lParam)
{
    // The value is first turned back into the base type in which the planner sends it, so that
    // dynamic_cast can check the real type. A cast straight to CBGAppointment would skip that
    // check.
    auto* app = dynamic_cast<CBGAppointment*>(reinterpret_cast<CBCGPAppointment*>(lParam));
    if (wParam == 0) {
        // The planner tells before it frees one: nothing may keep pointing at it.
        m_pSelectedAppointment = nullptr;
        // The title is read from the record, so records have to be alive while the planner gives
        // up its selection. This is one more reason to drop the appointments before the lists
        // change.
        if (const CRecordInfo* record = RecordOf(app))
            CTRACE(CTRACE_LEVEL_DUMP, u"Appointment (%s) not selected...", record->GetTitel().GetString());
        return 0;
    }
    m_pSelectedAppointment = app;
    if (const CRecordInfo* record = RecordOf(app))
        CTRACE(CTRACE_LEVEL_DUMP, u"Appointment (%s) selected ...", record->GetTitel().GetString());
    return 0;
}

// Opens the properties dialog and changes nothing itself. The user's edit arrives later as
// WM_RECORDPROPERTIES_CHANGED and is dealt with in OnRecordPropertiesChanged.
void CPlannexPanel::OpenProperties(CBGAppointment* pApp)
{
    CRecordInfo* record = RecordOf(pApp);
    if (!record) return;
    int animation = 0;
    if (!GetPopupAnimationType(animation)) return;
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    CPoint pt;
    GetCursorPos(&pt);
    // The dialog works on a copy: the list's entry may go while it is open.
    const CRecordInfo copy(*record);
    CDlgRecordProperties::Popup(type, 1, pt, &copy, &m_LastRecordingInfo, animation, this, this);
}

LRESULT CPlannexPanel::OnPlannerDblClk(WPARAM, LPARAM lParam)
{
    CBCGPPlannerManagerCtrl* planner = GetPlanner();
    if (!planner) return 0;
    // Both halves are signed. Without the cast to short, a y of -1, sent as 0xFFFF, would be read
    // as 65535.
    const CPoint pt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    auto* app = dynamic_cast<CBGAppointment*>(planner->GetAppointmentFromPoint(pt));
    if (!app) return 0;
    // Selected here too, so that later commands act on the entry whose dialog was opened.
    m_pSelectedAppointment = app;
    OpenProperties(app);
    return 0;
}

LRESULT CPlannexPanel::OnPlannerKeyDown(WPARAM wParam, LPARAM)
{
    if (!m_pSelectedAppointment) return 0;
    if (wParam == VK_RETURN) {
        OpenProperties(m_pSelectedAppointment);
    } else if (wParam == VK_DELETE) {
        // The key follows the command's rule: nothing while a recording runs, never a busy entry.
        OnRemoveRecord();
    }
    return 0;
}

BOOL CPlannexPanel::CanRemoveSelected()
{
    // The record is tested first because RemoveRefusal does not object to an empty selection: with
    // no record it looks only at the suspend and recording states and may answer 0.
    return RecordOf(m_pSelectedAppointment) && IsViewActive() && RemoveRefusal() == 0 ? TRUE : FALSE;
}

// Returns the string id of the first reason against removing the selected entry, or 0. The order
// decides what the user reads: the entry's own state comes before a suspended receiver, and that
// before a running recording.
UINT CPlannexPanel::RemoveRefusal()
{
    // A pending or recording entry stays, and so does the template of one; from its corrected
    // start on a pending one that failed or still waits for its box may go, as in the recording
    // manager.
    if (const CRecordInfo* record = RecordOf(m_pSelectedAppointment)) {
        double now = 0;
        // A failed call may have left something in the variable, so it is put back to 0, the value
        // for an unknown time.
        if (!GetReceiverTime(&now)) now = 0;
        CLocalAutoMutex records(m_MutexRecordingInfo);
        if (!RecordPlan::IsRemovable(m_RecordingInfo, *record, now)) return IDS_NOT_REMOVABLE;
    }
    if (IsSuspended()) return IDS_NOT_REMOVABLE_SUSPEND;
    // A host that cannot tell whether it records is taken as recording.
    int recording = 1;
    if (!IsRecording(recording) || recording != 0) return IDS_NOT_REMOVABLE_RECORDING;
    return 0;
}

// Takes the selected entry out of the planner and the plan. It makes no check of its own whether
// that is allowed; OnRemoveRecord asks CanRemoveSelected first.
BOOL CPlannexPanel::RemoveSelected()
{
    CBCGPPlannerManagerCtrl* planner = GetPlanner();
    CBGAppointment* app = m_pSelectedAppointment;
    CRecordInfo* record = RecordOf(app);
    if (!planner || !record) return FALSE;
    // What is needed of the entry is read before its appointment goes.
    const CRecordInfo removed(*record);
    if (m_pTip) m_pTip->Forget();
    // Only this appointment goes here; the lists are changed after it, so that it does not point
    // at a deleted record in between.
    planner->RemoveAppointment(app, TRUE, TRUE);
    m_pSelectedAppointment = nullptr;
    {
        CLocalAutoMutex records(m_MutexRecordingInfo);
        CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
        if (removed.IsPeriodical()) {
            CRecordInfo copy(removed);
            // What the planner shows of a periodic entry is a dated copy, and removing only that
            // would bring it back at the next merge. The template is removed instead; the second
            // call runs only if the first one finds nothing.
            m_RecordingInfoPeriodicals.RemoveByID(&copy) || m_RecordingInfoPeriodicals.Remove(removed.GetID());
        } else {
            m_RecordingInfo.Remove(removed.GetID());
        }
    }
    // Called once the entry is gone, so that the lists noted in m_Unsaved no longer hold it.
    SetContentChanged();
    // Every occurrence of a removed template goes with it.
    UpdateAppointments();
    return TRUE;
}

// Serves both the command and the Delete key. The key does not pass through the command's
// enabling, so the check is made again here.
void CPlannexPanel::OnRemoveRecord()
{
    if (CanRemoveSelected()) {
        RemoveSelected();
        return;
    }
    // A refusal of a chosen recording says why; without one there is nothing to remove.
    if (!RecordOf(m_pSelectedAppointment) || !IsViewActive()) return;
    const UINT reason = RemoveRefusal();
    // The state may have changed since the first check, so that no reason is left by now; then
    // nothing is said.
    if (!reason) return;
    CTRACE(CTRACE_LEVEL_FAILURE, u"CPlannexPanel::OnRemoveRecord: the recording is not removed (reason %u)", reason);
    CString text;
    LaodMessageString(reason, text);
    if (text.IsEmpty()) text = u"A recording that runs or is about to start cannot be removed.";
    BGMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CPlannexPanel::OnUpdateRemoveRecord(CCmdUI* pCmdUI) { pCmdUI->Enable(CanRemoveSelected()); }

void CPlannexPanel::OnRecordProperties()
{
    if (m_pSelectedAppointment) OpenProperties(m_pSelectedAppointment);
}

BOOL CPlannexPanel::OnShowContextMenu(int x, int y)
{
    Popup(nullptr, nullptr, 0, 0, 0, 0);
    int recording = 0;
    const BOOL recordingKnown = IsRecording(recording);
    HMENU menu = CreatePopupMenu();
    if (!menu) return FALSE;
    for (size_t i = 0; i < sizeof(kMenuItems) / sizeof(kMenuItems[0]); ++i)
        AppendMenu(menu, MF_STRING, kMenuItems[i], LoadText(IDR_PLANNEX_CONTEXT * 10 + static_cast<UINT>(i)));
    CmdRouteMenu(menu);
    // Comes after the menu was routed, so that it has the last word: removal is greyed out while a
    // recording runs and also when the host cannot tell.
    if (!recordingKnown || recording) EnableMenuItem(menu, ID_PLANNEX_REMOVE, MF_GRAYED);
    // The host shows the menu and frees it.
    if (!Popup(menu, m_hWnd, 0, x, y, 0)) DestroyMenu(menu);
    return CNuvViewPanel::OnShowContextMenu(x, y);
}

CWnd* CPlannexPanel::AllocateToolTipCtrl()
{
    auto* tip = new CPlannexTooltipCtrl;
    if (!tip->CreateTip(this)) {
        delete tip;
        return nullptr;
    }
    // Kept only for a tip whose window exists. The panel uses this second pointer to make the tip
    // forget an appointment before it is freed.
    m_pTip = tip;
    return tip;
}

// ---- zap --------------------------------------------------------------------------------------

void CPlannexPanel::OnUpdateSwitchChannel(CCmdUI* pCmdUI)
{
    const CRecordInfo* record = RecordOf(m_pSelectedAppointment);
    BOOL enable = FALSE;
    if (record) {
        // pending and recording start at 1, so an answer that is not filled in keeps the command
        // disabled.
        int mode = 0, pending = 1, recording = 1;
        GetReceiverMode(mode);
        CString current;
        // Mode 1 stands for radio, so the current channel of the matching kind is asked for. An
        // unknown channel does not disable the command; only one that is known and equal does.
        const BOOL known = GetCurrentChannelID(current, mode == 1 ? 1 : 0);
        enable = !(known && current == record->GetChannelID()) && IsRecordingPending(pending) && pending == 0 &&
                 IsRecording(recording) && recording == 0 && !IsBussy() && IsReceiverOnline() && IsViewActive();
    }
    pCmdUI->Enable(enable);
}

void CPlannexPanel::OnSwitchChannel()
{
    // The watcher, the wait cursors and the LED last as long as their scope, so each of the early
    // returns below ends them too.
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTVWait(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    const CRecordInfo* selected = RecordOf(m_pSelectedAppointment);
    if (!selected) return;
    // The request lets the message loop run: the entry is copied first.
    const CRecordInfo record(*selected);
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, CNHttpReader::GetConnectDefaultTimeout(type),
                                                                CNHttpReader::GetReceiverDefaultTimeout(type), nullptr);
    if (!reader || CNHttpReader::ShouldAppQuit()) return;
    int mode = 0;
    GetReceiverMode(mode);
    CString current;
    // The entry's channel is already on. The host's values are set once more from the entry, so
    // that its bouquet becomes the current one, and no channel request is sent.
    if (GetCurrentChannelID(current, mode == 1 ? 1 : 0) && current == record.GetChannelID()) {
        SetCurrentChannelID(record.GetChannelID(), mode == 1);
        SetCurrentChannelName(record.GetChannelName(), mode == 1);
        SetCurrentBouquetID(record.GetBouquetID(), mode == 1);
        RemarkChannel();
        return;
    }
    // Only an open live window has a stream to restart after the zap.
    const BOOL miniTV = IsMiniTVEnabled() && IsMiniTVCreated();
    // The live stream is stopped before the receiver changes its mode or channel.
    if (miniTV) {
        DisplayStatusbarMessage(LoadText(IDS_MINITV_STOP), TRUE);
        EnableMiniTVStreaming(0, 0);
    }
    // Any display mode other than 1 counts as 0, so that the comparison and the request below see
    // only these two values.
    const int recordMode = record.GetBoxDisplayMode() == 1 ? 1 : 0;
    if (recordMode != mode) {
        if (!reader->SetReceiverMode(static_cast<_ReceiverDispalyMode>(recordMode))) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CPlannexPanel::OnSwitchChannel: Setting Receivermode failed...");
            return;
        }
        // The host hears of the new mode only after the receiver has taken it. The local value
        // follows, because the radio flag below is derived from it.
        mode = recordMode;
        SetReceiverMode(mode, 1, 0, 1, 0);
    }
    const BOOL radio = mode == 1;
    CChannel channel;
    channel.SetBouquetID(record.GetBouquetID());
    channel.SetID(record.GetChannelID());
    channel.SetName(record.GetChannelName());
    channel.SetSatIdx(record.GetSatIdx());
    CString text;
    // The text serves as a format string and needs exactly one placeholder, for a string.
    text.Format(LoadText(IDS_ZAP_TO), record.GetChannelName().GetString());
    DisplayStatusbarMessage(text, TRUE);
    // Sent at most twice, with the same channel and waiting time.
    if (!reader->SetChannel(&channel, GetChannelSwitchWaitTime())) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPlannexPanel::OnSwitchChannel: SetChannel failed...");
        if (!reader->SetChannel(&channel, GetChannelSwitchWaitTime())) {
            // The receiver still shows the old channel: the host must not be told otherwise.
            CTRACE(CTRACE_LEVEL_FAILURE, u"CPlannexPanel::OnSwitchChannel: SetChannel failed (second try)...");
            DisplayStatusbarMessage(u"", TRUE);
            return;
        }
    }
    // From here on the receiver has the new channel, so the host's idea of the current one is
    // brought into line.
    SetCurrentBouquetID(record.GetBouquetID(), radio);
    SetCurrentChannelID(record.GetChannelID(), radio);
    SetCurrentChannelName(record.GetChannelName(), radio);
    SetCurrentChannelSatIdx(record.GetSatIdx());
    // One text for each attempt: if the loop below gets more than three rounds, this array has to
    // grow with it, or the index runs past its end.
    static const char16_t* const kPidTraces[] = {
        u"CPlannexPanel::OnSwitchChannel: GetAllPIDs failed...",
        u"CPlannexPanel::OnSwitchChannel: GetAllPIDs second retry failed ...",
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs third try failed ..."};
    CPIDArray pids;
    BOOL havePids = FALSE;
    for (int attempt = 0; attempt < 3 && !havePids; ++attempt) {
        pids.RemoveAll();
        // Radio needs at least one audio or video PID, television two. If a television channel
        // first reports 1, the list is emptied and asked for again; an answer of 2 ends the loop.
        havePids = reader->GetAllPIDs(pids, 0, 0, 0, 0) && pids.GetAVCount() >= (radio ? 1 : 2);
        if (!havePids) CTRACE(CTRACE_LEVEL_FAILURE, kPidTraces[attempt]);
    }
    if (!havePids) return;
    const BOOL nameHD = CChannel::IsChannnelNameHD(record.GetChannelName());
    // A name marked as HD is taken as a sign of digital audio and, for television, of HD, even
    // when the PIDs show neither. Radio counts as stereo and never as HD.
    DisplayCurrentChannelAC3(pids.FindDigitalAudio() != nullptr || nameHD);
    DisplayCurrentChannelStereo(pids.FindStereo() != nullptr || radio);
    DisplayCurrentChannelHD(!radio && (nameHD || pids.FindHD() != nullptr));
    DisplayStatusbarMessage(LoadText(IDS_SUBCHANNELS), TRUE);
    CChannelArray subChannels;
    // A failed request counts as no sub-channels, and so does a list with a single entry.
    DisplayCurrentChannelSubChannelsExist(reader->GetAllSubChannels(subChannels, record.GetChannelID()) &&
                                          subChannels.GetSize() > 1);
    // Asked again because messages are handled during the requests and the live window may have
    // been closed meanwhile. Only television starts the stream again.
    if (miniTV && IsMiniTVCreated()) {
        DisplayStatusbarMessage(LoadText(IDS_MINITV_START), TRUE);
        if (!radio) EnableMiniTVStreaming(1, 0);
    }
    AddCurrentChannelToHistory(radio);
    PluginReloadParams(1, TRUE);
    RemarkChannel();
    UpdateCmdUI(1);
    DisplayStatusbarMessage(u"", TRUE);
}

// ---- plan rules -------------------------------------------------------------------------------

double CPlannexPanel::GetMergeStartTime()
{
    // With a pending or running entry the merge starts one minute before its corrected start, so
    // that this entry is still covered: 20:15 with a correction of -5 gives 20:09. Otherwise it
    // starts at the receiver's time, or at 0 if that is unknown. No lock is taken here; the
    // callers already hold the one for the dated records.
    CRecordInfo busy;
    if (m_RecordingInfo.IsRecordPending(busy) || m_RecordingInfo.IsRecording(busy))
        return busy.GetStartTime() + (busy.GetKorrekturStart() - 1) * kMinute;
    double t = 0;
    return GetReceiverTime(&t) ? t : 0.0;
}

int CPlannexPanel::MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                        int interval, double start)
{
    return RecordPlan::MergeViewPeriodicals(list, periodic, pEdited, interval, start);
}

// Places an entry in the plan and merges the templates again. The appointments stay dropped, so
// the caller has to call UpdateAppointments. The returned record belongs to the lists and must be
// copied before that call, which makes the dated copies anew.
CRecordInfo* CPlannexPanel::AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic)
{
    if (!pEntry) return nullptr;
    // Copied before anything is removed, since the pointer may lead to one of the dated copies
    // deleted below.
    const CRecordInfo entry(*pEntry);
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    DropAppointments(FALSE);
    m_RecordingInfo.RemoveAllPeriodicals();
    BOOL added = FALSE;
    CRecordInfo* placed = RecordPlan::Place(m_RecordingInfo, m_RecordingInfoPeriodicals, entry, wasPeriodic, added);
    if (added) SetContentChanged();
    MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), GetMergeStartTime());
    m_RecordingInfo.Sort();
    return placed;
}

BOOL CPlannexPanel::FindOverlap(CRecordInfoArray& trial, const CRecordInfo& candidate, CRecordInfo& first,
                                CRecordInfo& second)
{
    return trial.FindIntersection(candidate, first, second, GetSpanRecordingIsPending());
}

// ---- dialog answers ---------------------------------------------------------------------------

LRESULT CPlannexPanel::OnRecordPropertiesChanged(WPARAM, LPARAM lParam)
{
    auto* pair = reinterpret_cast<const CRecordInfo*>(lParam);
    if (!pair || !dynamic_cast<const CRecordInfo*>(static_cast<const CObject*>(pair))) return 0;
    // Only the first record is used here. The copy makes the rest independent of the sender's
    // memory.
    const CRecordInfo edited(pair[0]);
    CNuvViewPanelUILocker locker(this);
    // Both locks last from the lookup to the placing, so that the entry found is still the one
    // that gets replaced.
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    const CRecordInfo* old = RecordPlan::FindStored(m_RecordingInfo, edited);
    if (!old) {
        // Someone removed it meanwhile: the user hears that the edit was not applied.
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CPlannexPanel::OnRecordPropertiesChanged: the edited entry (%s) is no longer planned",
               edited.GetTitel().GetString());
        DisplayStatusbarMessage(LoadText(IDS_EDIT_DROPPED), TRUE);
        return 0;
    }
    // Read now and kept as a number, because old points into the list whose dated copies are
    // deleted further down.
    const int wasPeriodic = old->IsPeriodical() ? 1 : 0;
    // The trial: copies of both lists with the edit placed.
    CRecordInfoArray trial(m_RecordingInfo), trialPeriodicals(m_RecordingInfoPeriodicals);
    // The dated copies of the old templates go first; otherwise an edited template would be
    // compared with its own former occurrences.
    trial.RemoveAllPeriodicals();
    BOOL added = FALSE;
    RecordPlan::Place(trial, trialPeriodicals, edited, wasPeriodic, added);
    MergeViewPeriodicals(trial, trialPeriodicals, &edited, GetMergeInterval(), GetMergeStartTime());
    trial.Sort();
    CRecordInfo first, second;
    if (FindOverlap(trial, edited, first, second)) {
        int animation = 0;
        GetPopupAnimationType(animation);
        CPoint pt;
        GetCursorPos(&pt);
        // Released before the dialog opens, so that nobody has to wait for the lists because of
        // it. The user's choice comes back through OnApplyRecordInfoIntersect.
        periodicals.Unlock();
        records.Unlock();
        CDlgRecordIntersection::Popup(pt, &first, &second, &edited, 2, wasPeriodic, animation, this);
        return 0;
    }
    SetContentChanged();
    DropAppointments(FALSE);
    m_RecordingInfo.RemoveAllPeriodicals();
    RecordPlan::Place(m_RecordingInfo, m_RecordingInfoPeriodicals, edited, wasPeriodic, added);
    // No merge is needed after the placing: this call makes the dated copies anew and gives each
    // record its appointment.
    UpdateAppointments();
    return 0;
}

LRESULT CPlannexPanel::OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam)
{
    auto* record = dynamic_cast<CRecordInfo*>(reinterpret_cast<CObject*>(lParam));
    if (!record) return 0;
    // The low word is the action, the high word holds flags; its lowest bit says that the entry
    // was periodic before the edit. A wParam of 0x00010002 is thus action 2 for a formerly
    // periodic entry.
    WORD action = LOWORD(wParam);
    const WORD flags = HIWORD(wParam);
    const int wasPeriodic = flags & 1;
    const int autoCorrect = flags & CDlgRecordIntersection::m_nSigAutoCorret;
    // A periodic entry added as a one-off would not survive the next merge: it is placed instead.
    if (action == 1 && record->IsPeriodical()) action = 2;
    CRecordInfo entry;
    BOOL haveEntry = TRUE;
    // Action 0 places nothing and only chooses the entry for the correction below: the selected
    // record, the message's record if the selected appointment has none, or no entry without a
    // selection.
    if (action == 0) {
        if (const CRecordInfo* selected = RecordOf(m_pSelectedAppointment)) entry = *selected;
        else if (m_pSelectedAppointment) entry = *record;
        else haveEntry = FALSE;
    } else if (action == 1) {
        CLocalAutoMutex records(m_MutexRecordingInfo);
        CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
        DropAppointments(FALSE);
        // The list gets a copy of its own, since the record in the message belongs to the sender.
        auto* copy = new CRecordInfo(*record);
        m_RecordingInfo.Add(copy);
        // Taken before the merge and the sorting, while the pointer certainly leads to the new
        // record.
        entry = *copy;
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             GetMergeStartTime());
        m_RecordingInfo.Sort();
    } else if (action == 2) {
        entry = *AddOrUpdateRecord(record, wasPeriodic);
    } else {
        entry = *record;
    }
    BOOL corrected = FALSE;
    {
        CLocalAutoMutex records(m_MutexRecordingInfo);
        CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
        // Works on the list as the chosen action has left it. With action 0 and nothing selected
        // there is no entry, and nothing is corrected.
        if (autoCorrect && haveEntry) corrected = m_RecordingInfo.CorrectDuration(&entry, GetSpanRecordingIsPending());
    }
    // The appointments point into the lists, which may have changed: they are built again.
    UpdateAppointments();
    // Action 0 counts as a change only if a duration was really corrected.
    if (action != 0 || corrected) SetContentChanged();
    UpdateCmdUI(0);
    return 0;
}

// ---- the store --------------------------------------------------------------------------------

int CPlannexPanel::LoadRecordingInfo(int bRemoveElapsed)
{
    CLocalAutoMutex records(m_MutexRecordingInfo);
    double t = 0;
    const BOOL timeKnown = GetReceiverTime(&t) && t != 0.0;
    // Taken before the load replaces the list: it supplies the run-time state to carry over and
    // the start of the merge.
    CRecordInfoArray before(m_RecordingInfo);
    // The appointments are gone from here on, even if the load fails; both callers finish with
    // UpdateAppointments.
    DropAppointments(FALSE);
    // Elapsed entries are sorted out only when this is asked for and the receiver's time is known.
    // Otherwise no time is handed over.
    if (!RecordPlan::LoadDated(m_RecordingInfo, bRemoveElapsed == 1 && timeKnown ? &t : nullptr,
                               u"CPlannexPanel::LoadRecordingInfo: Loading failed..."))
        return 0;
    // What the recording manager announced of its entries survives the reload; the templates
    // (read first) give their dated copies back at once, so that theirs survives too.
    if (timeKnown) {
        CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             RecordPlan::MergeStartTime(before, t));
    }
    RecordPlan::CarryRunTimeState(m_RecordingInfo, before, RecordPlan::MissingBusy::Drop);
    return 1;
}

int CPlannexPanel::LoadRecordingInfoPeriodicals()
{
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    return RecordPlan::LoadList(kRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CPlannexPanel::LoadRecordingInfoPeriodicals: Loading fails...");
}

int CPlannexPanel::LoadLastRecordingInfo()
{
    return RecordPlan::LoadRecord(kLastRecordingInfo, m_LastRecordingInfo,
                                  u"CPlannexPanel::LoadLastRecordingInfo:Loading failed...",
                                  RecordPlan::OnDamage::Keep);
}

int CPlannexPanel::SaveRecordingInfo()
{
    // Afterwards the appointments and the dated copies are gone from memory too, so the view has
    // to be rebuilt after saving, whether it worked or not.
    CLocalAutoMutex records(m_MutexRecordingInfo);
    // The store takes the dated copies out of the list.
    DropAppointments(FALSE);
    return RecordPlan::SaveDated(m_RecordingInfo, u"CPlannexPanel::SaveRecordingInfo: Saving failed...");
}

int CPlannexPanel::SaveRecordingInfoPeriodicals()
{
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    return RecordPlan::SaveList(kRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CPlannexPanel::SaveRecordingInfoPeriodicals: Saving failed...");
}

int CPlannexPanel::SaveLastRecordingInfo()
{
    return RecordPlan::SaveRecord(kLastRecordingInfo, m_LastRecordingInfo,
                                  u"CPlannexPanel::SaveLastRecordingInfo: Saving failed...");
}

BOOL CPlannexPanel::LoadContent()
{
    try {
        // The templates come first because LoadRecordingInfo merges them into the dated list.
        if (!LoadRecordingInfoPeriodicals()) return 1;
        LoadRecordingInfo(TRUE);
        {
            CLocalAutoMutex records(m_MutexRecordingInfo);
            CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
            // The plan as just read becomes the base for edits that are not yet stored.
            m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
        }
        LoadLastRecordingInfo();
        UpdateAppointments();
    } catch (CArchiveException* e) {
        // MFC throws this exception as a pointer, and whoever catches it has to delete it.
        e->Delete();
        return 0;
    }
    return 1;
}

BOOL CPlannexPanel::SaveContent(BOOL)
{
    BOOL saved = FALSE;
    {
        // Held over all three saves, so that both lists are stored in the same state. The save
        // methods lock again inside, so the mutexes must let the same thread in more than once.
        CLocalAutoMutex records(m_MutexRecordingInfo);
        CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
        // The first failure ends the chain: the parts after it are not written, while those before
        // it are already stored.
        saved = SaveRecordingInfoPeriodicals() && SaveRecordingInfo() && SaveLastRecordingInfo();
        if (saved) m_Unsaved.Saved(m_RecordingInfo, m_RecordingInfoPeriodicals);
    }
    if (!saved) {
        // The edits stay, flagged, and nobody is told to reload a store that did not take them.
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CPlannexPanel::SaveContent: the record plan could not be stored, the edits are kept");
        UpdateAppointments();
        return FALSE;
    }
    // The base version is named on purpose: the panel's own one would also load, and the load
    // follows in the next line anyway.
    INuvPluginView::ResetContentChanged();
    LoadContent();
    ContentGuard guard(m_ContentGuard);
    PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, TRUE);
    return TRUE;
}

void CPlannexPanel::SetContentChanged(BOOL bChanged)
{
    CNuvViewPanel::SetContentChanged(bChanged);
    // Clearing the flag leaves the noted edits alone; only setting it records the present lists.
    if (!bChanged) return;
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    m_Unsaved.Note(m_RecordingInfo, m_RecordingInfoPeriodicals);
}

void CPlannexPanel::ResetContentChanged()
{
    // Throws away edits that were not stored: the flag is cleared and the stored plan read over
    // the lists.
    INuvPluginView::ResetContentChanged();
    LoadContent();
}

// ---- levels -----------------------------------------------------------------------------------

BOOL CPlannexPanel::OnLevelReceiverTypeChanged(tagBASEPARAM*)
{
    // Emptied before the load because LoadRecordingInfo carries run-time state over from the list
    // it finds, and that would be the former receiver's. This happens even while the guard is up;
    // only the load is skipped then.
    ClearAppointments();
    if (m_ContentGuard == 0) LoadContent();
    return TRUE;
}

BOOL CPlannexPanel::OnLevelResetBaseParam(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelResetBaseParam(pBaseParam);
    // Without a receiver that is online and fully started the plan is shown empty;
    // OnLevelSetNormal and OnLevelSetHigh load it again.
    if (IsReceiverBooting() || !IsReceiverOnline()) ClearAppointments();
    return result;
}

BOOL CPlannexPanel::OnLevelSetNormal(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelSetNormal(pBaseParam);
    if (m_ContentGuard == 0) LoadContent();
    return result;
}

BOOL CPlannexPanel::OnLevelSetHigh(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelSetHigh(pBaseParam);
    if (m_ContentGuard == 0) LoadContent();
    return result;
}

BOOL CPlannexPanel::OnLevelReloadContent(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelReloadContent(pBaseParam);
    if (m_ContentGuard != 0) return result;
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CLocalAutoMutex periodicals(m_MutexRecordingInfoPeriodicals);
    // Both lists are copied with their unsaved edits before the load overwrites them; Rebase needs
    // these copies to put the edits back on top.
    CRecordInfoArray before(m_RecordingInfo);
    CRecordInfoArray beforePeriodic(m_RecordingInfoPeriodicals);
    if (LoadRecordingInfoPeriodicals()) {
        // Unlike in LoadContent, elapsed entries are not sorted out here.
        LoadRecordingInfo(FALSE);
        // Edits not yet stored stay on top of what another view stored.
        if (!IsContentChanged()) m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
        else if (!m_Unsaved.Rebase(m_RecordingInfo, m_RecordingInfoPeriodicals, before, beforePeriodic))
            INuvPluginView::ResetContentChanged();
        LoadLastRecordingInfo();
        // Comes last, because Rebase may have changed the lists after the load.
        UpdateAppointments();
    }
    return result;
}

int CPlannexPanel::OnContentItemChanged(LPCTSTR lpszItemID, int nMode)
{
    if (nMode == RecordPlan::ContentItemRecording && lpszItemID) {
        // The recording manager started this entry: it cannot be removed here while it runs.
        CLocalAutoMutex records(m_MutexRecordingInfo);
        if (!RecordPlan::TakeItemState(m_RecordingInfo, lpszItemID, nMode)) return 0;
        // Brings the commands up to date at once, since removal now depends on the new state. The
        // appointments can stay, as no record was removed.
        UpdateCmdUI(1);
        return 1;
    }
    // A finished entry is taken out only while both panes exist, because RebuildAppointments does
    // nothing without them.
    if (nMode != RecordPlan::ContentItemFinished || !lpszItemID || !GetPlanner() || !GetCalendar()) return 0;
    CTRACE(CTRACE_LEVEL_DUMP, u"CPlannexPanel::OnContentItemChanged: ItemID=%s", lpszItemID);
    CString channelID, epgID;
    // The item id joins channel and EPG id; the entry is searched for by both parts.
    CRecordInfo::SplitChannelAndEPGID(lpszItemID, channelID, epgID);
    CLocalAutoMutex records(m_MutexRecordingInfo);
    CRecordInfo* found = m_RecordingInfo.FindRecordInfo(channelID, epgID);
    if (!found) return 0;
    // Has to come before the removal: an appointment still points at this record, and the drop
    // inside RebuildAppointments would be too late.
    DropAppointments(FALSE);
    m_RecordingInfo.Remove(found);
    RebuildAppointments();
    return 1;
}
