// The application object and its message loop over Qt's event loop.
#pragma once

#include <functional>

#include "Exceptions.h"
#include "Wnd.h"

class AFX_EXT_CLASS CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)

public:
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() { return TRUE; }
    // The exit code of AfxPostQuitMessage (0 before).
    virtual int ExitInstance();
    // The message loop: dispatches events, runs OnIdle with a rising count while nothing waits,
    // and returns ExitInstance's result after AfxPostQuitMessage. Only work that may change
    // state (input, messages, sends, queued calls) starts a new idle pass; timer ticks and
    // paints do not.
    virtual int Run();
    // Idle work; TRUE asks for another call while no message waits.
    virtual BOOL OnIdle(LONG lCount);
    // Whether a posted message, once handled, asks for a new idle pass (AfxIsIdleMessage).
    virtual BOOL IsIdleMessage(MSG* pMsg);
    // Key and mouse input before dispatch: the window tree's PreTranslateMessage up to the main
    // window. TRUE eats the input.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // A message that a handler's exception ended; the result goes back to the sender.
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    // Runs the message loop until the condition holds (a modal loop's) or AfxPostQuitMessage.
    void RunMessageLoop(BOOL (*done)(void* context) = nullptr, void* context = nullptr);
    // A message posted to the thread itself, through this object's message map.
    BOOL DispatchThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

class AFX_EXT_CLASS CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)

public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    CString m_pszAppName;
    CString m_pszRegistryKey;

    BOOL OnIdle(LONG lCount) override;
    LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;
    // Keys the profile functions under "Software\<key>\<app name>".
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
};

// The one application object, or nullptr.
AFX_EXT_CLASS CWinApp* AfxGetApp();
AFX_EXT_CLASS CWnd* AfxGetMainWnd();
// Ends the message loop of Run with the exit code. Every modal loop running on the UI thread
// (message boxes, dialogs, popup menus, file choosers) ends with it, and one started while the
// quit is pending ends at once: a program asked to end never waits for an answer nobody gives.
// Any thread may call it.
AFX_EXT_CLASS void AfxPostQuitMessage(int nExitCode);
// A quit was requested and Run has not yet taken it (it does once ExitInstance has returned).
AFX_EXT_CLASS BOOL AfxIsQuitPending();
// The number of modal loops now running on the UI thread.
AFX_EXT_CLASS int AfxGetModalLoopDepth();

// Held by a modal loop on the UI thread while it runs: how the loop ends when the quit comes.
// A loop checks AfxIsQuitPending once this is in place, right before it starts waiting.
class AFX_EXT_CLASS CModalLoopScope {
public:
    explicit CModalLoopScope(std::function<void()> fnEnd);
    ~CModalLoopScope();
    CModalLoopScope(const CModalLoopScope&) = delete;
    CModalLoopScope& operator=(const CModalLoopScope&) = delete;
    // The quit ended this loop.
    BOOL EndedByQuit() const { return m_bEndedByQuit; }

private:
    friend void EndModalLoopsForQuit();
    std::function<void()> m_fnEnd;
    BOOL m_bEndedByQuit = FALSE;
};

// Loads a resource library by file name ("Name.dll" finds the loaded resource module "Name");
// NULL when there is none. Resource modules are part of the program, so freeing keeps it.
AFX_EXT_CLASS HINSTANCE AfxLoadLibrary(LPCTSTR lpszModuleName);
AFX_EXT_CLASS BOOL AfxFreeLibrary(HINSTANCE hInstLib);
