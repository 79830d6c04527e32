// The program's icons in the desktop's notification area. Each icon has an id; mouse actions on
// it reach the window given at creation as the callback message (wParam the icon id, lParam the
// mouse message: WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONUP, WM_MOUSEMOVE). Where the desktop has
// no notification area the icons are kept but not shown (IsTrayAvailable).
#pragma once

#include <map>
#include <memory>

#include "CString.h"
#include "Icon.h"
#include "WinTypes.h"

class CWnd;
class QSystemTrayIcon;

class AFX_EXT_CLASS CSysTrayIcon {
public:
    CSysTrayIcon();
    ~CSysTrayIcon();
    CSysTrayIcon(const CSysTrayIcon&) = delete;
    CSysTrayIcon& operator=(const CSysTrayIcon&) = delete;

    // A new icon (hidden until ShowIcon); FALSE for an id in use or without a window.
    BOOL CreateIcon(HICON hIcon, UINT nID, LPCTSTR lpszTip, CWnd* pNotifyWnd, UINT nCallbackMessage);
    BOOL ShowIcon(UINT nID);
    BOOL HideIcon(UINT nID);
    BOOL ChangeIcon(UINT nID, HICON hIcon);
    BOOL ChangeIconTip(UINT nID, LPCTSTR lpszTip);
    BOOL DeleteIcon(UINT nID);
    BOOL IsIcon(UINT nID) const;
    BOOL IsIconVisible(UINT nID) const;
    HICON GetIcon(UINT nID) const;
    CString GetIconTip(UINT nID) const;
    // Whether the desktop shows a notification area.
    static BOOL IsTrayAvailable();
    // Tells the icon's window of a mouse action as the notification area does; the window's
    // answer (0 for an unknown icon).
    LRESULT Notify(UINT nID, UINT nMouseMessage);

private:
    struct Entry {
        std::unique_ptr<QSystemTrayIcon> icon;
        HICON hIcon = nullptr;
        CString tip;
        HWND hWnd = nullptr;
        UINT message = 0;
        BOOL visible = FALSE;
    };
    std::map<UINT, Entry> m_icons;
};
