/*
 * Builds and runs the program's main window on top of a Qt widget: ribbon, central view, status
 * bar, tray icon, timers and themes. Commands from menus, accelerators and the tray enter through
 * OnCommand and are routed by OnCmdMsg to the view, the frame, the host's plugins, the application
 * and the ribbon. What the frame can't decide itself it asks of the host interface returned by
 * GetHost, which may be null. Timer ids, the blink phase and the tray flags are shared between the
 * methods that start an activity, OnTimer, which advances it, and OnDestroy, which stops it.
 * OnCreate must have succeeded before the status bar and icon methods have controls to act on.
 */
#include "MainFrame.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "BCGKit.h"
#include "CBGCoreTools.h"
#include "CBGPopupWindow.h"
#include "CBGRibbonButton.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "GdiBitmap.h"
#include "KitMenu.h"
#include "MainFrameHost.h"
#include "Menu.h"
#include "Resources.h"
#include "ThreadedTimer.h"
#include "Trace.h"
#include "UiThread.h"
#include "private/IconPrivate.h"

#ifndef HTCLIENT
#define HTCLIENT 1
#endif
#ifndef MAKELPARAM
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#endif
#ifndef AFX_IDW_PANE_FIRST
#define AFX_IDW_PANE_FIRST 0xE900
#endif

IMPLEMENT_DYNCREATE(CMainFrame, CBGFrameWnd)

const UINT CMainFrame::WM_ONUPDATE_MAINFRAME = RegisterWindowMessage(u"QANVSNG_WM_OnUpdateMainFrame");
const UINT CMainFrame::WM_SYSTEMTRAY_NOTIFY = RegisterWindowMessage(u"QANVSNG_WM_SYSTEMTRAY_NOTIFY");

// Static, so one look applies to the whole program; the constructor loads it from the stored
// settings and OnApplicationLook changes and stores it.
int CMainFrame::m_nCurrentLook = CMainFrame::ID_LOOK_DEFAULT;
// With these two hooks set, StartTimer and StopTimer call them in place of the real timers, and
// the hook gets the unscaled interval.
CMainFrame::TimerStart CMainFrame::m_pfnTimerStart = nullptr;
CMainFrame::TimerKill CMainFrame::m_pfnTimerKill = nullptr;
DWORD CMainFrame::m_nTimeScale = 1;

namespace {
// Marks a timer member as not running. OnTimer compares incoming ids with those members, so the
// marker must be a value that no running timer has; StartTimer also returns it on failure.
constexpr UINT_PTR kNoTimer = static_cast<UINT_PTR>(-1);
// String ids by pane position: 0 message, 1 progress, 2 receiver, 3 channel, 4 HD or SD, 5 data
// rate, 6 and 7 the lamps, 8 receiver time. The setters address panes by these numbers, so moving
// an entry means changing them too.
constexpr UINT kStatusIndicators[CMainFrame::STATUS_PANES] = {0, 182, 160, 163, 176, 177, 291, 292, 116};
// Menu item texts: the command id plus this base in the string tables; popups have ids of their own.
constexpr UINT kMenuTextBase = 30000;
// These start above the item texts: the highest command number written out in BuildMenu, 644, maps
// to string 30644, well below 31001.
constexpr UINT kMenuPopupOffice2007 = 31001, kMenuPopupOffice2010 = 31002, kMenuPopupOffice2013 = 31003,
               kMenuPopupOffice2016 = 31004, kMenuPopupOffice2019 = 31005, kMenuPopupOffice2022 = 31006,
               kMenuPopupAnimation = 31007, kMenuPopupUlc = 31008;
// The registry value of the theme, in the workspace's section.
const TCHAR kApplicationLook[] = u"ApplicationLook";

// The status bar lays its panes out on its own (after the frame's size change, and whenever a
// pane's text changes its width): the controls in the panes follow every move of a pane.
class PaneWatcher : public QObject {
public:
    // Keeps the window handle rather than a frame pointer and looks the frame up anew at each
    // event, so a handle that no longer leads to a CMainFrame is simply ignored.
    PaneWatcher(QObject* parent, HWND hFrame) : QObject(parent), m_hFrame(hFrame) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) {
            if (auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandle(m_hFrame))) frame->PlacePaneControls();
        }
        // Returning false lets the watched widget still process its own move or resize.
        return false;
    }

private:
    HWND m_hFrame;
};

// Command ids of the frame's theme and animation menus.
const UINT kThemes[31] = {0,
                          1,
                          2,
                          3,
                          4,
                          5,
                          6,
                          7,
                          8,
                          12,
                          15,
                          14,
                          13,
                          9,
                          20,
                          21,
                          19,
                          25,
                          26,
                          27,
                          28,
                          32,
                          33,
                          34,
                          35,
                          static_cast<UINT>(-1),
                          static_cast<UINT>(-1),
                          36,
                          37,
                          38,
                          39};

// Yields an empty string when nothing was loaded, and callers such as LoadFrame and GetToolTipText
// use that emptiness to choose a fallback.
CString Str(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// An icon of the program's resources (a themed one carries the theme's sizes for large and small
// buttons).
HICON FrameIcon(UINT id)
{
    HICON h = LoadIcon(ThisModuleResourceHandle(), MAKEINTRESOURCE(id));
    return h;
}

// The text before the first line break (the whole text without one).
CString FirstLine(const CString& text)
{
    // "Save\nStores the file" gives "Save"; a text that begins with a line break gives an empty
    // label.
    const int lf = text.Find(u'\n');
    return lf >= 0 ? text.Left(lf) : text;
}

// The frame's accelerator table: key, Ctrl, Shift, Alt, command.
struct Accel {
    // All three modifier flags must match exactly, false ones included, so Ctrl+Shift+C does not
    // trigger the Ctrl+C entry.
    UINT vk;
    bool ctrl, shift, alt;
    UINT cmd;
};
// Letter keys have their uppercase character code as virtual key code, which is why plain
// character constants serve here.
constexpr UINT VK_C = 'C', VK_X = 'X', VK_V = 'V', VK_Z = 'Z', VK_S = 'S', VK_M = 'M', VK_F6 = 0x75;
const Accel kAccelerators[] = {
    {VK_C, true, false, false, 57634},      {VK_INSERT, true, false, false, 57634},
    {VK_DELETE, false, true, false, 57635}, {VK_X, true, false, false, 57635},
    {VK_V, true, false, false, 57637},      {VK_INSERT, false, true, false, 57637},
    {VK_BACK, false, false, true, 57643},   {VK_Z, true, false, false, 57643},
    {VK_S, true, false, false, 57603},      {VK_F6, false, false, false, 57680},
    {VK_F6, false, true, false, 57681},     {VK_M, true, false, false, 399},
};
}  // namespace

// The range entries pass the command id to one handler, which subtracts the first id to index a
// table. Widening the look or animation range therefore requires longer kThemes and types tables.
BEGIN_MESSAGE_MAP(CMainFrame, CBGFrameWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_UPDATE_COMMAND_UI(128, OnUpdateMainframe)
ON_COMMAND_RANGE(CMainFrame::ID_LOOK_FIRST, CMainFrame::ID_LOOK_LAST, OnApplicationLook)
ON_UPDATE_COMMAND_UI_RANGE(CMainFrame::ID_LOOK_FIRST, CMainFrame::ID_LOOK_LAST, OnUpdateApplicationLook)
ON_COMMAND_RANGE(CMainFrame::ID_POPUP_ANIMATION_FIRST, CMainFrame::ID_POPUP_ANIMATION_LAST, OnPopupAnimation)
ON_UPDATE_COMMAND_UI_RANGE(CMainFrame::ID_POPUP_ANIMATION_FIRST, CMainFrame::ID_POPUP_ANIMATION_LAST,
                           OnUpdatePopupAnimation)
ON_COMMAND(CMainFrame::ID_VIEW_STATUS_BAR, OnViewStatusBar)
ON_COMMAND_RANGE(CMainFrame::ID_NEXT_PANE, CMainFrame::ID_PREV_PANE, OnNextPane)
ON_COMMAND(CMainFrame::ID_VIEW_NEWS, OnViewNews)
ON_COMMAND(CMainFrame::ID_SOFTWARE_UPDATE, StartSoftwareUpdate)
ON_COMMAND(CMainFrame::ID_RELEASE_LISTING, OnReleaseListing)
ON_COMMAND(CMainFrame::ID_SNAPSHOT_LISTING, OnSnapshotListing)
ON_COMMAND(CMainFrame::ID_VIDEO_CLIP, OnVideoClip)
ON_COMMAND(CMainFrame::ID_SUPPORT_BOARD, OnSupportBoard)
ON_COMMAND(CMainFrame::ID_DONATE, OnDonate)
ON_COMMAND(CMainFrame::ID_APPEAL_LINK, OnAppealLink)
ON_UPDATE_COMMAND_UI(CMainFrame::ID_VIEW_STATUS_BAR, OnUpdateViewStatusBar)
ON_REGISTERED_MESSAGE(CMainFrame::WM_ONUPDATE_MAINFRAME, OnUpdateMainFrame)
ON_REGISTERED_MESSAGE(WM_APPLICATION_BUSSY, OnApplicationBussy)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_SETCURSOR, OnSetCursorMessage)
ON_REGISTERED_MESSAGE(BCGM_CHANGEVISUALMANAGER, OnChangeVisualManager)
END_MESSAGE_MAP()

