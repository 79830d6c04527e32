// The kit's control bars: image lists cut from image strips, the toolbar (with the shared image
// lists and command-to-image map of all toolbars, or lists of its own when it is locked), the
// status bar with its panes, and the toolbar buttons that toolbars serialise.
#pragma once

#include <map>
#include <vector>

#include "CSize.h"
#include "Icon.h"
#include "Wnd.h"

#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define ID_SEPARATOR 0
#define CBRS_TOP 0x2000u
#define CBRS_BOTTOM 0x8000u
#define CBRS_TOOLTIPS 0x0010u
#define CBRS_FLYBY 0x0020u

#define SBPS_NORMAL 0x0000u
#define SBPS_NOBORDERS 0x0100u
#define SBPS_POPOUT 0x0200u
#define SBPS_DISABLED 0x04000000u
#define SBPS_STRETCH 0x08000000u

class CFrameWnd;

// The kit's global settings that bars depend on.
struct AFX_EXT_CLASS BCGPGLOBAL_DATA {
    // The scale of ribbon and toolbar images (1.0 at 96 DPI).
    double GetRibbonImageScale() const { return m_dblRibbonImageScale; }
    void SetRibbonImageScale(double dblScale) { m_dblRibbonImageScale = dblScale > 0 ? dblScale : 1.0; }
    double m_dblRibbonImageScale = 1.0;
};
extern AFX_EXT_CLASS BCGPGLOBAL_DATA globalData;

// A list of equally sized images cut from image strips.
class AFX_EXT_CLASS CBCGPToolBarImages : public CObject {
public:
    CBCGPToolBarImages();
    ~CBCGPToolBarImages() override;
    CBCGPToolBarImages(const CBCGPToolBarImages&) = delete;
    CBCGPToolBarImages& operator=(const CBCGPToolBarImages&) = delete;

    void SetImageSize(CSize sizeImage) { m_sizeImage = sizeImage; }
    CSize GetImageSize() const { return m_sizeImage; }
    // Cuts image strip `uiResID` of the module (NULL: the current resource module) into images of
    // the image size; with bAdd they follow those held, else they replace them. FALSE when the
    // strip is missing or cannot be read.
    BOOL Load(UINT uiResID, HINSTANCE hinstRes = nullptr, BOOL bAdd = FALSE);
    int GetCount() const { return static_cast<int>(m_images.size()); }
    BOOL IsValid() const { return !m_images.empty(); }
    // The factor the images were scaled by for the screen (1.0: as loaded).
    double GetScale() const { return m_dblScale; }
    // Where the images of strip `uiResID` begin in the list; -1 when it was not loaded.
    int GetResourceOffset(UINT uiResID) const;
    BOOL CopyTo(CBCGPToolBarImages& dest) const;
    // Grey copies, lightened by the percentage (0: plain grey).
    void GrayImages(int nGrayPercentage);
    void Clear();
    // Image `i` as a new bitmap (the caller deletes it); NULL for a bad index.
    HBITMAP GetImage(int i) const;

protected:
    CSize m_sizeImage = CSize(16, 15);
    double m_dblScale = 1.0;
    std::vector<HBITMAP> m_images;
    std::map<UINT, int> m_mapOrigResOffsets;
};

struct AFX_EXT_CLASS CBCGPToolBarParams {
    UINT m_uiColdResID = 0;
    UINT m_uiHotResID = 0;
    UINT m_uiDisabledResID = 0;
    UINT m_uiLargeColdResID = 0;
    UINT m_uiLargeHotResID = 0;
    UINT m_uiLargeDisabledResID = 0;
    UINT m_uiMenuResID = 0;
    UINT m_uiMenuDisabledResID = 0;
};

class AFX_EXT_CLASS CBCGPToolBar : public CWnd {
    DECLARE_SERIAL(CBCGPToolBar)

public:
    CBCGPToolBar();
    ~CBCGPToolBar() override;

    virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
    void Serialize(CArchive& ar) override;

