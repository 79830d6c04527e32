/*
 * Edits the connection settings (host, port, user, password) and shows the web page they lead to.
 * Settings travel from the archive through Serialize into the members and through UpdateData into
 * the fields; SaveContent takes the way back and then opens the page again. View and receiver
 * events send the web view to the server's address or to its home page, and then work out anew
 * whether navigating is locked. A separate thread polls the monitor and posts copies of its
 * entries to the window; m_Lock is shared between that loop and the navigation methods.
 */
#include "MPCSFormPanel.h"

#include <QLineEdit>

#include "BGMessageBox.h"
#include "CBGWaitCursor.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "LocalAutoMutex.h"
#include "MPCSMonitor.h"
#include "Menu.h"
#include "NuvViewPanelGuards.h"
#include "PluginDisplayItems.h"
#include "PluginShell.h"
#include "ProtectedText.h"
#include "Resources.h"
#include "SafeTickCount.h"
#include "SettingsArchive.h"
#include "Trace.h"
#include "WndResizer.h"

// The lParam carries a heap-allocated CMonitorInfoArray, which belongs to the receiver once the
// message is posted.
const UINT WM_MPCS_MONITOR_UPDATE_VIEW = RegisterWindowMessage(u"MPCS_MONITOR_UPDATE_VIEW");
const TCHAR CMPCSFormPanel::szConnectionLocation[] = u"KAMVAT\\CONNECTION";

