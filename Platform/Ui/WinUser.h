// Window messages and the window functions over Qt: handles, registered messages, sending and
// posting, timers. No Qt header is needed to use them.
//
// Threads: every window lives on the UI thread (the thread of the QApplication). PostMessage
// works from any thread; SendMessage from another thread waits until the UI thread has handled
// the message, which it does in its event loop, in nested loops, in its pumping waits and while
// it waits for a Kernwerk lock (see UiThread.h for the rule that keeps that free of deadlocks).
#pragma once

#include "CRect.h"
#include "RegisteredMessages.h"
#include "WinTypes.h"

// Window handles are 32-bit ids of the process-wide handle table, carried in an HWND.
inline HWND HandleToHwnd(DWORD id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }
inline DWORD HwndToHandle(HWND h) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(h)); }

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
// A control's notification offered to the control itself before its parent sees it.
#define WM_REFLECT_BASE 0xBC00
#define CBN_SELCHANGE 1
#define CBN_SETFOCUS 3
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_DWMCOMPOSITIONCHANGED 0x031E
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Mouse key state (wParam of mouse messages)
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Virtual keys (those the program uses; letters and digits are their ASCII codes)
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_EXECUTE 0x2B
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F7 0x76
#define VK_F11 0x7A
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// RedrawWindow
#define RDW_INVALIDATE 0x0001
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_FRAME 0x0400
#define RDW_NOCHILDREN 0x0040

// Window styles
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

// Dialog results and message-box answers
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u

// Notification header of WM_NOTIFY.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
typedef NMHDR* LPNMHDR;

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCTSTR lpszName;
    LPCTSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);


// A stale or foreign handle answers FALSE.
AFX_EXT_CLASS BOOL IsWindow(HWND hWnd);
// On the UI thread: handled at once. From another thread: waits until the UI thread has handled
// it (0 when the window is or becomes gone before, or the UI layer shuts down).
AFX_EXT_CLASS LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
inline LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessage(hWnd, message, wParam, lParam);
}
// Queues the message for the UI thread; FALSE (quietly) for a window that is gone. A window that
// goes before the message is handled never sees it.
AFX_EXT_CLASS BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
inline BOOL PostMessageW(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return PostMessage(hWnd, message, wParam, lParam);
}
// Posts to the UI thread itself (the application object's message map handles it).
AFX_EXT_CLASS BOOL PostAppThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

// WM_TIMER every `elapse` ms to the window, on the UI thread; the same id replaces the timer.
// Returns the id (non-zero), 0 for a window that is gone or off the UI thread.
AFX_EXT_CLASS UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
AFX_EXT_CLASS BOOL KillTimer(HWND hWnd, UINT_PTR id);

AFX_EXT_CLASS BOOL DestroyWindow(HWND hWnd);
AFX_EXT_CLASS BOOL ShowWindow(HWND hWnd, int nCmdShow);
AFX_EXT_CLASS BOOL IsIconic(HWND hWnd);
AFX_EXT_CLASS BOOL IsZoomed(HWND hWnd);
AFX_EXT_CLASS BOOL IsWindowVisible(HWND hWnd);
AFX_EXT_CLASS HWND GetParent(HWND hWnd);
AFX_EXT_CLASS HWND GetDlgItem(HWND hDlg, int nID);
AFX_EXT_CLASS BOOL RedrawWindow(HWND hWnd, LPCRECT rcUpdate, HMENU, UINT flags);
// Only one window of the process can be locked at a time; NULL unlocks.
AFX_EXT_CLASS BOOL LockWindowUpdate(HWND hWnd);

// Push button styles (the low four bits of a button's style).
#define BS_PUSHBUTTON 0x00000000u
#define BS_DEFPUSHBUTTON 0x00000001u
