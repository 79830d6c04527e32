// The library's browser view over the web engine (an optional part of the build; without it the
// view shows a notice in place of the page), and the control that places one on a form.
// Credentials and the certificate permission apply only to the view's target: the scheme, host
// and port of the address the program itself navigated to last.
#pragma once

#include <memory>

#include "CBGPictureWnd.h"
#include "Collections.h"
#include "DataExchange.h"

#define AFX_IDW_PANE_FIRST 0xE900
#ifndef WS_CLIPCHILDREN
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#endif
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038
#define ERROR_INTERNET_INVALID_CA 12045
#define ERROR_INTERNET_SEC_CERT_REVOKED 12170
#define IDM_COPY 15
#define IDM_CUT 16
#define IDM_PASTE 26
// The status text of a locked view.
#define IDS_BG_HTMLVIEW_LOCKED 8010

struct BGHtmlEngine;
struct BGWebRequest;

// Until the framework's form view exists, the view is a plain window.
class AFX_EXT_CLASS CBGHtmlView : public CWnd {
    DECLARE_DYNCREATE(CBGHtmlView)

public:
    ~CBGHtmlView() override;
    // Whether this build has the web engine.
    static BOOL IsWebEngineAvailable();

    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID, void* pContext = nullptr);

    // Navigation
    void Navigate(LPCTSTR lpszURL, DWORD dwFlags = 0, LPCTSTR lpszTargetFrameName = nullptr, LPCTSTR lpszHeaders = nullptr,
                  LPVOID lpvPostData = nullptr, DWORD dwPostDataLen = 0);
    // The navigation operations are virtual: the second view sends them to its other control.
    virtual void Navigate2(LPCTSTR lpszURL, DWORD dwFlags = 0, LPCTSTR lpszTargetFrameName = nullptr, LPCTSTR lpszHeaders = nullptr,
                   LPVOID lpvPostData = nullptr, DWORD dwPostDataLen = 0);
    virtual void GoBack();
    virtual void GoForward();
    void GoHome();
    virtual void Refresh();
    void Refresh2(int nLevel) { (void)nLevel; Refresh(); }
    virtual void Stop();
    virtual CString GetLocationURL() const;
    virtual CString GetLocationName() const;
    BOOL GetBusy() const;
    virtual void SetSilent(BOOL bNewValue) { m_bSilent = bNewValue; }
    BOOL GetSilent() const { return m_bSilent; }
    virtual void SetOffline(BOOL bNewValue);
    BOOL GetOffline() const { return m_bOffline; }

    // Credentials, certificate permission, notify window, lock
    void SetUser(LPCTSTR lpszUser) { if (lpszUser) m_strUser = lpszUser; }
    void SetPWD(LPCTSTR lpszPWD) { if (lpszPWD) m_strPWD = lpszPWD; }
    CString GetUser() const { return m_strUser; }
    CString GetPWD() const { return m_strPWD; }
    void AllowUnknownCertificate(BOOL bAllow) { m_bAllowUnknownCertificate = bAllow; }
    BOOL IsUnknownCertificateAllowed() const { return m_bAllowUnknownCertificate; }
    void SetNotifyWindow(HWND hWnd) { m_hNotifyWnd = hWnd; }
    // While locked the view takes no click or key, its page starts no navigation, new window or
    // request of its own, and the status text says so while the view is shown. What the program
    // asks (Navigate2, Refresh, GoBack, GoForward, GoHome) still loads, with the requests of its
    // page until that load ends.
    void LockNavigating(BOOL bLock);
    BOOL IsNavigatingLocked() const { return m_bLockNavigating; }
    // The lock's status text stands while the view is locked and shown (a hidden panel's lock says
    // nothing) and goes when either ends; called again whenever the view is shown or hidden.
    void UpdateLockText();
    // The origin credentials and certificate permission apply to ("" before the first navigation).
    CString GetTargetOrigin() const { return m_strTargetOrigin; }
    // The address the program asked for last (Navigate2), and how many such requests came.
    CString GetRequestedURL() const { return m_strRequestedURL; }
    int GetNavigateCount() const { return m_nNavigateCount; }

    // Forms commands (IDM_COPY, IDM_CUT, IDM_PASTE) and printing.
    HRESULT QueryFormsCommand(DWORD dwCommandID, BOOL* pbSupported, BOOL* pbEnabled, BOOL* pbChecked);
    HRESULT ExecFormsCommand(DWORD dwCommandID);
    virtual void OnFilePrint();

    // The engine's questions. Whether input into the page is held back; a refused input or
    // request shows the lock in the status text.
    virtual BOOL IsInputLocked() const { return m_bLockNavigating; }
    virtual void OnLockedAction();
    // Whether the page may send a request now (see LockNavigating).
    BOOL AllowsRequest() const;
    // A navigation the engine is about to make in the view's own page or in a window the page
    // opened: the program's loads were asked at Navigate2, a server's redirects go with the
    // navigation they continue; every other one (also a page replacing itself by a meta refresh or
    // location.replace) is held back by the lock, else asked through OnBeforeNavigate2.
    BOOL OnEngineNavigation(LPCTSTR lpszURL, int nType, BOOL bMainFrame, BOOL bOwnPage = TRUE);
    void OnEngineLoadStarted(LPCTSTR lpszURL = nullptr);
    // bStopped: the load was broken off (another navigation took its place), it did not end.
    void OnEngineLoadFinished(BOOL bSucceeded, LPCTSTR lpszURL, DWORD dwStatus, BOOL bStopped = FALSE);
    // The page's address changed (also a step inside the page, which loads nothing).
    void OnEngineUrlChanged();
    // The link under the mouse ("" when it leaves the link) for the status text.
    void OnEngineLinkHovered(LPCTSTR lpszText);
    // A page asks for a new window (a link with a target of its own, window.open).
    BOOL OnEngineNewWindow();
    // An authentication request: S_OK hands out the stored credentials
    // (cut to 259 characters), E_FAIL refuses (another site than the target asks).
    HRESULT Authenticate(LPCTSTR lpszURL, CString& strUser, CString& strPWD);
    // A certificate problem: S_OK goes on as if the certificate were good; only a name mismatch
    // or an untrusted issuer, only for the target, only with the permission on.
    HRESULT OnSecurityProblem(LPCTSTR lpszURL, DWORD dwProblem);

    // Overridables
    virtual HRESULT OnShowContextMenu(DWORD dwID, LPPOINT ppt);
    virtual void OnBeforeNavigate2(LPCTSTR lpszURL, DWORD nFlags, LPCTSTR lpszTargetFrameName, CByteArray& baPostedData,
                                   LPCTSTR lpszHeaders, BOOL* pbCancel);
    virtual void OnNavigateComplete2(LPCTSTR lpszURL) { (void)lpszURL; }
    virtual void OnDocumentComplete(LPCTSTR lpszURL) { (void)lpszURL; }
    virtual void OnNavigateError(LPCTSTR lpszURL, LPCTSTR lpszFrame, DWORD dwError, BOOL* pbCancel);
    virtual void OnTitleChange(LPCTSTR lpszText) { (void)lpszText; }
    // The parent frame's message text.
    virtual void OnStatusTextChange(LPCTSTR lpszText);
    virtual void OnProgressChange(long nProgress, long nProgressMax) { (void)nProgress, (void)nProgressMax; }
    virtual void OnNewWindow2(BOOL* pbCancel) { *pbCancel = FALSE; }
    // Before a click or key reaches the window: eaten while the view is locked.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual void OnInitialUpdate() {}

    // The engine's widget (the page), NULL without the engine or before it started.
    QWidget* GetBrowserWidget() const;
    // The engine's view and page are made when the window is shown, or navigated while shown,
    // with an address to load other than a blank page; a navigation asked for before is kept and
    // loaded then. EnsureBrowser makes them now.
    void EnsureBrowser();
    BOOL IsBrowserStarted() const;
    BOOL IsWorthStarting() const;