void CMainFrame::EnsureResources()
{
    // The initialiser of a local static runs once per program, so further frames do not add the
    // module to the search chain again.
    static const bool added = [] {
        Resources::AddToSearchChain(ThisModuleResourceHandle());
        return true;
    }();
    (void)added;
}

CMainFrame::CMainFrame()
    : m_nConnectionTimer(kNoTimer),
      m_nStatusTimer(kNoTimer),
      m_nAliveTimer(kNoTimer),
      m_nStatisticsTimer(kNoTimer),
      m_wndRibbonBar(TRUE),
      m_wndProgress(TRUE)
{
    // Has to come before the first Str call, so that the module's strings can be found when the
    // idle text is loaded.
    EnsureResources();
    m_strIdleStatus = Str(57345);
    if (auto* app = dynamic_cast<CBCGPWinApp*>(AfxGetApp()))
        m_nCurrentLook = app->GetInt(kApplicationLook, ID_LOOK_DEFAULT);
    else m_nCurrentLook = ID_LOOK_DEFAULT;
    LOGFONTW lf{};
    // This font is for the logo strip of the tray menu. The angles are in tenths of a degree, so
    // 900 turns the text by 90 degrees and it reads from bottom to top.
    lf.lfHeight = 24;
    lf.lfEscapement = lf.lfOrientation = 900;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    // Six characters: the five letters and the terminating null.
    std::copy_n(u"Arial", 6, lf.lfFaceName);
    m_fontVertical.CreateFontIndirect(&lf);
    m_hWaitCursor = LoadCursor(nullptr, IDC_WAIT);
    m_hArrowCursor = LoadCursor(nullptr, IDC_ARROW);
    // The path includes the application type, so different types keep separate ribbon settings. It
    // is set here, before OnCreate creates the ribbon.
    m_wndRibbonBar.SetStorePath(CString(u"SOFTWARE\\QanvisNG HD\\") + CCoreTools::GetApplicationTypeExtention() +
                                u"\\QanvisNG\\WindowsProperties\\");
    // Kept as a member because the statistics timer rebuilds the pane text from it at each tick.
    m_strDataRateLabel = Str(177);
}

CMainFrame::~CMainFrame()
{
    // The window goes first: OnDestroy then still runs as this class, stops the timers and removes
    // the tray icon, before the icons and the bitmap they show are freed below.
    if (m_hWnd) DestroyWindow();
    for (HICON& h : m_hIcons) {
        if (h) DestroyIcon(h);
        h = nullptr;
    }
    for (HICON h : {m_hLiveTVIcon, m_hAlertIcon}) {
        if (h) DestroyIcon(h);
    }
    if (m_hMainButtonImage) DeleteObject(m_hMainButtonImage);
}

void CMainFrame::SetTimerFunctions(TimerStart pfnStart, TimerKill pfnKill)
{
    m_pfnTimerStart = pfnStart;
    m_pfnTimerKill = pfnKill;
}

namespace {
// The idle update, the keep-awake and the receiver checks do their work on the UI thread: a timer
// of the UI thread runs them without waking the timer thread as well.
bool OnUiThreadTimer(UINT_PTR nIDEvent)
{
    return nIDEvent == CMainFrame::TIMER_IDLE_UPDATE || nIDEvent == CMainFrame::TIMER_KEEP_AWAKE ||
           nIDEvent == CMainFrame::TIMER_RECEIVER_ALIVE || nIDEvent == CMainFrame::TIMER_RECONNECTION;
}
}  // namespace

// Tries the installed hook first, then a UI-thread timer for the ids listed above, then a threaded
// timer. Callers passing id 0 must keep the returned id, as it is what OnTimer will receive. A
// result of 0 means failure and is turned into kNoTimer.
UINT_PTR CMainFrame::StartTimer(UINT_PTR nIDEvent, DWORD dwMilliseconds)
{
    UINT_PTR id = 0;
    if (m_pfnTimerStart) id = m_pfnTimerStart(m_hWnd, nIDEvent, dwMilliseconds);
    else if (OnUiThreadTimer(nIDEvent) && AfxIsUiThread())
        id = ::SetTimer(m_hWnd, nIDEvent, Scaled(dwMilliseconds), nullptr);
    else id = SetThreadedTimer(m_hWnd, nIDEvent, Scaled(dwMilliseconds));
    return id ? id : kNoTimer;
}

// Takes the id by reference and sets it to kNoTimer, so stopping twice does nothing the second
// time. Callers with a fixed id constant pass a local copy for that reason.
void CMainFrame::StopTimer(UINT_PTR& nIDEvent)
{
    if (nIDEvent == kNoTimer) return;
    if (m_pfnTimerKill) {
        m_pfnTimerKill(m_hWnd, nIDEvent);
    } else {
        // One of these ids may still run as a threaded timer, because StartTimer falls back to
        // that when called off the UI thread. So both kinds are stopped.
        if (OnUiThreadTimer(nIDEvent)) ::KillTimer(m_hWnd, nIDEvent);
        KillThreadedTimer(m_hWnd, nIDEvent);
    }
    nIDEvent = kNoTimer;
}

// A host set explicitly wins; otherwise the application object serves if it implements the
// interface. The result can be null, so callers check it and choose a default.
IMainFrameHost* CMainFrame::GetHost() const { return m_pHost ? m_pHost : dynamic_cast<IMainFrameHost*>(AfxGetApp()); }

BOOL CMainFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, void* pContext)
{
    // The frame starts hidden; the application shows it when the start-up allows.
    const DWORD style = (dwDefaultStyle & ~(WS_VISIBLE | WS_MINIMIZE)) | FWS_ADDTOTITLE;
    // An id without a string falls back to string 132, the same text that OnDrawMenuLogo draws
    // beside the tray menu.
    CString title = Str(nIDResource);
    if (title.IsEmpty()) title = Str(132);
    if (!Create(nullptr, title, style, CRect(60, 60, 1200, 780), pParentWnd, nullptr, 0, pContext)) return FALSE;
    return TRUE;
}

// ---- creation ---------------------------------------------------------------------------------

int CMainFrame::OnCreate(LPCREATESTRUCT)
{
    // Registers the frame with the kit before any child exists; OnDestroy undoes it with
    // RemoveFrame. From here on, returning -1 makes the creation of the window fail.
    CBCGPFrameImpl::AddFrame(this);
    auto* main = qobject_cast<QMainWindow*>(GetWidget());
    // The close box stays (window managers keep it); it never ends the program (OnCloseRequest).
    if (!m_wndRibbonBar.Create(this, WS_CHILD | WS_VISIBLE | 0x2800, 59398)) return -1;
    // The ribbon takes the menu slot of the QMainWindow, so Qt's own layout keeps it above the
    // central widget.
    if (main) main->setMenuWidget(m_wndRibbonBar.GetWidget());
    // Failure to create the tool bar is tolerated, unlike that of the ribbon, the view or the
    // status bar. The bar stays hidden after its buttons are set.
    if (m_wndToolBar.Create(this, 0, 0xE800)) {
        const UINT buttons[] = {406, 416, 443, 519, 559};
        m_wndToolBar.SetButtons(buttons, 5);
        m_wndToolBar.ShowWindow(SW_HIDE);
    }
    // Must run before the tray icon is created and SetFrameIcons is called, since both take their
    // handle from GetNormalIcon.
    LoadIconSets();
    InitializeRibbon();
    if (!m_wndView.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"Fehler beim Erstellen des Ansichtsfensters.\n");
        return -1;
    }
    if (main) main->setCentralWidget(m_wndView.GetWidget());
    if (!CreateStatusBar()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"Fehler beim Erstellen der Statusleiste.\n");
        return -1;
    }
    CBGCoreTools::BGSetTopLevelFrame(this);
    // The tray reports mouse events as WM_SYSTEMTRAY_NOTIFY with ID_TRAY_ICON in wParam, and
    // WindowProc picks them up there.
    m_TrayIcon.CreateIcon(GetNormalIcon(), ID_TRAY_ICON, u"QanvisNG", this, WM_SYSTEMTRAY_NOTIFY);
    m_TrayIcon.ShowIcon(ID_TRAY_ICON);
    if (!CSysTrayIcon::IsTrayAvailable())
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnCreate: the desktop has no notification area, no tray icon...");
    // Pairs a pane number with the string id of its tooltip; the order of the rows doesn't matter.
    const struct {
        int pane;
        UINT tip;
    } tips[] = {{1, 181}, {5, 179}, {8, 178}, {4, 180}};
    for (const auto& t : tips) m_wndStatusBar.SetTipText(t.pane, Str(t.tip));
    StartTimer(TIMER_KEEP_AWAKE, 20000);
    SetFrameIcons(GetNormalIcon());
    StartTimer(TIMER_IDLE_UPDATE, 1500);
    return 0;
}