namespace {
// LoadLayout and SaveLayout must use the same key, or a saved layout is not found again.
const TCHAR kContainer[] = u"CMPCSFormPanel::MainContainer";

// Compares the whole language id, so other variants of German, such as 3079 for Austria, get the
// English texts.
BOOL German() { return GetUserDefaultUILanguage() == 1031; }

// Dialog units of the form's font ("MS Shell Dlg" 8) in pixels.
CRect DialogRect(int x, int y, int cx, int cy)
{
    // Scales both edges, not the size, so that neighbours round alike. For (69, 4, 87, 15) the
    // edges are 103, 6, 234 and 30, which makes a field 131 by 24 pixels.
    return CRect(x * 3 / 2, y * 13 / 8, (x + cx) * 3 / 2, (y + cy) * 13 / 8);
}

// Gives null when the widget is missing or is no QLineEdit, so callers test the result first.
QLineEdit* LineEdit(CWnd& wnd) { return qobject_cast<QLineEdit*>(wnd.GetWidget()); }

// The port field as a number from 0 to 65535; FALSE otherwise.
BOOL ParsePort(const CString& text, UINT& port)
{
    CString t = text;
    t.Trim();
    // Five digits at most keep v below 100000, so the sum cannot overflow; 65536 gets through here
    // and fails the range test below.
    if (t.IsEmpty() || t.GetLength() > 5) return FALSE;
    UINT v = 0;
    for (int i = 0; i < t.GetLength(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return FALSE;
        v = v * 10 + static_cast<UINT>(t[i] - u'0');
    }
    if (v > 65535) return FALSE;
    // Written only on success; a refused text leaves the caller's value alone.
    port = v;
    return TRUE;
}
}  // namespace

BEGIN_MESSAGE_MAP(CMPCSFormPanel, CNuvFormViewPanel)
ON_WM_CREATE()
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(WM_HTMLVIEW_NOTIFY, OnContextMenu)
ON_REGISTERED_MESSAGE(WM_MPCS_MONITOR_UPDATE_VIEW, OnMonitorUpdateView)
ON_COMMAND(ID_KAMVAT_REFRESH, OnRefresh)
ON_UPDATE_COMMAND_UI(ID_KAMVAT_PANEL, OnUpdatePanel)
ON_UPDATE_COMMAND_UI(ID_KAMVAT_REFRESH, OnUpdateRefresh)
END_MESSAGE_MAP()

CMPCSFormPanel::CMPCSFormPanel(CPluginCtrl* pControl)
    : CNuvFormViewPanel(1209u),
      m_ReadThread(&CMPCSFormPanel::ReadThreadProc, this, u"CMPCSFormPanel", 0),
      m_pControl(pControl)
{
}

CMPCSFormPanel::~CMPCSFormPanel()
{
    // The thread comes first because its procedure uses m_pMonitor and deletes it on leaving. It
    // also nulls the pointer, so the delete below is harmless after that and still frees a monitor
    // the thread did not take down.
    m_ReadThread.StopThread(TRUE);
    delete m_pMonitor;
    m_pMonitor = nullptr;
    m_strPassword.Empty();
}

int CMPCSFormPanel::OnCreate(LPCREATESTRUCT)
{
    // Any child that cannot be created ends the method with -1, which makes the framework give up
    // the whole window.
    const BOOL de = German();
    const struct {
        const TCHAR* de;
        const TCHAR* en;
        int x, y, cx, cy;
    } labels[] = {{u"CS Adresse", u"CS Address", 8, 11, 44, 9},
                  {u"CS Port", u"CS Port", 172, 11, 39, 9},
                  {u"User", u"User", 8, 30, 44, 9},
                  {u"Passwort", u"Password", 172, 29, 39, 9}};
    for (int i = 0; i < 4; ++i) {
        const auto& l = labels[i];
        if (!m_labels[i].Create(de ? l.de : l.en, WS_CHILD | WS_VISIBLE, DialogRect(l.x, l.y, l.cx, l.cy), this,
                                0xFFFF))
            return -1;
    }
    const struct {
        CBGEdit* edit;
        UINT id;
        int x, y;
        UINT tip;
    } edits[] = {{&m_editHost, IDC_KAMVAT_HOST, 69, 4, 1240},
                 {&m_editPort, IDC_KAMVAT_PORT, 213, 4, 1241},
                 {&m_editUser, IDC_KAMVAT_USER, 69, 24, 1242},
                 {&m_editPassword, IDC_KAMVAT_PASSWORD, 213, 23, 1243}};
    for (const auto& e : edits) {
        if (!e.edit->Create(WS_CHILD | WS_VISIBLE, DialogRect(e.x, e.y, 87, 15), this, e.id)) return -1;
        // textEdited fires for the user's typing but not for setText, so filling the fields in
        // UpdateData does not mark the content changed.
        if (QLineEdit* line = LineEdit(*e.edit)) {
            // Typing marks the content changed, so that the host offers to save it.
            QObject::connect(line, &QLineEdit::textEdited, line, [this](const QString&) { SetContentChanged(TRUE); });
            CString tip;
            if (PluginLoadString(e.tip, tip)) line->setToolTip(QString::fromUtf16(tip.GetString()));
        }
    }
    // Masks the display only; text() still returns the real password for UpdateData.
    if (QLineEdit* pwd = LineEdit(m_editPassword)) pwd->setEchoMode(QLineEdit::Password);
    if (!m_HtmlCtrl.Create(WS_CHILD | WS_VISIBLE, DialogRect(7, 48, 431, 277), this, IDC_KAMVAT_WEB)) return -1;
    return 0;
}

void CMPCSFormPanel::OnSize(UINT, int, int)
{
    // Sizes can arrive before a resizer exists, and this handler does not create one.
    if (m_pResizer) m_pResizer->OnResize();
}

CWndResizer* CMPCSFormPanel::GetResizer()
{
    // Made on first use, because Hook needs the window; before that callers get null and have to
    // cope with it.
    if (!m_pResizer && GetSafeHwnd()) {
        m_pResizer = std::make_unique<CWndResizer>();
        m_pResizer->Hook(this);
    }
    return m_pResizer.get();
}

BOOL CMPCSFormPanel::SetLayout()
{
    if (CWndResizer* r = GetResizer()) r->SetAnchor(IDC_KAMVAT_WEB, ANCHOR_ALL);
    return TRUE;
}

BOOL CMPCSFormPanel::LoadLayout()
{
    CWndResizer* r = GetResizer();
    return r ? r->LoadState(kContainer) : FALSE;
}

// Reads the member directly, so that saving does not create a resizer just to store an untouched
// layout.
BOOL CMPCSFormPanel::SaveLayout() { return m_pResizer ? m_pResizer->SaveState(kContainer) : FALSE; }

void CMPCSFormPanel::BeforePanelDestroy()
{
    // The control is told first, while the panel is still whole.
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

BOOL CMPCSFormPanel::IsWebViewValid() const
{
    // Both the hosting control and the view inside it need a window. A TRUE result is what allows
    // the other methods to use GetHtmlView() without a null test.
    CBGHtmlView* view = m_HtmlCtrl.GetSafeHwnd() ? m_HtmlCtrl.GetHtmlView() : nullptr;
    return view && view->GetSafeHwnd() ? TRUE : FALSE;
}

// ---- data ---------------------------------------------------------------------------------

BOOL CMPCSFormPanel::UpdateData(BOOL bSaveAndValidate)
{
    // All four line edits are checked up front, because the two lambdas below dereference them
    // untested.
    CBGEdit* fields[] = {&m_editHost, &m_editPort, &m_editUser, &m_editPassword};
    for (CBGEdit* f : fields)
        if (!LineEdit(*f)) return FALSE;
    auto text = [](CBGEdit& e) { return CString(reinterpret_cast<const char16_t*>(LineEdit(e)->text().utf16())); };
    if (bSaveAndValidate) {
        UINT port = 0;
        const CString typed = text(m_editPort);
        // The port is tested before any member is assigned, so a refused field leaves all four
        // members as they were.
        if (!ParsePort(typed, port)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSFormPanel::UpdateData: the port must be a number from 0 to 65535...");
            // The field check's own words: the range for a number, else that a number is wanted.
            bool number = false;
            // Typed 70000 or -5 parses as a number and brings the range message; abc or an empty
            // field brings the other one.
            QString(reinterpret_cast<const QChar*>(typed.GetString()), typed.GetLength()).trimmed().toLongLong(&number);
            CString message;
            if (number) {
                CString format;
                LaodMessageString(IDS_RANGE_INT, format);
                message.Format(format, 0, 65535);
            } else {
                LaodMessageString(IDS_PARSE_INT, message);
            }
            BGMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
            m_editPort.SetFocus();
            return FALSE;
        }
        m_strHost = text(m_editHost);
        m_nPort = port;
        m_strUser = text(m_editUser);
        m_strPassword = text(m_editPassword);
        return TRUE;
    }
    auto set = [](CBGEdit& e, const CString& s) { LineEdit(e)->setText(QString::fromUtf16(s.GetString())); };
    set(m_editHost, m_strHost);
    set(m_editPort, CString(std::to_string(m_nPort).c_str()));
    set(m_editUser, m_strUser);
    set(m_editPassword, m_strPassword);
    return TRUE;
}

void CMPCSFormPanel::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        CString stored;
        // Throwing here stops the save before anything is written to the archive, so a password
        // that could not be protected is not stored.
        if (!ComvaraProtectText(m_strPassword, stored)) AfxThrowArchiveException(CArchiveException::genericException);
        ar << m_strHost << static_cast<int>(m_nPort) << m_strUser << stored;
    } else {
        int port = 0;
        CString stored, clear;
        // The reading order must match the writing order: host, port as int, user, password.
        ar >> m_strHost;
        ar >> port;
        m_nPort = static_cast<UINT>(port);
        ar >> m_strUser;
        ar >> stored;
        // A password stored in the clear (older archives) is taken as it stands.
        if (!ComvaraUnprotectText(stored, clear))
            CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSFormPanel::LoadContent: the stored password cannot be opened");
        m_strPassword = clear;
    }
}