protected:
    CBGHtmlView();
    void PostNcDestroy() override { delete this; }
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnEditCopy() { ExecFormsCommand(IDM_COPY); }
    afx_msg void OnEditCut() { ExecFormsCommand(IDM_CUT); }
    afx_msg void OnEditPaste() { ExecFormsCommand(IDM_PASTE); }
    afx_msg void OnFilePrintCmd() { OnFilePrint(); }

    HWND m_hNotifyWnd = nullptr;
    BOOL m_bAllowUnknownCertificate = FALSE;
    CString m_strUser, m_strPWD;
    BOOL m_bLockNavigating = FALSE;
    BOOL m_bLockTextShown = FALSE, m_bLinkShown = FALSE;
    BOOL m_bSilent = FALSE, m_bOffline = FALSE;
    CString m_strTargetOrigin;
    CString m_strRequestedURL;
    int m_nNavigateCount = 0;

    // Runs a script in the page (nothing before the engine started).
    void ExecScript(LPCTSTR lpszScript);

private:
    void Load(const BGWebRequest& request);
    // Back or forward as the program asks, when there is somewhere to go.
    void GoInHistory(bool bForward);
    friend struct BGHtmlEngine;
    std::unique_ptr<BGHtmlEngine> m_pEngine;
};

// A child window showing a CBGHtmlView over its whole client area.
class AFX_EXT_CLASS CBGHtmlCtrl : public CBGWnd {
    DECLARE_DYNCREATE(CBGHtmlCtrl)

public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Takes the place of the dialog's control with the id (its position, size, layout slot and
    // id), then PreSubclassWindow; FALSE when the dialog has no such control.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    // Makes the view (when that fails the control's window goes again and GetHtmlView stays NULL).
    virtual void PreSubclassWindow();
    CBGHtmlView* GetView() const { return m_pHtmlView; }
    CBGHtmlView* GetHtmlView() const { return m_pHtmlView; }

protected:
    virtual CBGHtmlView* CreateView();
    BOOL InitializeBrowserControl(CWnd* pParent, UINT nID);
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    CBGHtmlView* m_pHtmlView = nullptr;
};