    // The buttons for the command ids (0: a separator). With bRemapImages each command takes its
    // image from the command-to-image map (a locked toolbar: its own images in order).
    virtual BOOL SetButtons(const UINT* lpIDArray, int nIDCount, BOOL bRemapImages = TRUE);
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int nIndex) const;
    int GetButtonImage(int nIndex) const;

    // Sizes shared by all unlocked toolbars, and a locked toolbar's own.
    static BOOL SetSizes(CSize sizeButton, CSize sizeImage);
    BOOL SetLockedSizes(CSize sizeButton, CSize sizeImage, BOOL bDontScale = FALSE);
    CSize GetButtonSize() const { return m_bLocked ? m_sizeCurButtonLocked : m_sizeButton; }
    CSize GetImageSize() const { return m_bLocked ? m_sizeCurImageLocked : m_sizeImage; }
    BOOL IsLocked() const { return m_bLocked; }
    static CSize GetMenuImageSize() { return m_sizeMenuImage; }

    // The shared command-to-image map; -1 for a command without image.
    static void SetCommandImage(UINT uiCmd, int iImage) { m_CommandImages[uiCmd] = iImage; }
    static int GetCommandImage(UINT uiCmd);
    static void ResetAllImages();

    static CBCGPToolBarImages m_Images, m_ColdImages, m_DisabledImages, m_LargeImages, m_LargeColdImages,
        m_LargeDisabledImages, m_MenuImages, m_DisabledMenuImages;
    static BOOL m_bAutoGrayInactiveImages;
    static int m_nGrayImagePercentage;
    // The kit's switch against scaling toolbar images with the DPI.
    static BOOL m_bDontScaleImages;

    CBCGPToolBarImages m_ImagesLocked, m_ColdImagesLocked, m_DisabledImagesLocked, m_LargeImagesLocked,
        m_LargeColdImagesLocked, m_LargeDisabledImagesLocked, m_MenuImagesLocked;
    BOOL m_bLocked = FALSE;
    BOOL m_bDontScaleLocked = FALSE;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Puts the buttons into the widget with their images and sizes.
    void RebuildButtons();

    struct Button {
        UINT id;
        int image;
    };
    std::vector<Button> m_buttons;
    static CSize m_sizeButton, m_sizeImage, m_sizeMenuImage;
    CSize m_sizeCurButtonLocked = CSize(23, 22);
    CSize m_sizeCurImageLocked = CSize(16, 15);
    static std::map<UINT, int> m_CommandImages;
};

class AFX_EXT_CLASS CBCGPStatusBar : public CWnd {
    DECLARE_DYNAMIC(CBCGPStatusBar)

public:
    CBCGPStatusBar();
    virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
    // One pane per id; ID_SEPARATOR is the stretching pane. A pane's text is its id's string.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int nIndex) const;
    int CommandToIndex(UINT nIDFind) const;
    BOOL SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate = TRUE);
    CString GetPaneText(int nIndex) const;
    void SetPaneStyle(int nIndex, UINT nStyle);
    UINT GetPaneStyle(int nIndex) const;
    void SetPaneWidth(int nIndex, int cx);
    void SetPaneIcon(int nIndex, HICON hIcon);
    // The pane's rectangle in the bar's client coordinates; FALSE for a bad index.
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const;
    // The tooltip shown over the pane.
    BOOL SetTipText(int nIndex, LPCTSTR lpszTipText);
    CString GetTipText(int nIndex) const;
    // The panes' states from the target's handlers: a pane whose command has no handler is
    // disabled (shows no text) when bDisableIfNoHndler is TRUE.
    void OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void ShowPane(int nIndex);

    struct Pane {
        UINT id;
        UINT style;
        CString text;
        int width;
        HICON icon;
        QWidget* label;
    };
    std::vector<Pane> m_panes;
    friend class CBCGPStatusCmdUI;
};

// A toolbar button as toolbars serialise it.
class AFX_EXT_CLASS CBCGPToolbarButton : public CObject {
    DECLARE_SERIAL(CBCGPToolbarButton)

public:
    CBCGPToolbarButton() = default;
    CBCGPToolbarButton(UINT uiID, int iImage, LPCTSTR lpszText = nullptr);
    void Serialize(CArchive& ar) override;
    UINT m_nID = 0;
    int m_iImage = -1;
    CString m_strText;
};

// A toolbar button that opens a colour palette.
class AFX_EXT_CLASS CBCGPColorMenuButton : public CBCGPToolbarButton {
    DECLARE_SERIAL(CBCGPColorMenuButton)

public:
    CBCGPColorMenuButton();
    CBCGPColorMenuButton(UINT uiCmdID, LPCTSTR lpszText, void* pPalette = nullptr);
    void Serialize(CArchive& ar) override;
    COLORREF GetColor() const { return m_Color; }
    void SetColor(COLORREF color) { m_Color = color; }

protected:
    COLORREF m_Color = 0;
};
