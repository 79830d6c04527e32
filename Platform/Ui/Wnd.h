// Command targets, message maps and windows over Qt widgets. A CWnd owns (or attaches to) a
// QWidget; Qt's events reach the window as WM_* messages through its message map, so code
// written against the message names runs unchanged. No Qt header is needed to use a CWnd.
#pragma once


#include "CPoint.h"
#include "CRect.h"
#include "CString.h"
#include "Object.h"
#include "WinUser.h"

#ifndef afx_msg
#define afx_msg
#endif

class QWidget;
class QAction;
class CWnd;
class CCmdUI;
class CCmdTarget;
class CFrameWnd;
struct CWndPrivate;
CWndPrivate* AfxWndPrivate(CWnd* wnd);

// ---- message maps ----------------------------------------------------------------------------

typedef void (CCmdTarget::*AFX_PMSG)();

enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_lwl,     // LRESULT (WPARAM, LPARAM)
    AfxSig_vv,      // void ()
    AfxSig_bv,      // BOOL () (ON_COMMAND_EX style: TRUE stops routing)
    AfxSig_vw,      // void (UINT) (command ranges)
    AfxSig_cmdui,   // void (CCmdUI*)
    AfxSig_notify,  // void (NMHDR*, LRESULT*)
    AfxSig_timer,   // void (UINT_PTR)
    AfxSig_syscmd,  // void (UINT, LPARAM)
    AfxSig_create,  // int (LPCREATESTRUCT)
    AfxSig_mouse,   // void (UINT, CPoint)
    AfxSig_wheel,   // BOOL (UINT, short, CPoint)
    AfxSig_key,     // void (UINT, UINT, UINT)
    AfxSig_size,    // void (UINT, int, int)
    AfxSig_activate,// void (UINT, CWnd*, BOOL)
    AfxSig_scroll,  // void (UINT, UINT, CWnd*)
    AfxSig_ctxmenu, // void (CWnd*, CPoint)
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;              // WM_* or 0xC000+ (see pnRegistered)
    UINT nCode;                 // control notification or WM_NOTIFY code
    UINT nID;                   // control or command id
    UINT nLastID;               // last id of a range
    const UINT* pnRegistered;   // registered message: read at dispatch, so maps may be built early
    UINT nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const AFX_MSGMAP* GetThisMessageMap();      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }     \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                       \
    {                                                                                     \
        typedef theClass ThisClass [[maybe_unused]];                                      \
        typedef baseClass TheBaseClass;                                                   \
        _Pragma("GCC diagnostic push")                                                    \
        _Pragma("GCC diagnostic ignored \"-Wcast-function-type\"")                        \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                 \
    {0, 0, 0, 0, nullptr, AfxSig_end, nullptr}                                            \
    }                                                                                     \
    ;                                                                                     \
    _Pragma("GCC diagnostic pop")                                                         \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                   \
    }

// A member of ThisClass with the given signature, stored in the entry's generic form (and
// turned back into that signature by CallEntry, which the entry's nSig names).
template <typename F, typename C> using AfxMemberOf = F C::*;
#define AFX_PMSG_OF(type, fn)                                                                   \
    reinterpret_cast<AFX_PMSG>(static_cast<AfxMemberOf<type, CCmdTarget>>(                     \
        static_cast<AfxMemberOf<type, ThisClass>>(&ThisClass::fn)))