void CMainFrame::LoadIconSets()
{
    // The order is a contract with the three getters below: normal, recording, offline, then the
    // same three for Christmas time. Offline at Christmas is thus index 2 + 3 = 5, resource 752.
    const UINT ids[6] = {128, 129, 130, 750, 751, 752};
    for (int i = 0; i < 6; ++i) m_hIcons[i] = FrameIcon(ids[i]);
    m_hLiveTVIcon = FrameIcon(574);
    m_hAlertIcon = FrameIcon(520);
}

HICON CMainFrame::GetNormalIcon() const { return m_hIcons[CCoreTools::IsXMasTime() ? 3 : 0]; }
HICON CMainFrame::GetRecordingIcon() const { return m_hIcons[CCoreTools::IsXMasTime() ? 4 : 1]; }
HICON CMainFrame::GetOfflineIcon() const { return m_hIcons[CCoreTools::IsXMasTime() ? 5 : 2]; }

void CMainFrame::SetFrameIcons(HICON hIcon)
{
    // Remembers the handle as well as setting the Qt icon; a missing widget leaves just the handle
    // recorded.
    m_hWindowIcon = hIcon;
    if (QWidget* w = GetWidget()) w->setWindowIcon(IconOf(hIcon));
}

void CMainFrame::InitializeRibbon()
{
    // A string with a line break gives the label (and tooltip) before it and the description after.
    const auto button = [](UINT id, UINT text, UINT icon) -> CBGRibbonButton* {
        // With text "Save\nStores the file" the button is labelled "Save" and the full string goes
        // to the tooltip check. Icon id 0 makes a button with image indexes of -1, that is without
        // an image.
        const CString str = Str(text);
        CBGRibbonButton* b =
            icon ? new CBGRibbonButton(id, FirstLine(str), FrameIcon(icon), FALSE, FrameIcon(icon), TRUE)
                 : new CBGRibbonButton(id, FirstLine(str), -1, -1);
        if (str.Find(u'\n') >= 0) b->CheckToolTipMessage(str);
        return b;
    };
    // Application button and its menu.
    if (!m_hMainButtonImage) m_hMainButtonImage = CBGCoreTools::LoadBitmapW(MAKEINTRESOURCE(242));
    m_MainButton.SetImage(m_hMainButtonImage);
    // In ribbon texts the part before the line break is the caption and the part after it the key
    // tip, so this button has no caption and answers to the letter f.
    m_MainButton.SetText(u"\nf");
    m_MainButton.SetToolTipText(Str(136));
    m_wndRibbonBar.SetApplicationButton(&m_MainButton, CSize(45, 45));
    if (auto* app = dynamic_cast<CBCGPWinApp*>(AfxGetApp()))
        m_wndRibbonBar.SetApplicationButtonLabel(app->GetScenicRibbonLable());
    // The pointer is kept because BuildQuickAccessToolbar later adds the exit button to this same
    // panel.
    m_pMainPanel = m_wndRibbonBar.AddMainCategory(Str(136), 243, 244, CSize(16, 16), CSize(32, 32));
    m_pMainPanel->Add(button(ID_FILE_SAVE, 137, 245));
    m_pMainPanel->Add(button(ID_LIVE_TV, 146, 246));
    m_pMainPanel->Add(button(ID_RADIO_MODE, 512, 498));

    CBCGPRibbonCategory* home = m_wndRibbonBar.AddCategory(Str(139));
    CBCGPRibbonPanel* view = home->AddPanel(Str(145));
    view->Add(button(ID_VIEW_STATUS_BAR, 147, 0));
    view->Add(button(ID_LIVE_TV, 146, 246));
    view->Add(button(ID_RADIO_MODE, 512, 498));
    view->Add(button(ID_REBOOT_BOX, 513, 500));

    const CString recordingName = Str(140);
    CBCGPRibbonCategory* recording = m_wndRibbonBar.AddCategory(recordingName);
    recording->AddPanel(Str(107))->Add(button(ID_STOP_RECORD, 148, 247));
    const CString directName = Str(149);
    CBCGPRibbonPanel* direct = recording->AddPanel(directName);
    direct->Add(button(ID_RECORD_NORMAL_AUDIO, 150, 248));
    direct->Add(button(ID_RECORD_AC3, 151, 249));
    // Cleared first so that building the ribbon again does not double the fixed tray entries. Each
    // recording entry carries the names of its category and panel; the exit entry leaves both
    // empty.
    m_TrayItems.clear();
    m_TrayItems.push_back({ID_RECORD_NORMAL_AUDIO, FirstLine(Str(150)), recordingName, directName});
    m_TrayItems.push_back({ID_RECORD_AC3, FirstLine(Str(151)), recordingName, directName});
    m_TrayItems.push_back({ID_APP_EXIT, Str(57665), CString(), CString()});

    // The three menu buttons of the tab row.
    const struct {
        // A row either has an icon and takes its caption from label, or has icon 0 and loads its
        // caption from text. The 0 in the third row's text is therefore not looked up.
        UINT text, tip, description, icon, menu;
        const TCHAR* label;
    } tabs[] = {{185, 187, 186, 0, 555, nullptr}, {152, 155, 154, 0, 286, nullptr}, {0, 158, 159, 460, 497, u"\na"}};
    for (const auto& t : tabs) {
        // The id -1 marks a button without a command of its own: it just opens the menu attached
        // below.
        CBGRibbonButton* b = t.icon ? new CBGRibbonButton(static_cast<UINT>(-1), t.label, FrameIcon(t.icon), FALSE,
                                                          FrameIcon(t.icon), TRUE)
                                    : new CBGRibbonButton(static_cast<UINT>(-1), Str(t.text), -1, -1);
        b->SetToolTipText(Str(t.tip));
        b->SetDescription(Str(t.description));
        // The last argument is true for menu 497 alone, the third button, and aligns its menu to
        // the right.
        b->SetMenu(BuildMenu(t.menu), FALSE, t.menu == 497);
        m_wndRibbonBar.AddToTabs(b);
    }
}

// Returns a new menu handle for the caller to pass on. An id that matches no case yields an empty
// menu, not null.
HMENU CMainFrame::BuildMenu(UINT nMenuID) const
{
    HMENU menu = CreatePopupMenu();
    // The about command's id is beyond the table's range: its text has an id of its own.
    const auto text = [](UINT id) { return Str(id == 57664 ? 31100 : kMenuTextBase + id); };
    // Command 222 takes its text from string 30222. For 57664 the sum would be 87664, beyond the
    // 16-bit limit of 65535, hence the separate id 31100.
    const auto item = [&](HMENU m, UINT id) { AppendMenu(m, MF_STRING, id, text(id)); };
    const auto popup = [&](HMENU m, UINT title, std::initializer_list<UINT> ids) {
        HMENU sub = CreatePopupMenu();
        for (UINT id : ids) AppendMenu(sub, MF_STRING, id, text(id));
        // For a popup entry the submenu's handle travels in the id parameter, and the submenu then
        // belongs to its parent and is destroyed with it.
        AppendMenu(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), Str(title));
    };
    switch (nMenuID) {
    case 555:
        item(menu, ID_VIEW_TV);
        item(menu, ID_VIEW_RADIO);
        break;
    case 286:
        // "Standard" is 209 in both languages: it is the command the theme handler serves.
        for (UINT id : {209u, 210u, 211u, 212u}) item(menu, id);
        // The lists give the order of display, which need not be numeric. The check mark goes by
        // command id, so reordering entries here is harmless to it.
        popup(menu, kMenuPopupOffice2007, {216, 214, 215, 217});
        item(menu, 222);
        item(menu, 218);
        popup(menu, kMenuPopupOffice2010, {219, 221, 220});
        popup(menu, kMenuPopupOffice2013, {225, 223, 224});
        popup(menu, kMenuPopupOffice2016, {226, 227, 228, 229});
        popup(menu, kMenuPopupOffice2019, {230, 231, 232, 233});
        popup(menu, kMenuPopupOffice2022, {236, 237, 238, 239});
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(menu, 644);
        popup(menu, kMenuPopupAnimation, {620, 621, 622, 623});
        break;
    case 497:
        item(menu, 57664);
        item(menu, 507);
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(menu, 510);
        popup(menu, kMenuPopupUlc, {626, 627});
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(menu, 607);
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(menu, 634);
        break;
    default: break;
    }
    return menu;
}