BOOL CMPCSFormPanel::LoadContent()
{
    // Puts the current members back into the fields, so that typed text is dropped even when
    // nothing is stored and the method returns early.
    if (GetSafeHwnd()) UpdateData(FALSE);
    const SettingsLoadResult r =
        ComvaraLoadSettingsArchive(szConnectionLocation, u"CMPCSFormPanel", [this](CArchive& ar) { Serialize(ar); });
    if (r == SettingsLoadResult::NotStored || r == SettingsLoadResult::Failed) return FALSE;
    // Damaged settings are only traced; the panel goes on with whatever the members hold now.
    if (r == SettingsLoadResult::Damaged)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSFormPanel::LoadContent: Loading failed...");
    // Calls the base version by name: this class's own override calls LoadContent and would
    // recurse without end.
    CNuvFormViewPanel::ResetContentChanged();
    if (GetSafeHwnd()) UpdateData(FALSE);
    return TRUE;
}

BOOL CMPCSFormPanel::SaveContent(BOOL)
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    // UpdateData overwrites the members before the archive is written, so the old values are kept
    // for a failed write. With 80 stored and 8080 typed, m_nPort returns to 80 while the field
    // still shows 8080.
    const CString host = m_strHost, user = m_strUser, password = m_strPassword;
    const UINT port = m_nPort;
    // A refused field leaves the page as it is, beside the message that says why.
    if (!UpdateData(TRUE)) return FALSE;
    GoHome();
    const BOOL written =
        ComvaraSaveSettingsArchive(szConnectionLocation, u"CMPCSFormPanel", [this](CArchive& ar) { Serialize(ar); });
    if (!written) {
        // The typed values stay in the fields and the content stays marked changed, so nothing
        // the user typed is lost; the members go back to what is stored.
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSFormPanel::SaveContent: Saving failed...");
        m_strHost = host;
        m_nPort = port;
        m_strUser = user;
        m_strPassword = password;
        return FALSE;
    }
    // Also reads the settings just written back into the members, so the page opens with the
    // stored values.
    ResetContentChanged();
    NavigateOSCamWebIf();
    return TRUE;
}