#define ON_MESSAGE(msg, fn) {static_cast<UINT>(msg), 0, 0, 0, nullptr, AfxSig_lwl, AFX_PMSG_OF(LRESULT(WPARAM, LPARAM), fn)},
#define ON_REGISTERED_MESSAGE(var, fn) {0xC000, 0, 0, 0, &(var), AfxSig_lwl, AFX_PMSG_OF(LRESULT(WPARAM, LPARAM), fn)},
#define ON_THREAD_MESSAGE(msg, fn) ON_MESSAGE(msg, fn)
#define ON_REGISTERED_THREAD_MESSAGE(var, fn) ON_REGISTERED_MESSAGE(var, fn)
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AfxSig_vv, AFX_PMSG_OF(void(), fn)},
#define ON_COMMAND_EX(id, fn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AfxSig_bv, AFX_PMSG_OF(BOOL(), fn)},
#define ON_COMMAND_RANGE(id, idLast, fn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AfxSig_vw, AFX_PMSG_OF(void(UINT), fn)},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AfxSig_vv, AFX_PMSG_OF(void(), fn)},
#define ON_UPDATE_COMMAND_UI(id, fn) {WM_COMMAND, static_cast<UINT>(-1), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AfxSig_cmdui, AFX_PMSG_OF(void(CCmdUI*), fn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn) {WM_COMMAND, static_cast<UINT>(-1), static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AfxSig_cmdui, AFX_PMSG_OF(void(CCmdUI*), fn)},
// The code may be a registered message id (a variable): it is read when the map is first used.
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AfxSig_notify, AFX_PMSG_OF(void(NMHDR*, LRESULT*), fn)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, nullptr, AfxSig_timer, AFX_PMSG_OF(void(UINT_PTR), OnTimer)},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, nullptr, AfxSig_syscmd, AFX_PMSG_OF(void(UINT, LPARAM), OnSysCommand)},
#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, nullptr, AfxSig_create, AFX_PMSG_OF(int(LPCREATESTRUCT), OnCreate)},
// A notification the control handles itself (TRUE: the parent does not see it).
#define ON_CONTROL_REFLECT_EX(code, fn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, nullptr, AfxSig_bv, AFX_PMSG_OF(BOOL(), fn)},
#define ON_WM_CONTEXTMENU() {WM_CONTEXTMENU, 0, 0, 0, nullptr, AfxSig_ctxmenu, AFX_PMSG_OF(void(CWnd*, CPoint), OnContextMenu)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, AfxSig_vv, AFX_PMSG_OF(void(), OnDestroy)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, nullptr, AfxSig_vv, AFX_PMSG_OF(void(), OnClose)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, nullptr, AfxSig_vv, AFX_PMSG_OF(void(), OnPaint)},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, 0, nullptr, AfxSig_mouse, AFX_PMSG_OF(void(UINT, CPoint), OnLButtonDown)},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, 0, nullptr, AfxSig_mouse, AFX_PMSG_OF(void(UINT, CPoint), OnLButtonUp)},
#define ON_WM_LBUTTONDBLCLK() {WM_LBUTTONDBLCLK, 0, 0, 0, nullptr, AfxSig_mouse, AFX_PMSG_OF(void(UINT, CPoint), OnLButtonDblClk)},
#define ON_WM_RBUTTONDOWN() {WM_RBUTTONDOWN, 0, 0, 0, nullptr, AfxSig_mouse, AFX_PMSG_OF(void(UINT, CPoint), OnRButtonDown)},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, 0, nullptr, AfxSig_mouse, AFX_PMSG_OF(void(UINT, CPoint), OnMouseMove)},
#define ON_WM_MOUSEWHEEL() {WM_MOUSEWHEEL, 0, 0, 0, nullptr, AfxSig_wheel, AFX_PMSG_OF(BOOL(UINT, short, CPoint), OnMouseWheel)},
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, 0, 0, nullptr, AfxSig_key, AFX_PMSG_OF(void(UINT, UINT, UINT), OnKeyDown)},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, nullptr, AfxSig_size, AFX_PMSG_OF(void(UINT, int, int), OnSize)},
#define ON_WM_ACTIVATE() {WM_ACTIVATE, 0, 0, 0, nullptr, AfxSig_activate, AFX_PMSG_OF(void(UINT, CWnd*, BOOL), OnActivate)},
#define ON_WM_VSCROLL() {WM_VSCROLL, 0, 0, 0, nullptr, AfxSig_scroll, AFX_PMSG_OF(void(UINT, UINT, CWnd*), OnVScroll)},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, 0, nullptr, AfxSig_scroll, AFX_PMSG_OF(void(UINT, UINT, CWnd*), OnHScroll)},

// ---- command targets ----------------------------------------------------------------------

#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI static_cast<int>(-1)

class AFX_EXT_CLASS CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    // Routes a command (CN_COMMAND) or a command-state query (CN_UPDATE_COMMAND_UI, pExtra the
    // CCmdUI*) through this object's message map; TRUE when a handler took it.
    // pHandlerInfo not NULL: only tells whether a handler exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    // Whether the map chain has a handler for the message.
    BOOL HandlesMessage(UINT nMessage) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of the map chain for the message (and, for commands and notifications,
    // the code and id); nullptr when none.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT nMessage, UINT nCode, UINT nID) const;
    // Calls a handler of a message entry with the message's arguments.
    LRESULT CallEntry(const AFX_MSGMAP_ENTRY* entry, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT nID);
};