BOOL CMainFrame::CreateStatusBar()
{
    // The bar and its indicators have to exist before widths, texts or child controls are set. A
    // FALSE from here makes OnCreate give up.
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | 0x8200, 59393)) return FALSE;
    if (!m_wndStatusBar.SetIndicators(kStatusIndicators, STATUS_PANES)) return FALSE;
    m_wndStatusBar.SetPaneWidth(0, 100);
    m_wndStatusBar.SetPaneText(0, m_strIdleStatus);
    m_wndStatusBar.SetPaneWidth(1, 104);
    m_wndStatusBar.SetPaneStyle(3, 0);
    // Panes keep their width when their text changes: room for a receiver name, a channel name,
    // a data rate and a time.
    const struct {
        int pane, width;
    } widths[] = {{2, 190}, {3, 200}, {4, 50}, {5, 140}, {8, 80}};
    for (const auto& w : widths) m_wndStatusBar.SetPaneWidth(w.pane, w.width);
    // The lamps sit at the right end of their panes; the panes leave them room.
    if (QWidget* bar = m_wndStatusBar.GetWidget()) {
        const QFontMetrics fm(bar->font());
        for (int pane : {6, 7}) {
            const CString text = m_wndStatusBar.GetPaneText(pane);
            // Measured text plus 52 pixels for the lamp: a text 40 pixels wide gets a pane of 92.
            // Without the addition the lamp would cover the text.
            m_wndStatusBar.SetPaneWidth(pane, fm.horizontalAdvance(QString::fromUtf16(text.GetString())) + 52);
        }
    }
    // The three controls start with an empty rectangle; PlacePaneControls at the end of this
    // method gives them their real place.
    CRect rc(0, 0, 0, 0);
    if (!m_wndProgress.Create(WS_CHILD | WS_BORDER, rc, &m_wndStatusBar, ID_PROGRESS)) return FALSE;
    // Besides hiding the bar this sets its range to 0 to 100, which ShowProgress relies on.
    HideProgress();
    if (!m_wndNetworkLED.Create(WS_CHILD | WS_VISIBLE, rc, &m_wndStatusBar, ID_NETWORK_LED)) return FALSE;
    m_wndNetworkLED.SetLED(1, 0, 500);
    if (!m_wndRecordLED.Create(WS_CHILD | WS_VISIBLE, rc, &m_wndStatusBar, ID_RECORD_LED)) return FALSE;
    m_wndRecordLED.SetLED(0, 0, 1000);
    if (QWidget* bar = m_wndStatusBar.GetWidget()) {
        // The bar is the watcher's parent, so Qt deletes the watcher along with it.
        auto* watcher = new PaneWatcher(bar, m_hWnd);
        bar->installEventFilter(watcher);
        // The labels among the children are watched as well as the bar, since a label can move
        // while the bar itself keeps its size. Labels added after this loop would not be followed,
        // so the panes must already exist.
        for (QObject* child : bar->children()) {
            if (child->isWidgetType() && child->inherits("QLabel")) child->installEventFilter(watcher);
        }
    }
    PlacePaneControls();
    return TRUE;
}

void CMainFrame::PlacePaneControls()
{
    if (!IsWindow(m_wndStatusBar.GetSafeHwnd())) return;
    // Two pixels times the ribbon scale, but at least one: a scale of 1.5 gives 3.
    const int margin = std::max(1, static_cast<int>(2 * globalData.GetRibbonImageScale()));
    CRect pane;
    if (m_wndProgress.GetSafeHwnd() && m_wndStatusBar.GetItemRect(1, &pane))
        m_wndProgress.MoveWindow(pane.left, pane.top + margin, pane.Width() - margin, pane.Height() - 2 * margin);
    for (const auto& led : {std::make_pair(6, &m_wndNetworkLED), std::make_pair(7, &m_wndRecordLED)}) {
        if (!led.second->GetSafeHwnd() || !m_wndStatusBar.GetItemRect(led.first, &pane)) continue;
        // The lamp is a square at the right end of the pane. With a pane height of 22 and a margin
        // of 2 the side is 18 and the lamp starts 20 pixels left of the pane's edge. The minimum
        // of 4 keeps it visible in a very low pane.
        const int side = std::max(4, pane.Height() - 2 * margin);
        led.second->MoveWindow(pane.right - margin - side, pane.top + margin, side, side);
    }
}

void CMainFrame::OnSize(UINT nType, int, int)
{
    // Other size events, such as minimising, are skipped, as they bring no useful pane layout.
    if (nType != SIZE_RESTORED && nType != SIZE_MAXIMIZED) return;
    PlacePaneControls();
}

// ---- status bar ---------------------------------------------------------------------------------

void CMainFrame::SetStatusText(LPCTSTR lpszText)
{
    // Stopped before the new text is set; otherwise the timer of an earlier message could wipe out
    // the new one too soon.
    StopTimer(m_nStatusTimer);
    // From now on the pane holds a message of the program, so OnSetMessageString must not replace
    // it with the idle text when a menu prompt ends.
    m_bPromptShown = FALSE;
    const bool empty = !lpszText || !*lpszText;
    if (empty) {
        m_wndStatusBar.SetPaneText(0, m_strIdleStatus);
    } else if (IsWindow(m_wndStatusBar.GetSafeHwnd())) {
        m_wndStatusBar.SetPaneText(0, lpszText);
        // Id 0 asks for a fresh timer. OnTimer recognises it by the returned id and restores the
        // idle text when it fires.
        m_nStatusTimer = StartTimer(0, STATUS_TIMEOUT);
    }
    // An empty text just resets the pane and raises no alert.
    if (empty || !IsWindow(m_hWnd)) return;
    // Away from the desktop's front the text also comes as a desktop alert.
    QWidget* w = GetWidget();
    const bool foreground = w && w->isVisible() && !w->isMinimized() && QApplication::activeWindow() == w;
    if (foreground) return;
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    if (!alert) return;
    IMainFrameHost* host = GetHost();
    // Without a host the alert uses animation type 0.
    alert->SetAnimationType(host ? host->GetPopupAnimation() : 0);
    alert->m_nShowCaption = 1;
    alert->Create(this, GetNormalIcon(), lpszText, nullptr, 0, STATUS_TIMEOUT);
}

LRESULT CMainFrame::OnSetMessageString(WPARAM wParam, LPARAM)
{
    if (!IsWindow(m_wndStatusBar.GetSafeHwnd())) return 0;
    CString prompt;
    if (wParam != AFX_IDS_IDLEMESSAGE) {
        // Looks in the program's strings first and then asks the plugins. For the idle message
        // this whole step is skipped, the prompt stays empty and the branch below restores the
        // idle text.
        GetMessageString(static_cast<UINT>(wParam), prompt);
        // Without a command string the element's own prompt ("label\nprompt" of its text).
        if (prompt.IsEmpty())
            if (CBCGPBaseRibbonElement* e = m_wndRibbonBar.FindByID(static_cast<UINT>(wParam)))
                prompt = *e->GetDescription() ? e->GetDescription() : e->GetKeys();
    }
    if (!prompt.IsEmpty()) {
        m_wndStatusBar.SetPaneText(0, prompt);
        // Records that the pane shows a prompt, which is the condition for clearing it again
        // later.
        m_bPromptShown = TRUE;
    } else if (m_bPromptShown) {
        // Only a prompt of ours is taken away: a message of the program keeps its time.
        m_wndStatusBar.SetPaneText(0, m_strIdleStatus);
        m_bPromptShown = FALSE;
    }
    return 0;
}

