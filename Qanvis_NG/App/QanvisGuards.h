// Scoped guards that mark the program's busy states: each takes its state in the constructor and
// gives it back in the destructor. A null object is allowed and does nothing.
#pragma once

#include "Object.h"
#include "WinTypes.h"

class CQanvisApp;
class CWnd;
class IQanvisMainFrame;

// Kernwerk's network-activity interface: the application switches its network lamp.
struct INetworkGUI {
    virtual ~INetworkGUI() = default;
    virtual void OnNetworkActivity(BOOL bActive) = 0;
};

class AFX_EXT_CLASS CQanvisAppStartupWatchDog : public CObject {
    DECLARE_DYNAMIC(CQanvisAppStartupWatchDog)
public:
    explicit CQanvisAppStartupWatchDog(CQanvisApp* pApp);
    ~CQanvisAppStartupWatchDog() override;
    CQanvisAppStartupWatchDog(const CQanvisAppStartupWatchDog&) = delete;
    CQanvisAppStartupWatchDog& operator=(const CQanvisAppStartupWatchDog&) = delete;

private:
    CQanvisApp* m_pApp;
};

class AFX_EXT_CLASS CQanvisNGAppCloseLocker : public CObject {
    DECLARE_DYNAMIC(CQanvisNGAppCloseLocker)
public:
    explicit CQanvisNGAppCloseLocker(CQanvisApp* pApp);
    ~CQanvisNGAppCloseLocker() override;
    CQanvisNGAppCloseLocker(const CQanvisNGAppCloseLocker&) = delete;
    CQanvisNGAppCloseLocker& operator=(const CQanvisNGAppCloseLocker&) = delete;

private:
    CQanvisApp* m_pApp;
};

class AFX_EXT_CLASS CQanvisNGLockCmdUI : public CObject {
    DECLARE_DYNAMIC(CQanvisNGLockCmdUI)
public:
    explicit CQanvisNGLockCmdUI(CQanvisApp* pApp);
    ~CQanvisNGLockCmdUI() override;
    CQanvisNGLockCmdUI(const CQanvisNGLockCmdUI&) = delete;
    CQanvisNGLockCmdUI& operator=(const CQanvisNGLockCmdUI&) = delete;

private:
    CQanvisApp* m_pApp;
};

class AFX_EXT_CLASS CQanvisNGNetwork : public CObject {
    DECLARE_DYNAMIC(CQanvisNGNetwork)
public:
    explicit CQanvisNGNetwork(INetworkGUI* pNetwork);
    ~CQanvisNGNetwork() override;
    CQanvisNGNetwork(const CQanvisNGNetwork&) = delete;
    CQanvisNGNetwork& operator=(const CQanvisNGNetwork&) = delete;

private:
    INetworkGUI* m_pNetwork;
};

// The main window busy: ribbon busy, busy counter, the multi-view's wait cursor. Found from a
// window or a window handle; nothing when it is no main window.
class AFX_EXT_CLASS CQanvisNGWaitCursor : public CObject {
    DECLARE_DYNAMIC(CQanvisNGWaitCursor)
public:
    explicit CQanvisNGWaitCursor(CWnd* pWnd);
    explicit CQanvisNGWaitCursor(HWND hWnd);
    ~CQanvisNGWaitCursor() override;
    CQanvisNGWaitCursor(const CQanvisNGWaitCursor&) = delete;
    CQanvisNGWaitCursor& operator=(const CQanvisNGWaitCursor&) = delete;

private:
    void Begin(BOOL bUpdateAll);
    IQanvisMainFrame* m_pFrame = nullptr;
    HWND m_hFrame = nullptr;  // tells whether the frame still lives without touching it
};

// Pauses the receiver-alive watchdog of the main window while it lives (display item 27: off
// posted now, on sent at the end). Nothing without a window.
class AFX_EXT_CLASS CReceiverAliveWatchDog : public CObject {
    DECLARE_DYNAMIC(CReceiverAliveWatchDog)
public:
    explicit CReceiverAliveWatchDog(HWND hWnd);
    ~CReceiverAliveWatchDog() override;
    CReceiverAliveWatchDog(const CReceiverAliveWatchDog&) = delete;
    CReceiverAliveWatchDog& operator=(const CReceiverAliveWatchDog&) = delete;

private:
    HWND m_hWnd;
};