// Binds the control to the dialog's control with that id, once.
AFX_EXT_CLASS void DDX_Control(CDataExchange* pDX, int nIDC, CBGHtmlCtrl& rControl);

// The kit's browser control: a page over the same engine, reporting its navigations as the kit's
// events. HasBrowser tells, right after Create, whether it holds a browser (the engine is there).
class AFX_EXT_CLASS CBCGPWebView2Ctrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPWebView2Ctrl)

public:
    CBCGPWebView2Ctrl();
    ~CBCGPWebView2Ctrl() override;
    virtual BOOL Create(const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle = WS_CHILD | WS_VISIBLE, DWORD dwOptions = 0,
                        void* pContext = nullptr);
    BOOL HasBrowser() const;
    void EnableDefaultScriptDialogs(BOOL bEnable);
    BOOL AreDefaultScriptDialogsEnabled() const { return m_bScriptDialogs; }
    void Navigate(LPCTSTR lpszURL);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    CString GetTitle() const;
    void ExecuteScript(LPCTSTR lpszScript, int nFlags);
    // The page's widget (NULL before the engine started).
    QWidget* GetBrowserWidget() const;

    // Events: a navigation starts (the address, and a flag that cancels it), ends (success, or the
    // failure's status), the page's title or history changes, the page asks for a new window (the
    // default lets the engine open a window of its own unless the event was handled).
    virtual void OnNavigationStarting(LPCTSTR lpszURL, BOOL* pbCancel) { (void)lpszURL, (void)pbCancel; }
    virtual void OnNavigationCompleted(BOOL bSuccess, int nWebErrorStatus) { (void)bSuccess, (void)nWebErrorStatus; }
    virtual void OnDocumentTitleChanged() {}
    virtual void OnHistoryChanged() {}
    virtual void OnNewWindowRequested(LPCTSTR lpszURL, BOOL* pbHandled) { (void)lpszURL, (void)pbHandled; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);

private:
    class CPage;
    CPage* m_pPage = nullptr;  // its child window; goes with it
    BOOL m_bScriptDialogs = TRUE;
};

class CBGHtmlView2;