// String 161 is used as the format for a known name; a null or empty name shows string 160, the
// text the pane was created with.
void CMainFrame::SetStatusReceiver(LPCTSTR lpszName)
{
    if (!IsWindow(m_wndStatusBar.GetSafeHwnd())) return;
    CString text;
    if (lpszName && *lpszName) text.Format(Str(161), lpszName);
    else text = Str(160);
    m_wndStatusBar.SetPaneText(2, text);
}

void CMainFrame::SetStatusChannel(LPCTSTR lpszName)
{
    CString text;
    if (lpszName && *lpszName) text.Format(Str(164), lpszName);
    else text = Str(163);
    m_wndStatusBar.SetPaneText(3, text);
}

void CMainFrame::SetStatusHD(BOOL bHD) { m_wndStatusBar.SetPaneText(4, bHD ? u"   HD" : u"   SD"); }

void CMainFrame::SetStatusDataRate(double dMegaBytesPerSecond)
{
    CString text = m_strDataRateLabel;
    // Zero shows the bare label. Otherwise the factor 8 turns bytes into bits: 0.5 appends "
    // 4.000" after the label's trailing blanks are removed.
    if (dMegaBytesPerSecond != 0) {
        text.TrimRight();
        CString value;
        value.Format(u" %.03f", dMegaBytesPerSecond * 8);
        text += value;
    }
    m_wndStatusBar.SetPaneText(5, text);
}

void CMainFrame::SetStatusReceiverTime(DATE time)
{
    if (!IsWindow(m_wndStatusBar.GetSafeHwnd())) return;
    // The zero date stands for a receiver time that is not known: the pane shows no time, as
    // before the first one.
    m_wndStatusBar.SetPaneText(8, time == 0 ? Str(116) : CCoreTools::GetFormatedTimeString(time, 8));
}

void CMainFrame::IdleUpdateWithClock()
{
    if (m_bFrameDestroyed || !IsWindow(m_hWnd)) return;
    // Every other second: the pace of the idle timer it stands in for, while a new second only
    // repaints the clock. A change the user makes updates the commands at once anyway.
    if (m_nClockSeconds++ % 2 == 0) PostMessage(WM_IDLEUPDATECMDUI, 0, 0);
    // Restarts the idle timer at each clock call. As long as the calls come once a second, its
    // 1500 ms never run out; if they stop, the timer fires and the command updates carry on
    // without the clock.
    StartTimer(TIMER_IDLE_UPDATE, 1500);
}

void CMainFrame::ShowProgress(int nPercent)
{
    if (!m_wndProgress.GetSafeHwnd()) return;
    // Placed before it is shown, so it does not appear for a moment at an outdated position.
    if (!m_wndProgress.IsWindowVisible()) {
        PlacePaneControls();
        m_wndProgress.ShowWindow(SW_SHOW);
    }
    m_bProgressShown = TRUE;
    m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
}

void CMainFrame::HideProgress()
{
    if (!m_wndProgress.GetSafeHwnd()) return;
    m_wndProgress.ShowWindow(SW_HIDE);
    m_bProgressShown = FALSE;
    // Resets range and position while hidden, so the next ShowProgress does not start with the old
    // value on display.
    m_wndProgress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_wndProgress.SendMessage(PBM_SETPOS, 0, 0);
}

void CMainFrame::EnableNetworkLED(BOOL bEnable)
{
    if (!m_wndNetworkLED.GetSafeHwnd()) return;
    // Compares with 1 exactly: any other nonzero value switches the lamp off. EnableRecordLED
    // works the same way.
    if (bEnable == 1) m_wndNetworkLED.SwitchOn();
    else m_wndNetworkLED.SwitchOff();
}

void CMainFrame::EnableRecordLED(BOOL bEnable)
{
    if (!m_wndRecordLED.GetSafeHwnd()) return;
    if (bEnable == 1) m_wndRecordLED.SwitchOn();
    else m_wndRecordLED.SwitchOff();
}

// ---- busy state and icons -------------------------------------------------------------------------

void CMainFrame::SetBusy(BOOL bBusy, BOOL bUpdateUI)
{
    m_wndRibbonBar.SetBussy(bBusy);
    // Busy periods nest: each SetBusy(TRUE) needs its own SetBusy(FALSE). The check on the count
    // lets a surplus FALSE pass without driving it below zero.
    if (bBusy) m_BusyCount.AddRef();
    else if (m_BusyCount.GetCount() > 0) m_BusyCount.Release();
    if (IMainFrameHost* host = GetHost()) host->EnableWaitCursor(bBusy);
    ::SetCursor(IsBusy() ? m_hWaitCursor : m_hArrowCursor);
    // Sends a made-up cursor message for the client area, so the shape changes at once through
    // OnSetCursorMessage and doesn't wait for the next mouse move.
    SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    if (bUpdateUI) SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
}

// In the client area: the wait cursor while busy, else the arrow, which also gives back a wait
// shape that the end of a busy time left on the widget under the pointer.
LRESULT CMainFrame::OnSetCursorMessage(WPARAM, LPARAM lParam)
{
    // The low word is the hit-test code. Borders and caption are answered with FALSE, which leaves
    // their cursors to default handling.
    if (LOWORD(lParam) != HTCLIENT) return FALSE;
    ::SetCursor(IsBusy() ? m_hWaitCursor : m_hArrowCursor);
    return IsBusy();
}

LRESULT CMainFrame::OnApplicationBussy(WPARAM wParam, LPARAM)
{
    // The frame's own busy state answers at once; the host is asked only when wParam is 1. With
    // any other value an idle frame returns 0.
    if (IsBusy()) return 1;
    if (wParam == 1) {
        IMainFrameHost* host = GetHost();
        return host && host->IsBussy() ? 1 : 0;
    }
    return 0;
}

void CMainFrame::ShowReceiverOffline(BOOL bOffline)
{
    // A call here settles the receiver's state, so blinking begun by SetOfflineIcons ends first.
    // The id is copied because StopTimer overwrites its argument.
    UINT_PTR blink = TIMER_OFFLINE_BLINK;
    if (m_bOfflineBlinking) StopTimer(blink);
    m_bOfflineBlinking = FALSE;
    HICON icon = bOffline ? GetOfflineIcon() : GetNormalIcon();
    m_TrayIcon.ChangeIcon(ID_TRAY_ICON, icon);
    SetFrameIcons(icon);
    m_MainButton.SetIcon(icon);
    // Online the button carries its bitmap; offline the bitmap is taken away so that the offline
    // icon set above can take its place.
    m_MainButton.SetImage(bOffline ? nullptr : m_hMainButtonImage);
    m_wndRibbonBar.RecalcLayout();
    Invalidate();
    CBGFrameWnd::RedrawNCArea(this);
}

void CMainFrame::SetOfflineIcons()
{
    m_TrayIcon.ChangeIcon(ID_TRAY_ICON, GetOfflineIcon());
    SetFrameIcons(GetOfflineIcon());
    // Until the receiver's state is known again the offline icons blink.
    if (!m_bOfflineBlinking && !m_bFrameDestroyed && IsWindow(m_hWnd)) {
        // The offline icon is already showing, so with the phase at FALSE the first tick keeps it
        // and the second switches to the normal one.
        m_bAnimationPhase = FALSE;
        // Set only if a timer really started, so after a failure the next call tries again.
        m_bOfflineBlinking = StartTimer(TIMER_OFFLINE_BLINK, 1000) != kNoTimer;
    }
}

void CMainFrame::StartRecordingAnimation()
{
    // FALSE makes the first tick, one second from now, show the recording icon. Recording, offline
    // blinking and live animation share this one flag, so starting any of them also resets the
    // phase of the others.
    m_bAnimationPhase = FALSE;
    StartTimer(TIMER_RECORD_ANIMATION, 1000);
}

void CMainFrame::StopRecordingAnimation()
{
    UINT_PTR id = TIMER_RECORD_ANIMATION;
    StopTimer(id);
    // The timer may have stopped on either picture, so the normal icon is put back explicitly.
    m_TrayIcon.ChangeIcon(ID_TRAY_ICON, GetNormalIcon());
    SetFrameIcons(GetNormalIcon());
}

