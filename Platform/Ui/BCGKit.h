// The control kit's frame and application classes that the library's bases derive from: a
// workspace that keeps the window layout in the registry store, the kit's application, frame,
// frame implementation, mini frame, popup menu and user-tools manager. Thin: what the kit adds
// beyond the framework classes is only what the library relies on.
#pragma once

#include "FrameWnd.h"
#include "KitMenu.h"
#include "WinApp.h"

class CBCGPFrameImpl;
class CBCGPRibbonBar;

class AFX_EXT_CLASS CBCGPWorkspace {
public:
    explicit CBCGPWorkspace(BOOL bResourceSmartUpdate = FALSE);
    virtual ~CBCGPWorkspace();

    // The registry section of the layout, e.g. "WindowsProperties\".
    void SetRegistryBase(LPCTSTR lpszSectionName = nullptr);
    CString GetRegistryBase() const { return m_strRegSection; }

    // Reads the layout of the main window (placement and show state) from the registry store;
    // FALSE when none is stored or it cannot be read (the window then stays as it is).
    virtual BOOL LoadState(LPCTSTR lpszSectionName = nullptr, CBCGPFrameImpl* pFrameImpl = nullptr);
    // Writes the layout of the main window; FALSE when it cannot be written.
    virtual BOOL SaveState(LPCTSTR lpszSectionName = nullptr, CBCGPFrameImpl* pFrameImpl = nullptr);
    virtual void PreSaveState() {}
    // "Software\<key>\<app>\<section>" below HKEY_CURRENT_USER, plus the sub-section.
    virtual CString GetRegSectionPath(LPCTSTR szSectionAdd = nullptr);
    virtual BOOL CleanUp();
    // An integer of the layout's section (GetRegSectionPath); the default when none is stored or
    // it cannot be read.
    int GetInt(LPCTSTR lpszEntry, int nDefault = 0);
    // FALSE when it cannot be written.
    BOOL WriteInt(LPCTSTR lpszEntry, int nValue);

protected:
    CString m_strRegSection;
};

// The kit's registry path of a section below the application key (with a trailing backslash).
AFX_EXT_CLASS CString BCGPGetRegPath(LPCTSTR lpszPostFix, LPCTSTR lpszProfileName = nullptr);
AFX_EXT_CLASS void BCGCBProCleanUp();

class AFX_EXT_CLASS CBCGPWinApp : public CWinApp, public CBCGPWorkspace {
    DECLARE_DYNAMIC(CBCGPWinApp)

public:
    explicit CBCGPWinApp(BOOL bResourceSmartUpdate = FALSE);
    virtual CString GetScenicRibbonLable() { return CString(u"File"); }
    // The kit's visual theme (its theme numbers); the kit's frames are told with
    // BCGM_CHANGEVISUALMANAGER.
    virtual void SetVisualTheme(int nTheme, CRuntimeClass* pRTI = nullptr);
    static int GetVisualTheme() { return m_nVisualTheme; }

protected:
    static int m_nVisualTheme;
};

// The kit's per-frame helper (caption, bars, visual manager).
class AFX_EXT_CLASS CBCGPFrameImpl {
public:
    explicit CBCGPFrameImpl(CFrameWnd* pFrame) : m_pFrame(pFrame) {}
    virtual ~CBCGPFrameImpl() = default;
    // The frames the kit styles.
    static void AddFrame(CFrameWnd* pFrame);
    static void RemoveFrame(CFrameWnd* pFrame);
    static BOOL IsFrameListed(CFrameWnd* pFrame);
    void OnChangeVisualManager() {}
    void SetHasBorder(BOOL bHasBorder) { m_bHasBorder = bHasBorder; }
    BOOL HasBorder() const { return m_bHasBorder; }
    void ResetState() { m_bHasBorder = FALSE; }
    // The frame's ribbon, which it asks about keys (set by the ribbon while it exists).
    CBCGPRibbonBar* m_pRibbonBar = nullptr;

protected:
    CFrameWnd* m_pFrame;
    BOOL m_bHasBorder = FALSE;
};

class AFX_EXT_CLASS CBCGPFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CBCGPFrameWnd)

public:
    CBCGPFrameWnd();
    virtual BOOL OnClosePopupMenu(CBCGPPopupMenu* pMenuPopup);
    // Each kit popup menu calls it just before it shows (the frame may give it a logo strip).
    virtual BOOL OnShowPopupMenu(CBCGPPopupMenu* /*pMenuPopup*/) { return TRUE; }
    // Paints a menu's logo strip; FALSE leaves it to the theme's fill.
    virtual BOOL OnDrawMenuLogo(CDC* /*pDC*/, CBCGPPopupMenu* /*pMenu*/, const CRect& /*rectLogo*/) { return FALSE; }
    CBCGPFrameImpl& GetFrameImplRef() { return m_Impl; }
    // After the windows' own handling a key may be the ribbon's (its key tips).
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    CBCGPFrameImpl m_Impl;
};

class AFX_EXT_CLASS CBCGPMiniFrameWnd : public CMiniFrameWnd {
    DECLARE_SERIAL(CBCGPMiniFrameWnd)

public:
    CBCGPMiniFrameWnd();
    void Serialize(CArchive& ar) override;
};


class AFX_EXT_CLASS CBCGPUserToolsManager : public CObject {
public:
    CBCGPUserToolsManager() = default;
    CBCGPUserToolsManager(UINT uiCmdToolsDummy, UINT uiCmdFirst, UINT uiCmdLast, CRuntimeClass* pToolRTC,
                          UINT uArgMenuID = 0, UINT uInitDirMenuID = 0);
    CBCGPUserToolsManager(const CBCGPUserToolsManager&) = default;
    UINT m_uiCmdToolsDummy = 0;
    UINT m_uiCmdFirst = 0;
    UINT m_uiCmdLast = 0;
    CRuntimeClass* m_pToolRTC = nullptr;
    UINT m_uiArgumentsMenuID = 0;
    UINT m_uiInitialDirMenuID = 0;
};

// The kit's globals: the application-wide top-level frame and the user-tools manager.
extern AFX_EXT_CLASS CFrameWnd* g_pBCGPTopLevelFrame;
extern AFX_EXT_CLASS CBCGPUserToolsManager* g_pUserToolsManager;

// The module the kit takes its own strings and images from (NULL: its built-in ones).
AFX_EXT_CLASS void BCGCBProSetResourceHandle(HINSTANCE hResource);
AFX_EXT_CLASS HINSTANCE BCGCBProGetResourceHandle();

// Broadcast to the kit's frames when the visual manager changes.
extern AFX_EXT_CLASS const UINT BCGM_CHANGEVISUALMANAGER;
