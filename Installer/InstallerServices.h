// Small services of the Installer's single UI thread: the pumping wait every pause uses, the
// message box, and the Installer's own strings.
#pragma once

#include "CString.h"
#include "WinUser.h"

// Posted to a window to ask for the application's idle work.
#define WM_KICKIDLE 0x036A

// Dispatches the messages that wait, for at most dwMilliseconds, and returns at once when none
// waits: it never blocks on an empty queue. Elsewhere than on the UI thread it returns at once.
AFX_EXT_CLASS void WaitPumping(DWORD dwMilliseconds);
// The idle work a WM_KICKIDLE asks for: the application's OnIdle with a counter that starts at 0
// in each WaitPumping and grows by one per call.
AFX_EXT_CLASS void WaitPumpingKickIdle();
// Handles one round of what waits for the window (sends from other threads, posted messages,
// paint), without waiting; nothing when the window is gone or this is not the UI thread.
AFX_EXT_CLASS void PumpWaitingMessage(HWND hWnd);

// Handles what waits; when nothing waits, waits for the next message, at most dwMaxWait
// milliseconds (the dialog's timer brings one every 100 ms). On the UI thread only.
AFX_EXT_CLASS void PumpOneMessage(DWORD dwMaxWait = 200);

// The Installer's trace: a line to the standard error, and to the sink when one is set (tests).
AFX_EXT_CLASS void InstallerTrace(const CString& line);
typedef void (*LPFNINSTALLERTRACE)(const CString& line, void* pContext);
AFX_EXT_CLASS void SetInstallerTraceSink(LPFNINSTALLERTRACE pfnSink, void* pContext);

// A modal message box; owner NULL for none. Returns the button's id.
AFX_EXT_CLASS int InstallerMessageBox(HWND hOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType);
// String id of the Installer's own table, in the user's UI language.
AFX_EXT_CLASS CString InstallerString(UINT nID);