void CMPCSFormPanel::ResetContentChanged()
{
    // Clearing the mark means going back to the stored state: LoadContent replaces edits that were
    // not saved.
    CNuvFormViewPanel::ResetContentChanged();
    LoadContent();
}

// ---- navigation ---------------------------------------------------------------------------

BOOL CMPCSFormPanel::NavigateOSCamWebIf()
{
    CLocalAutoMutex lock(&m_Lock, 0);
    CBGHtmlView* view = m_HtmlCtrl.GetSafeHwnd() ? m_HtmlCtrl.GetHtmlView() : nullptr;
    if (view) {
        // User and password are handed over before Navigate2, so they are in place when the page
        // is requested.
        view->SetUser(m_strUser);
        view->SetPWD(m_strPassword);
        view->SetSilent(TRUE);
    }
    // A valid view also proves that the pointer fetched above is not null.
    if (!IsWebViewValid()) return FALSE;
    CBGWaitCursor wait(GetSafeHwnd(), this);
    CString address = CString(u"http://") + m_strHost + u":" + CString(std::to_string(m_nPort).c_str());
    view->Navigate2(address);
    return TRUE;
}

void CMPCSFormPanel::GoHome()
{
    // The lock ends with this method, so SaveContent no longer holds it when it navigates again.
    CLocalAutoMutex lock(&m_Lock, 0);
    CBGWaitCursor wait(GetSafeHwnd(), this);
    if (IsWebViewValid()) GetHtmlView()->Navigate2(BROWSER_HOME);
}

void CMPCSFormPanel::UpdateNavigationLock()
{
    if (!IsWebViewValid()) return;
    // Each call works the lock out anew from the receiver's state, so it can be repeated freely.
    // One reason is enough: a receiver that is online and not booting still locks while MiniTV
    // runs.
    GetHtmlView()->LockNavigating(IsMiniTVRunning() || IsReceiverBooting() || !IsReceiverOnline());
}

void CMPCSFormPanel::OnInitialUpdate()
{
    // Loaded ahead of the base class's update; the result is ignored, since without stored
    // settings the panel keeps its members' values.
    LoadContent();
    CNuvFormViewPanel::OnInitialUpdate();
    // Makes this window the target of the view's notifications, which the message map passes to
    // OnContextMenu.
    if (CBGHtmlView* view = m_HtmlCtrl.GetSafeHwnd() ? m_HtmlCtrl.GetHtmlView() : nullptr)
        view->SetNotifyWindow(GetSafeHwnd());
}

