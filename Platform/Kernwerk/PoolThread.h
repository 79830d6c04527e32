// Waits that keep a thread's window messages flowing. The GUI layer installs the real pumping
// (CPoolThread::SetHooks, PoolThreadHooks.h); without it these calls only wait, ending early when
// the application shuts down.
#pragma once

#include "Signal.h"

struct tagMSG;
typedef struct tagMSG MSG;
class AFX_MODULE_STATE;
struct CPoolThreadHooks;

#ifndef HWND_NULL
#define HWND_NULL (static_cast<HWND>(nullptr))
#endif
// Pump only the messages posted to the thread itself, not those of its windows.
#ifndef HWND_POSTTHREAD
#define HWND_POSTTHREAD (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#endif

class AFX_EXT_CLASS CPoolThread {
public:
    // Each returns FALSE when the application is shutting down, else TRUE; *pbPumped (when given)
    // tells whether a message was dispatched. pMsg may be null.

    // Dispatches messages for hWnd (HWND_NULL: all of the thread) for dwMilliseconds.
    static BOOL WaitPumpMessage(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd = HWND_NULL, BOOL* pbPumped = nullptr);
    static BOOL WaitPumpMessage(MSG& msg, DWORD dwMilliseconds, HWND hWnd = HWND_NULL, BOOL* pbPumped = nullptr)
    {
        return WaitPumpMessage(&msg, dwMilliseconds, hWnd, pbPumped);
    }
    // Dispatches the messages of one window (e.g. a socket notification window) for up to dwMilliseconds.
    static BOOL PumpWindowMessages(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped = nullptr);
    static BOOL PumpWindowMessages(MSG& msg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped = nullptr)
    {
        return PumpWindowMessages(&msg, dwMilliseconds, hWnd, pbPumped);
    }
    // Dispatches the thread's messages for hWnd, HWND_NULL (all) or HWND_POSTTHREAD for up to dwMilliseconds.
    static BOOL AppPumpThreadMessage(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped = nullptr);
    static BOOL AppPumpThreadMessage(MSG& msg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped = nullptr)
    {
        return AppPumpThreadMessage(&msg, dwMilliseconds, hWnd, pbPumped);
    }
    // Runs the module's idle processing for up to dwMilliseconds (INFINITE: one full pass). bIdle:
    // no message was pumped before. Without a GUI there is no idle work and it returns at once.
    static BOOL ModulePumpThreadOnIdle(AFX_MODULE_STATE* pModuleState, BOOL bIdle, LONG lCount, DWORD dwMilliseconds);
    // Lets the GUI repaint and update its command states. Without a GUI it returns at once.
    static BOOL UpdateGUI(DWORD dwMilliseconds, LONG lCount, BOOL bIdle);

    // The application's shut-down state: once set, every pumping wait ends at once with FALSE.
    static void SetAppShutdown(BOOL bShutdown);
    static BOOL IsAppShutdown();
    static HSIGNAL GetSignalAppShutdown();

    // Installs the GUI layer's pumping; empty members keep the plain waits. ClearHooks removes all.
    static void SetHooks(const CPoolThreadHooks& hooks);
    static void ClearHooks();
    // Whether a GUI layer has installed its pumping; without it there are no messages to pump and
    // a wait that pumps only to keep a UI thread responsive can skip the pumping.
    static BOOL HasHooks();
};