void CMainFrame::EnableStreamStatistics(BOOL bEnable)
{
    // Several users can ask for statistics at once; the timer runs as long as the count is above
    // zero.
    const LONG n = bEnable ? m_StatisticsCount.AddRef() : m_StatisticsCount.Release();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::EnableStreamStatistics: RefCount = %d", static_cast<int>(n));
    if (n > 0) {
        SetStatusDataRate(0);
        // A second request finds the timer running and keeps it, since a new id would lose track
        // of the old timer.
        if (m_nStatisticsTimer == kNoTimer) m_nStatisticsTimer = StartTimer(0, 4000);
        return;
    }
    // A disable without a matching enable brings the count to -1; this puts it back to 0, so the
    // next enable again counts as the first.
    if (n < 0) m_StatisticsCount.AddRef();
    StopTimer(m_nStatisticsTimer);
    m_nStatisticsTimer = kNoTimer;
    SetStatusDataRate(0);
}

void CMainFrame::StartMiniTVAnimation()
{
    m_bAnimationPhase = FALSE;
    StartTimer(TIMER_LIVE_ANIMATION, 1000);
}

void CMainFrame::StopMiniTVAnimation()
{
    UINT_PTR id = TIMER_LIVE_ANIMATION;
    StopTimer(id);
    m_TrayIcon.ChangeIcon(ID_TRAY_ICON, GetNormalIcon());
    SetFrameIcons(GetNormalIcon());
}

void CMainFrame::SetSubChannelsExist(BOOL bExist)
{
    if (IMainFrameHost* host = GetHost()) host->SetSubChannelsExist(bExist);
}

void CMainFrame::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_KEEP_AWAKE) return;  // the keep-awake state comes with the power handling
    // The two timers with assigned ids are compared with their members. While such a timer is
    // stopped its member holds kNoTimer and matches no event.
    if (nIDEvent == m_nStatisticsTimer) {
        IMainFrameHost* host = GetHost();
        SetStatusDataRate(host ? host->GetStreamStatistics() : 0);
        return;
    }
    if (nIDEvent == m_nStatusTimer) {
        // The timer repeats by nature; stopping it makes the message timeout happen once.
        StopTimer(m_nStatusTimer);
        m_wndStatusBar.SetPaneText(0, m_strIdleStatus);
        return;
    }
    if (nIDEvent == TIMER_IDLE_UPDATE) {
        // Posted rather than sent, so this handler returns before the commands are updated.
        if (IsWindow(m_hWnd)) PostMessage(WM_IDLEUPDATECMDUI, 0, 0);
        return;
    }
    if (nIDEvent == TIMER_RECORD_ANIMATION) {
        HICON icon = m_bAnimationPhase ? GetNormalIcon() : GetRecordingIcon();
        m_TrayIcon.ChangeIcon(ID_TRAY_ICON, icon);
        SetFrameIcons(icon);
        m_bAnimationPhase = !m_bAnimationPhase;
        return;
    }
    if (nIDEvent == TIMER_OFFLINE_BLINK) {
        HICON icon = m_bAnimationPhase ? GetNormalIcon() : GetOfflineIcon();
        m_TrayIcon.ChangeIcon(ID_TRAY_ICON, icon);
        SetFrameIcons(icon);
        m_bAnimationPhase = !m_bAnimationPhase;
        return;
    }
    if (nIDEvent == TIMER_LIVE_ANIMATION) {
        // During Christmas time both phases show the normal icon, so nothing visibly blinks.
        // Unlike the other two animations, this one changes the tray icon and leaves the window
        // icon alone.
        HICON icon = CCoreTools::IsXMasTime() ? GetNormalIcon() : (m_bAnimationPhase ? GetNormalIcon() : m_hLiveTVIcon);
        m_TrayIcon.ChangeIcon(ID_TRAY_ICON, icon);
        m_bAnimationPhase = !m_bAnimationPhase;
    }
}

// ---- views, ribbon and commands -------------------------------------------------------------

BOOL CMainFrame::ActivatePluginView(int nIndex)
{
    IMainFrameHost* host = GetHost();
    // The host may refuse a switch at the moment, and it can also fail to activate the index; both
    // come back as FALSE.
    if (!host || !host->CanSwitchView()) return FALSE;
    if (!host->SetActiveView(nIndex)) return FALSE;
    return TRUE;
}

BOOL CMainFrame::ActivateDefaultRibbonCategory(UINT nCmdID)
{
    IMainFrameHost* host = GetHost();
    if (!host) return FALSE;
    // The host maps a command to a category by name. A name that matches no category leaves the
    // ribbon as it is and returns FALSE.
    const CString name = host->GetDefaultCategory(nCmdID);
    CBCGPRibbonCategory* category = m_wndRibbonBar.FindRibbonCategoryByName(name);
    if (!category || !m_wndRibbonBar.SetActiveCategory(category)) return FALSE;
    // The newly shown category has its buttons brought up to date at once, without waiting for the
    // idle timer.
    m_wndRibbonBar.OnUpdateCmdUI(this, TRUE);
    return TRUE;
}

void CMainFrame::SendIdleUpdateCmdUI() { SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE); }