void CMPCSFormPanel::OnViewBecomesActive()
{
    CNuvFormViewPanel::OnViewBecomesActive();
    // The page is requested first and the lock is settled last; the other event handlers keep this
    // order too.
    NavigateOSCamWebIf();
    UpdateNavigationLock();
}

void CMPCSFormPanel::OnViewBecomesInactive()
{
    CNuvFormViewPanel::OnViewBecomesInactive();
    GoHome();
    UpdateNavigationLock();
}

void CMPCSFormPanel::BeforeRelease()
{
    // The view must leave the page before the base class begins its release.
    GoHome();
    CNuvFormViewPanel::BeforeRelease();
}

BOOL CMPCSFormPanel::OnLevelResetBaseParam(tagBASEPARAM* p)
{
    CNuvFormViewPanel::OnLevelResetBaseParam(p);
    GoHome();
    UpdateNavigationLock();
    return TRUE;
}

BOOL CMPCSFormPanel::OnLevelInitialize(tagBASEPARAM* p)
{
    CNuvFormViewPanel::OnLevelInitialize(p);
    NavigateOSCamWebIf();
    UpdateNavigationLock();
    return TRUE;
}

BOOL CMPCSFormPanel::OnLevelSystemWakeup(tagBASEPARAM* p)
{
    {
        // The inner block ends the wait cursor and the UI lock before the navigation below, which
        // sets a wait cursor of its own. The offline state is also updated before the page is
        // requested.
        CBGWaitCursor wait(GetSafeHwnd(), this);
        CNuvViewPanelUILocker locker(this);
        CNuvFormViewPanel::OnLevelSystemWakeup(p);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMPCSFormPanel::OnLevelSystemWakeup: Try connecting OSCam...");
        if (IsWebViewValid()) GetHtmlView()->SetOffline(!IsReceiverOnline());
    }
    NavigateOSCamWebIf();
    UpdateNavigationLock();
    return TRUE;
}

BOOL CMPCSFormPanel::OnLevelSystemSuspend(tagBASEPARAM* p)
{
    {
        CBGWaitCursor wait(GetSafeHwnd(), this);
        CNuvViewPanelUILocker locker(this);
        CNuvFormViewPanel::OnLevelSystemSuspend(p);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMPCSFormPanel::OnLevelSystemSuspend: Diconnecting OSCam...");
        // Offline whatever the receiver reports, unlike on wakeup, where its online state decides.
        if (IsWebViewValid()) GetHtmlView()->SetOffline(TRUE);
    }
    GoHome();
    UpdateNavigationLock();
    return TRUE;
}

BOOL CMPCSFormPanel::OnMiniTVActivityChanged(BOOL bActive)
{
    CNuvFormViewPanel::OnMiniTVActivityChanged(bActive);
    // Only the lock depends on MiniTV; the page shown stays where it is.
    UpdateNavigationLock();
    return TRUE;
}

BOOL CMPCSFormPanel::OnLevelRecordingIsPending(tagBASEPARAM* p)
{
    CNuvFormViewPanel::OnLevelRecordingIsPending(p);
    UpdateNavigationLock();
    return TRUE;
}

// ---- commands and menus -------------------------------------------------------------------

BOOL CMPCSFormPanel::OnShowContextMenu(int x, int y)
{
    Popup(nullptr, nullptr, 0, 0, 0, 0);
    HMENU menu = CreatePopupMenu();
    // Still TRUE without a menu, so OnContextMenu reports the notification as handled.
    if (!menu) return TRUE;
    AppendMenu(menu, MF_STRING, ID_KAMVAT_REFRESH, German() ? u"Aktualisieren" : u"Refresh");
    CmdRouteMenu(menu);
    // The host takes the popup.
    Popup(menu, GetSafeHwnd(), 0, x, y, 0);
    return TRUE;
}

LRESULT CMPCSFormPanel::OnContextMenu(WPARAM, LPARAM lParam)
{
    // The casts to short keep the sign, since coordinates left of or above the primary screen are
    // negative: a low word of 0xFFF6 becomes -10, not 65526.
    return OnShowContextMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))) ? 1 : 0;
}