// The second view's browser control: keeps the address of the last navigation that started and
// hands the kit's events to its parent view, when that is a CBGHtmlView2.
class AFX_EXT_CLASS CBGEdgeCtrl : public CBCGPWebView2Ctrl {
    DECLARE_DYNAMIC(CBGEdgeCtrl)

public:
    CString m_strURL;

    void OnNavigationStarting(LPCTSTR lpszURL, BOOL* pbCancel) override;
    void OnNavigationCompleted(BOOL bSuccess, int nWebErrorStatus) override;
    void OnDocumentTitleChanged() override;
    void OnHistoryChanged() override;
    void OnNewWindowRequested(LPCTSTR lpszURL, BOOL* pbHandled) override;

private:
    CBGHtmlView2* GetView() const;
};

// The second browser view: a browser control of the kit over the view when it can be set up at
// creation (its mode), else the first view's own; a busy notification for derived views, a home
// address of its own, and the page's title (or, until one came, the address) as the document's
// title, which here is the view window's text.
class AFX_EXT_CLASS CBGHtmlView2 : public CBGHtmlView {
    DECLARE_DYNCREATE(CBGHtmlView2)

public:
    // Every new view navigates home in its initial update while this is non-zero.
    static int m_bGoAddress;

    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                void* pContext = nullptr) override;
    void OnInitialUpdate() override;
    BOOL IsEdgeMode() const { return m_wndEdge.GetSafeHwnd() != nullptr; }
    CBGEdgeCtrl& GetEdgeCtrl() { return m_wndEdge; }

    void SetAutoDelete(BOOL bAutoDelete) { m_bAutoDelete = bAutoDelete; }
    // The home address; the shared start address unless a derived view has one of its own.
    virtual CString GetHomeURI();
    virtual void SetBusy(BOOL bBusy) { (void)bBusy; }

    void Navigate2(LPCTSTR lpszURL, DWORD dwFlags = 0, LPCTSTR lpszTargetFrameName = nullptr, LPCTSTR lpszHeaders = nullptr,
                   LPVOID lpvPostData = nullptr, DWORD dwPostDataLen = 0) override;
    void NavigateB(LPCTSTR lpszURL, DWORD dwFlags = 0, LPCTSTR lpszTargetFrameName = nullptr, LPCTSTR lpszHeaders = nullptr,
                   LPVOID lpvPostData = nullptr, DWORD dwPostDataLen = 0);
    void GoHome();
    void GoBack() override;
    void GoForward() override;
    void Refresh() override;
    void Stop() override;
    CString GetLocationURL() const override;
    CString GetLocationName() const override;
    void SetSilent(BOOL bNewValue) override;
    void SetOffline(BOOL bNewValue) override;
    void OnFilePrint() override;
    void OnViewRefresh();
    void OnViewStop() { Stop(); }
    void OnGoHomePage() { GoHome(); }

    void OnBeforeNavigate2(LPCTSTR lpszURL, DWORD nFlags, LPCTSTR lpszTargetFrameName, CByteArray& baPostedData,
                           LPCTSTR lpszHeaders, BOOL* pbCancel) override;
    void OnTitleChange(LPCTSTR lpszText) override;
    void OnNavigateComplete2(LPCTSTR lpszURL) override;
    void OnProgressChange(long nProgress, long nProgressMax) override;
    // The classic control's document-complete reflector; nothing in the kit control's mode.
    void DocumentComplete(LPCTSTR lpszURL);

protected:
    friend class CBGEdgeCtrl;
    void PostNcDestroy() override
    {
        if (m_bAutoDelete) delete this;
    }
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnFilePrintCmd2() { OnFilePrint(); }
    BOOL m_bAutoDelete = TRUE;
    BOOL m_bTitleReceived = FALSE;
    CBGEdgeCtrl m_wndEdge;
};

class AFX_EXT_CLASS CBGHtmlCtrl2 : public CBGHtmlCtrl {
    DECLARE_DYNCREATE(CBGHtmlCtrl2)

public:
    CBGHtmlView2* GetHtmlView2() const { return static_cast<CBGHtmlView2*>(m_pHtmlView); }

protected:
    CBGHtmlView* CreateView() override;
};