void CMainFrame::BuildQuickAccessToolbar()
{
    // The two fixed commands come first, then the plugins' commands in the host's order, each id
    // once.
    std::vector<UINT> ids = {ID_FILE_SAVE, ID_LIVE_TV};
    if (IMainFrameHost* host = GetHost()) {
        std::vector<UINT> plugins;
        host->FindAllShortMenuPlugins(plugins);
        for (UINT id : plugins) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    if (m_pMainPanel) {
        // Looks for an exit button already in the main panel, so calling this method again does
        // not add a second one.
        bool hasQuit = false;
        for (int i = 0; i < m_pMainPanel->GetCount(); ++i)
            hasQuit = hasQuit || m_pMainPanel->GetElement(i)->GetID() == ID_APP_EXIT;
        if (!hasQuit)
            m_pMainPanel->Add(
                new CBCGPRibbonButton(ID_APP_EXIT, Str(138), FrameIcon(465), FALSE, FrameIcon(465), TRUE));
    }
    m_wndRibbonBar.SetQuickAccessCommands(ids);
    m_wndRibbonBar.RecalcLayout();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

BOOL CMainFrame::AddTaskbarThumbButtons()
{
    // The message is traced at the first call and then suppressed; the result stays FALSE.
    static bool said = false;
    if (!said)
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CMainFrame::AddTaskbarThumbButtons: the desktop has no taskbar thumbnail buttons, the ribbon "
               u"and the tray menu carry their commands...");
    said = true;
    return FALSE;
}

LRESULT CMainFrame::OnUpdateMainFrame(WPARAM wParam, LPARAM)
{
    // The low word is the command and anything above it asks for a refresh: 0x10080 runs command
    // 128 and then updates the user interface. Sending rather than posting makes sure the refresh
    // sees the command's result.
    SendMessage(WM_COMMAND, LOWORD(wParam), 0);
    if (wParam > 0xFFFF) SendIdleUpdateCmdUI();
    return 0;
}

void CMainFrame::OnViewStatusBar()
{
    if (!IsWindow(m_wndStatusBar.GetSafeHwnd())) return;
    m_wndStatusBar.ShowWindow(m_wndStatusBar.IsWindowVisible() ? SW_HIDE : SW_SHOW);
}

void CMainFrame::OnNextPane(UINT nID)
{
    // The panes in the order Tab visits them: the ribbon, then the shown panel's lists and views
    // (each one that takes the keyboard, not one inside another).
    QWidget* view = m_wndView.GetWidget();
    std::vector<QWidget*> panes;
    if (view) {
        // Qt's focus chain is a ring, so the walk ends when it comes back to the view it started
        // from.
        for (QWidget* next = view->nextInFocusChain(); next && next != view; next = next->nextInFocusChain()) {
            if (!view->isAncestorOf(next) || !next->isVisible() || !next->isEnabled() || !(next->focusPolicy() & Qt::TabFocus))
                continue;
            if (!qobject_cast<QAbstractScrollArea*>(next)) continue;
            // Skips a scroll area lying inside one already collected, so that a compound control
            // counts as a single stop.
            if (std::any_of(panes.begin(), panes.end(), [&](QWidget* o) { return o->isAncestorOf(next); })) continue;
            panes.push_back(next);
        }
        if (panes.empty()) {
            // A panel without lists: its first control that takes the keyboard is its pane.
            for (QWidget* next = view->nextInFocusChain(); next && next != view; next = next->nextInFocusChain()) {
                if (view->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) {
                    panes.push_back(next);
                    break;
                }
            }
        }
    }
    // Ring position 0 is the ribbon, the panes follow.
    const int count = static_cast<int>(panes.size()) + 1;
    // Stays at -1 when neither the ribbon nor one of the panes has the focus.
    int at = -1;
    if (m_wndRibbonBar.IsKeyTipsShown()) {
        at = 0;
    } else if (QWidget* focus = QApplication::focusWidget()) {
        for (int i = 0; i < static_cast<int>(panes.size()); ++i)
            if (panes[i] == focus || panes[i]->isAncestorOf(focus)) at = i + 1;
    }
    const bool forward = nID == ID_NEXT_PANE;
    // With two panes the ring has three places: forward from 2 gives (2 + 1) % 3 = 0, the ribbon,
    // and backward from 0 gives (0 + 2) % 3 = 2. From an unknown place forward goes to the first
    // pane and backward to the last; without any panes both end at the ribbon.
    const int to = at < 0 ? (forward ? std::min(1, count - 1) : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    if (to == 0) {
        m_wndRibbonBar.ShowKeyTips();
        return;
    }
    m_wndRibbonBar.HideKeyTips(FALSE);
    panes[to - 1]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void CMainFrame::OnUpdateViewStatusBar(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(IsWindow(m_wndStatusBar.GetSafeHwnd()) && m_wndStatusBar.IsWindowVisible() ? 1 : 0);
}

void CMainFrame::OnUpdateMainframe(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

int CMainFrame::ThemeOfLook(UINT nLookID)
{
    if (nLookID < ID_LOOK_FIRST || nLookID > ID_LOOK_LAST) return -1;
    // The table is read by position and holds theme numbers: ID_LOOK_FIRST + 9 gives 12. Positions
    // 25 and 26 hold -1, which callers see just like an id outside the range.
    return static_cast<int>(kThemes[nLookID - ID_LOOK_FIRST]);
}

void CMainFrame::OnApplicationLook(UINT nID)
{
    ::SetCursor(m_hWaitCursor);
    // Set before the theme changes, and also for a look without a theme, so the menu's radio mark
    // follows the choice in either case.
    m_nCurrentLook = static_cast<int>(nID);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"MainFrame::OnApplicationLook: Current Look is %d...", m_nCurrentLook);
    auto* app = dynamic_cast<CBCGPWinApp*>(AfxGetApp());
    const int theme = ThemeOfLook(nID);
    // A theme of -1 is left out here, yet the look itself is still stored below.
    if (app && theme >= 0) app->SetVisualTheme(theme);
    if (app && !app->WriteInt(kApplicationLook, m_nCurrentLook))
        CTRACE(CTRACE_LEVEL_FAILURE, u"MainFrame::OnApplicationLook: the look %d could not be stored", m_nCurrentLook);
    ::SetCursor(m_hArrowCursor);
}

void CMainFrame::OnUpdateApplicationLook(CCmdUI* pCmdUI)
{
    pCmdUI->SetRadio(static_cast<int>(pCmdUI->m_nID) == m_nCurrentLook);
}

LRESULT CMainFrame::OnChangeVisualManager(WPARAM, LPARAM)
{
    // The layout is worked out before the redraw, because a new visual theme can change the sizes
    // of the ribbon's elements.
    m_wndRibbonBar.RecalcLayout();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
    return 0;
}

void CMainFrame::OnPopupAnimation(UINT nID)
{
    static const int types[4] = {CBCGPPopupMenu::NO_ANIMATION, CBCGPPopupMenu::FADE, CBCGPPopupMenu::SLIDE,
                                 CBCGPPopupMenu::UNFOLD};
    // The position in types is the command's distance from the first animation id.
    // OnUpdatePopupAnimation has a table of its own that must keep the same order, or the radio
    // mark would sit on the wrong entry.
    const int type = types[nID - ID_POPUP_ANIMATION_FIRST];
    CBCGPPopupMenu::SetAnimationType(static_cast<CBCGPPopupMenu::ANIMATION_TYPE>(type));
    if (IMainFrameHost* host = GetHost()) {
        host->SetPopupAnimation(type);
        // Sent after the host holds the new type, so plugins that ask for it get the current
        // value.
        host->NotifyPluginsBaseParam(TRUE);
    }
}

void CMainFrame::OnUpdatePopupAnimation(CCmdUI* pCmdUI)
{
    static const int types[4] = {CBCGPPopupMenu::NO_ANIMATION, CBCGPPopupMenu::FADE, CBCGPPopupMenu::SLIDE,
                                 CBCGPPopupMenu::UNFOLD};
    IMainFrameHost* host = GetHost();
    // The host's setting counts when there is one; otherwise the menu class's own current type is
    // compared.
    const int current = host ? host->GetPopupAnimation() : static_cast<int>(CBCGPPopupMenu::GetAnimationType());
    pCmdUI->SetRadio(types[pCmdUI->m_nID - ID_POPUP_ANIMATION_FIRST] == current);
}

void CMainFrame::GetMessageString(UINT nID, CString& rMessage) const
{
    rMessage.Empty();
    CString full = Str(nID);
    int lf = full.Find(u'\n');
    // From the program's own strings the part before the line break is the message. Plugin texts,
    // read further down, are the other way round: the part after it is used.
    rMessage = lf >= 0 ? full.Left(lf) : full;
    if (!rMessage.IsEmpty()) return;
    IMainFrameHost* host = GetHost();
    CString text;
    if (!host || !host->GetPluginMessageString(nID, text, FALSE)) return;
    lf = text.Find(u'\n');
    // A text without a line break, or with one at the very start, is passed on whole.
    rMessage = lf > 0 ? text.Mid(lf + 1) : text;
}

BOOL CMainFrame::GetToolTipText(UINT nID, CString& strTip) const
{
    strTip.Empty();
    if (nID == 0) return FALSE;
    CString full = Str(nID);
    if (!full.IsEmpty()) {
        const int lf = full.Find(u'\n');
        // Here the tip is the part after the line break, at most 80 characters: "Save\nStores the
        // file" gives "Stores the file". A string without a break leaves the tip empty and the
        // method returns FALSE without asking the plugins.
        strTip = (lf >= 0 ? full.Mid(lf + 1) : CString()).Left(80);
    } else {
        IMainFrameHost* host = GetHost();
        CString text;
        if (!host || !host->GetPluginMessageString(nID, text, TRUE)) return FALSE;
        const int lf = text.Find(u'\n');
        // Plugin texts carry the tip before the line break, cut to 79 characters.
        strTip = (lf >= 0 ? text.Left(lf) : text).Left(79);
    }
    return strTip.IsEmpty() ? FALSE : TRUE;
}

BOOL CMainFrame::IsRestoreAllowed()
{
    IMainFrameHost* host = GetHost();
    if (!host) return FALSE;
    // A start that isn't verbose may be restored at any time; a verbose one has to finish first.
    if (!host->IsVerboseStart()) return TRUE;
    return host->IsStartupFinished();
}

BOOL CMainFrame::OnCloseRequest()
{
    // The close box never ends the program: the window goes to the notification area, or is
    // minimised where the desktop has none (the window could not be found again otherwise).
    if (m_TrayIcon.IsIconVisible(ID_TRAY_ICON) && CSysTrayIcon::IsTrayAvailable()) ShowWindow(SW_HIDE);
    else ShowWindow(SW_MINIMIZE);
    return FALSE;
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // The first receiver to handle the command ends the search: view, frame, plugins, application,
    // ribbon. Moving a step changes who wins when two of them serve the same id.
    if (IsWindow(m_wndView.GetSafeHwnd()) && m_wndView.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (IMainFrameHost* host = GetHost(); host && host->OnPluginCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) == 1) return TRUE;
    return IsWindow(m_wndRibbonBar.GetSafeHwnd()) && m_wndRibbonBar.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(wParam);
    // System commands skip the busy check, the view and the ribbon switch below.
    if (CCoreTools::IsSysCommand(nID)) return CBGFrameWnd::OnCommand(wParam, lParam);
    // A taskbar button's click is a plain command.
    if (HIWORD(wParam) == 0x1800) {
        // Rewritten with an empty high word and the ribbon as sender, so the code below sees an
        // ordinary command.
        wParam = nID;
        lParam = reinterpret_cast<LPARAM>(m_wndRibbonBar.GetSafeHwnd());
    }
    // While the ribbon is busy, or the command's element is disabled, the command is dropped.
    if (!m_wndRibbonBar.IsCommandAllowed(nID, this, TRUE)) return TRUE;
    // The view gets the command first and the base frame after it. FALSE means that neither took
    // it.
    if (!(IsWindow(m_wndView.GetSafeHwnd()) && m_wndView.OnCommand(wParam, lParam)) &&
        !CBGFrameWnd::OnCommand(wParam, lParam))
        return FALSE;
    // Exit may already be tearing the window down, so the steps that show it or switch the ribbon
    // are left out.
    if (nID == ID_APP_EXIT) return TRUE;
    IMainFrameHost* host = GetHost();
    // A plugin command chosen from the tray while the window is hidden or minimised brings it
    // back, so its result can be seen. The flag keeps this from interfering with a restore already
    // under way in WindowProc.
    if (IsWindow(m_hWnd) && (IsIconic() || !IsWindowVisible()) && host && host->IsPluginID(nID) && !m_bRestoring) {
        ShowWindow(SW_SHOWNORMAL);
        if (QWidget* w = GetWidget()) w->activateWindow();
    }
    ActivateDefaultRibbonCategory(nID);
    return TRUE;
}

BOOL CMainFrame::TranslateFrameAccelerator(MSG* pMsg)
{
    // System key messages are included because Alt combinations such as Alt+Backspace arrive that
    // way.
    if (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN) return FALSE;
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
    for (const Accel& a : kAccelerators) {
        if (a.vk != pMsg->wParam || a.ctrl != ctrl || a.shift != shift || a.alt != alt) continue;
        // A key whose command nobody serves stays with the focused control (an edit's own
        // copy and paste).
        int probe = 0;
        // The non-null last argument turns the call into a question: the routing looks for a
        // handler without running it.
        if (!OnCmdMsg(a.cmd, CN_COMMAND, nullptr, &probe)) return FALSE;
        // Posted, so the command runs after the key message is finished and still passes the
        // checks in OnCommand.
        PostMessage(WM_COMMAND, a.cmd, 0);
        return TRUE;
    }
    return FALSE;
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg)
{
    // Accelerators come before the view, so a key that matches one with a handler doesn't reach
    // the view's own translation.
    if (TranslateFrameAccelerator(pMsg)) return TRUE;
    if (IsWindow(m_wndView.GetSafeHwnd()) && m_wndView.PreTranslateMessage(pMsg)) return TRUE;
    return CBGFrameWnd::PreTranslateMessage(pMsg);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSTEMTRAY_NOTIFY && wParam == ID_TRAY_ICON) {
        IMainFrameHost* host = GetHost();
        const BOOL started = host && host->IsStartupFinished();
        switch (static_cast<UINT>(lParam)) {
        // The tip is refreshed when the pointer passes over the icon, so it is up to date by the
        // time it shows.
        case WM_MOUSEMOVE: m_TrayIcon.ChangeIconTip(ID_TRAY_ICON, GetTrayToolTip()); break;
        case WM_LBUTTONDBLCLK:
            m_bTrayMenuOpening = FALSE;
            // During start-up, and with a verbose start even afterwards, the double click does
            // nothing here and goes on to the base class.
            if (!started || !host || host->IsVerboseStart()) break;
            if ((IsIconic() || !IsWindowVisible()) && !m_bRestoring) {
                // Held while the window is being restored, so a further double click or a plugin
                // command handled in between does not start a second restore.
                m_bRestoring = TRUE;
                ShowWindow(SW_RESTORE);
                m_bRestoring = FALSE;
                if (QWidget* w = GetWidget()) w->activateWindow();
            } else {
                ShowWindow(SW_MINIMIZE);
            }
            return 1;
        case WM_RBUTTONUP:
            // Ignores the click while a tray menu is being opened or after the frame is destroyed,
            // since the menu needs the frame as its parent.
            if (!started || m_bTrayMenuOpening || m_bFrameDestroyed) break;
            ShowTrayMenu();
            return 1;
        default: break;
        }
    }
    return CBGFrameWnd::WindowProc(message, wParam, lParam);
}

CString CMainFrame::GetTrayToolTip() { return Str(128); }

void CMainFrame::ShowTrayMenu()
{
    // Stays set until the popup has been created. OnShowPopupMenu tells by it that this menu gets
    // the logo strip, and WindowProc turns further right clicks away.
    m_bTrayMenuOpening = TRUE;
    CPoint pt;
    GetCursorPos(&pt);
    // The quick-access commands with their ribbon texts, then the fixed entries.
    std::vector<std::pair<UINT, CString>> quick;
    for (UINT id : m_wndRibbonBar.GetQuickAccessCommands()) {
        std::vector<CBCGPBaseRibbonElement*> found;
        m_wndRibbonBar.GetElementsByID(id, found);
        for (CBCGPBaseRibbonElement* e : found) {
            // The same command can appear several times in the ribbon. The quick-access copies and
            // elements without text are passed over, and the first one left supplies the caption.
            if (e->IsQATCopy() || CString(e->GetText()).IsEmpty()) continue;
            quick.emplace_back(id, e->GetText());
            break;
        }
    }
    CSystrayPopup popupMenu(TRUE);
    popupMenu.GenerateSystrayPopup(quick, m_TrayItems, ID_APP_EXIT);
    // Detach takes the handle out of the local object, whose end would otherwise take the menu
    // with it.
    HMENU menu = popupMenu.Detach();
    auto* popup = new CBCGPPopupMenu;
    // After a failed Create nobody else holds the popup object, so it is deleted here.
    if (!popup->Create(this, pt.x, pt.y, menu, FALSE, TRUE)) delete popup;
    m_bTrayMenuOpening = FALSE;
    // The menu keeps its items; the handle is freed when the next tray menu is built.
    static HMENU s_last = nullptr;
    if (s_last) DestroyMenu(s_last);
    s_last = menu;
}

BOOL CMainFrame::OnShowPopupMenu(CBCGPPopupMenu* pMenuPopup)
{
    const BOOL result = CBGFrameWnd::OnShowPopupMenu(pMenuPopup);
    if (pMenuPopup && m_bTrayMenuOpening) {
        CDC dc;
        dc.SelectFont(m_fontVertical.GetSafeHandle());
        // The text runs vertically, so the height of a line becomes the width of the strip. The
        // sample has tall letters and a descender to cover the full height.
        pMenuPopup->EnableMenuLogo(dc.GetTextExtent(CString(u"WYg")).cy);
    }
    return result;
}

BOOL CMainFrame::OnDrawMenuLogo(CDC* pDC, CBCGPPopupMenu*, const CRect& rectLogo)
{
    if (!pDC) return FALSE;
    // Filling the background returns the text colour that suits it, so the two steps belong
    // together.
    pDC->SetTextColor(BCGPFillMenuLogo(pDC, rectLogo));
    const HGDIOBJ oldFont = pDC->SelectFont(m_fontVertical.GetSafeHandle());
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    const CString text = Str(132);
    const int length = pDC->GetTextExtent(text).cx;
    // Rotated text starts at the bottom and grows upwards. In a strip 200 high with a text 120
    // long it starts 40 above the bottom, which leaves 40 at the top as well.
    pDC->TextOut(rectLogo.left, rectLogo.bottom - (rectLogo.Height() - length) / 2, text);
    // Mode and font go back to the caller's values, as the device context is used for the rest of
    // the menu too.
    pDC->SetBkMode(oldMode);
    pDC->SelectFont(oldFont);
    return TRUE;
}

void CMainFrame::OnDestroy()
{
    // Set first, so that clock calls, tray clicks or offline icons arriving during the teardown do
    // not start timers or menus again.
    m_bFrameDestroyed = TRUE;
    if (IMainFrameHost* host = GetHost()) host->OnMainFrameDestroyed();
    // Local copies, because StopTimer writes kNoTimer into what it is given. Stopping an animation
    // that was not started is part of the normal course here.
    UINT_PTR keepAwake = TIMER_KEEP_AWAKE, idle = TIMER_IDLE_UPDATE, rec = TIMER_RECORD_ANIMATION,
             live = TIMER_LIVE_ANIMATION;
    StopTimer(keepAwake);
    StopTimer(idle);
    StopTimer(rec);
    StopTimer(live);
    StopTimer(m_nStatusTimer);
    StopTimer(m_nStatisticsTimer);
    if (m_bOfflineBlinking) {
        UINT_PTR blink = TIMER_OFFLINE_BLINK;
        StopTimer(blink);
        m_bOfflineBlinking = FALSE;
    }
    m_TrayIcon.DeleteIcon(ID_TRAY_ICON);
    // Cleared only if this frame is still the registered one, so a frame registered in the
    // meantime keeps its place.
    if (CBGCoreTools::BGGetTopLevelFrame(nullptr) == this) CBGCoreTools::BGSetTopLevelFrame(nullptr);
    CBCGPFrameImpl::RemoveFrame(this);
}

void CMainFrame::PostNcDestroy() { CBGFrameWnd::PostNcDestroy(); }