LRESULT CMPCSFormPanel::OnMonitorUpdateView(WPARAM, LPARAM lParam)
{
    // Ends the life of the copy ReadThreadProc posted; the thread deletes it only when posting
    // fails.
    delete reinterpret_cast<CMonitorInfoArray*>(lParam);
    return 1;
}

void CMPCSFormPanel::OnRefresh()
{
    if (IsWebViewValid()) GetHtmlView()->Refresh2(0);
}

void CMPCSFormPanel::OnUpdatePanel(CCmdUI* pCmdUI)
{
    // Differs from OnUpdateRefresh only in IsViewActive, so for one and the same state at most one
    // of the two commands is enabled: this one while the view is inactive, refresh while it is
    // active.
    pCmdUI->Enable(!IsViewActive() && IsReceiverOnline() && !IsBussy() && !IsMiniTVRunning());
}

void CMPCSFormPanel::OnUpdateRefresh(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsViewActive() && IsReceiverOnline() && !IsBussy() && !IsMiniTVRunning());
}

// ---- monitor poll loop --------------------------------------------------------------------

UINT CMPCSFormPanel::ReadThreadProc(LPVOID pData)
{
    auto* panel = static_cast<CMPCSFormPanel*>(pData);
    if (!panel) return static_cast<UINT>(-1);
    const HSIGNAL stop = panel->m_ReadThread.GetSignalStop();
    // Fetched once, so the later window test and the post work on the handle alone.
    const HWND hWnd = panel->GetSafeHwnd();
    ULONGLONG next = CSafeTickCount::GetSafeTickCount();
    // Anything but a timeout counts as a stop, a failed wait included. The jump still passes
    // through the cleanup at the end.
    if (WaitForSingleSignal(stop, 10) != WAIT_TIMEOUT) goto done;
    for (;;) {
        // The waits come first: the first pass follows them, later ones every POLL_INTERVAL.
        if (WaitForSingleSignal(stop, 100) != WAIT_TIMEOUT) break;
        if (WaitForSingleSignal(stop, 10) != WAIT_TIMEOUT) break;
        // Idle rounds go back to the waits before the lock is taken, so a stop is noticed within a
        // round however long the interval is. With next at 5000, a tick of 5000 still waits and
        // 5110 starts a pass.
        if (CSafeTickCount::GetSafeTickCount() <= next) continue;
        CLocalAutoMutex lock(&panel->m_Lock, 0);
        // Asked again because taking the lock may have used up time.
        if (WaitForSingleSignal(stop, 10) == WAIT_TIMEOUT && panel->m_pMonitor) {
            BOOL read = FALSE;
            {
                // The block limits the LED to the read itself.
                CNuvViewPanelNetworkLED led(panel, TRUE);
                read = panel->m_pMonitor->ReadClientInfo();
            }
            if (read) {
                // The read can take long, so both the stop signal and the window are checked
                // before a copy is made.
                if (WaitForSingleSignal(stop, 10) != WAIT_TIMEOUT || !IsWindow(hWnd)) break;
                // The window gets its own copy, because the monitor's entries stay with this
                // thread for the next read.
                CMonitorInfoArray* copy = panel->m_pMonitor->GetEntries().Clone();
                if (!::PostMessage(hWnd, WM_MPCS_MONITOR_UPDATE_VIEW, 0, reinterpret_cast<LPARAM>(copy))) {
                    CTRACE(CTRACE_LEVEL_FAILURE, u"CMPCSFormPanel::ReadThreadProc: Can't send Monitor-Infos");
                    delete copy;
                }
            }
        }
        // Counted from the end of the pass, so a slow read does not cause the next one to follow
        // at once; a failed read waits just as long.
        next = CSafeTickCount::GetSafeTickCount() + POLL_INTERVAL;
    }
done:
    // Reached by every way out of the loop. Nulling the pointer keeps the destructor from deleting
    // the monitor a second time.
    if (panel->m_pMonitor) {
        panel->m_pMonitor->Disconnect();
        delete panel->m_pMonitor;
        panel->m_pMonitor = nullptr;
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMPCSFormPanel::ReadThreadProc: Terminating Kamvat ...");
    return 0;
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CMPCSFormPanel(control); }