// The state of one command of a menu, tool bar or ribbon, as the idle pass updates it.
class AFX_EXT_CLASS CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    QAction* m_pAction = nullptr;  // the command's action, when it has one
    CWnd* m_pOther = nullptr;      // a window standing for the command (a button), when any
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE) { SetCheck(bOn ? 1 : 0); }
    virtual void SetText(LPCTSTR text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks the target's handlers; without one, a command that has no handler at all is disabled
    // when bDisableIfNoHndler is TRUE.
    void DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// ---- windows --------------------------------------------------------------------------------

class AFX_EXT_CLASS CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)

public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The live window of a handle, or nullptr.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd) { return FromHandle(hWnd); }
    // The window that owns the widget (or the nearest ancestor that has one), or nullptr.
    static CWnd* FromWidget(QWidget* widget);

    // Creates the window's widget (a child of the parent's widget for WS_CHILD) and sends
    // WM_CREATE; -1 from OnCreate destroys it again and fails.
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // Makes windows of the controls of a form built in code or from a Designer form: every
    // descendant widget with the dynamic property "controlId" (an int) gets a window with that
    // id, so GetDlgItem finds it. The windows go with this one. Returns how many were made.
    int AttachFormControls();
    // Makes this the window of an existing widget (a Qt control or a Designer form's widget).
    // The widget stays the caller's unless bOwn is TRUE.
    BOOL Attach(QWidget* widget, UINT nID = 0, BOOL bOwn = FALSE);
    virtual BOOL DestroyWindow();
    // Called after WM_DESTROY and the handle's release; frames and popups delete themselves here.
    virtual void PostNcDestroy() {}

    QWidget* GetWidget() const;
    DWORD GetStyle() const { return m_dwStyle; }
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    // Messages
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Key and mouse input before it is dispatched; TRUE eats it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers the message to the window of the message and its parents up to (and including)
    // pWndStop; TRUE when one of them ate it.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // The system command's default handling (minimise, maximise, restore, close).
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg int OnCreate(LPCREATESTRUCT) { return 0; }
    afx_msg void OnDestroy() {}
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    // The default handling of input: the Qt widget's own (a handler that calls it lets the input
    // go on to the widget; one that does not drops it).
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    // Sends a control notification (WM_COMMAND with the control's id and the code) to the parent,
    // unless the control's own reflected handler takes it; what that handler returned.
    LRESULT NotifyParent(UINT nCode);
    void Default() { m_bDefaultInput = TRUE; }

    // Timers
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Tree
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const { return static_cast<int>(m_nID); }
    int SetDlgCtrlID(int nID);
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;
    CWnd* GetTopLevelParent() const;

    // State and geometry
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void MoveWindow(int x, int y, int width, int height, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL bRepaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void SetWindowText(LPCTSTR text);
    CString GetWindowText() const;
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rcUpdate = nullptr, HMENU = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    BOOL LockWindowUpdate();
    void UnlockWindowUpdate();
    CWnd* SetFocus();

    // Commands: the action posts WM_COMMAND with the id to this window when triggered, and the
    // idle pass updates its state through ON_UPDATE_COMMAND_UI handlers.
    void AddCommandAction(QAction* action, UINT nID);
    // Updates the state of this window's command actions (the idle pass calls it).
    virtual void OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    // Modal loops: runs a nested loop until EndModalLoop; returns its result.
    virtual int RunModalLoop(DWORD dwFlags = 0);
    virtual void EndModalLoop(int nResult);
    BOOL ContinueModal() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    // Makes the widget for CreateEx; a frame makes a main window, a control its Qt control.
    virtual QWidget* CreateWidget(QWidget* parent, DWORD dwStyle);
    // A closing request from the window system (the title bar's close): WM_SYSCOMMAND SC_CLOSE.
    // FALSE keeps the window open.
    virtual BOOL OnCloseRequest();
    // A minimise, maximise or restore the window system made on its own; the window undoes it
    // when this answers FALSE.
    virtual BOOL OnWindowStateRequest(UINT nSysCommand);

    UINT m_nID = 0;
    DWORD m_dwStyle = 0;
    int m_nModalResult = -1;
    BOOL m_bModalLoop = FALSE;
    BOOL m_bDefaultInput = FALSE;

private:
    friend struct CWndPrivate;
    friend CWndPrivate* AfxWndPrivate(CWnd* wnd);
    friend class CWndEventBridge;
    CWndPrivate* d;  // owned; kept out of this header
};
