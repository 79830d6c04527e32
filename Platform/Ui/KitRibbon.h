// The kit's ribbon over a widget of our own: category tabs under an application button and a
// quick-access toolbar, panels of large and small buttons with captions, hover and press
// feedback, tooltips with a bold label and a description, and a date-and-time element.
#pragma once

#include <memory>
#include <vector>

#include "CDC.h"
#include "CSize.h"
#include "Icon.h"
#include "OleDateTime.h"
#include "Wnd.h"

class CBCGPRibbonBar;
class CBCGPRibbonPanel;
class CBCGPRibbonCategory;
class CBCGPRibbonPanelMenu;
class CBCGPFrameImpl;
class QMenu;
class QPainter;

#define TTM_RELAYEVENT (WM_USER + 7)
#define TTN_SHOW (static_cast<UINT>(-521))
#define BCGP_TOOLTIP_TYPE_RIBBON 0x200

// Sent to the ribbon's frame while the pointer moves over the elements: wParam the element's
// command id, or AFX_IDS_IDLEMESSAGE when it leaves them (the frame shows that command's prompt).
constexpr UINT WM_SETMESSAGESTRING = 0x0362;
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

// "BCGM_UPDATETOOLTIPS" (wParam: the tooltip types to make anew).
extern AFX_EXT_CLASS const UINT BCGM_UPDATETOOLTIPS;

// ---- elements -----------------------------------------------------------------------------

class AFX_EXT_CLASS CBCGPBaseRibbonElement : public CObject {
    DECLARE_DYNAMIC(CBCGPBaseRibbonElement)

public:
    CBCGPBaseRibbonElement();
    ~CBCGPBaseRibbonElement() override;

    UINT GetID() const { return m_nID; }
    void SetID(UINT nID) { m_nID = nID; }
    LPCTSTR GetText() const { return m_strText; }
    // "label\nrest": the label is shown, the rest (key tip or prompt) is kept apart (GetKeys).
    virtual void SetText(LPCTSTR text);
    LPCTSTR GetKeys() const { return m_strKeys; }
    LPCTSTR GetToolTip() const { return m_strToolTip; }
    virtual void SetToolTipText(LPCTSTR text) { m_strToolTip = text ? text : u""; }
    LPCTSTR GetDescription() const { return m_strDescription; }
    virtual void SetDescription(LPCTSTR text) { m_strDescription = text ? text : u""; }
    BOOL IsDisabled() const { return m_bIsDisabled; }
    BOOL IsChecked() const { return m_bIsChecked; }
    BOOL HasCheck() const { return m_bHasCheck; }
    BOOL IsVisible() const { return m_bIsVisible; }
    void SetVisible(BOOL b) { m_bIsVisible = b; }
    CRect GetRect() const { return m_rect; }
    void SetRect(const CRect& rc);
    CBCGPRibbonBar* GetTopLevelRibbonBar() const { return m_pRibbonBar; }
    CBCGPRibbonBar* GetParentRibbonBar() const { return m_pRibbonBar; }
    CWnd* GetParentWnd() const;
    CBCGPRibbonPanel* GetParentPanel() const { return m_pParentPanel; }
    BOOL IsLarge() const { return m_bIsLarge; }
    void SetLarge(BOOL b) { m_bIsLarge = b; }
    // Whether the layout shows the element at its intermediate size (a large button small, with
    // its small icon) because its panel is short of room.
    BOOL IsIntermediateMode() const { return m_bIntermediateMode; }
    BOOL IsQATCopy() const { return m_bQuickAccessMode; }

    // All elements with the id: this one and the ones it contains.
    virtual void GetElementsByID(UINT uiCmdID, std::vector<CBCGPBaseRibbonElement*>& arElements);
    virtual CSize GetRegularSize(CDC* pDC);
    virtual CSize GetIntermediateSize(CDC* pDC);
    virtual void OnAfterChangeRect(CDC* pDC);
    virtual void OnShow(BOOL bShow);
    virtual BOOL CanBeAddedToQAT() const { return TRUE; }
    virtual void CopyFrom(const CBCGPBaseRibbonElement& src);
    virtual int AddToListBox(CObject* pWndListBox, BOOL bDeep);
    virtual void OnDraw(CDC* pDC);
    virtual void OnChangeRibbonFont() {}
    virtual CWnd* GetEmbeddedWnd() { return nullptr; }
    virtual void Redraw();
    virtual void DestroyCtrl() {}
    virtual BOOL CanBePlacedOnNonCollapsiblePanel() const { return TRUE; }
    virtual void OnSetFocus(BOOL) {}
    virtual void OnEnable(BOOL) {}
    virtual BOOL IsCustomIconAllowed() const { return TRUE; }
    // A new copy of the element (the quick-access toolbar shows copies).
    virtual CBCGPBaseRibbonElement* CreateCopy() const;

    // The kit's flag of an element that passes a value to its copies.
    BOOL m_bIsSyncing = FALSE;

protected:
    friend class CBCGPRibbonBar;
    friend class CBCGPRibbonPanel;
    friend class CBCGPRibbonCmdUI;
    UINT m_nID = 0;
    CString m_strText;
    CString m_strKeys;
    CString m_strToolTip;
    CString m_strDescription;
    CRect m_rect;
    BOOL m_bIsDisabled = FALSE;
    BOOL m_bIsChecked = FALSE;
    BOOL m_bHasCheck = FALSE;  // its command gives it a check state (SetCheck or SetRadio)
    BOOL m_bIsVisible = TRUE;
    BOOL m_bIsLarge = FALSE;
    BOOL m_bIntermediateMode = FALSE;
    BOOL m_bQuickAccessMode = FALSE;
    BOOL m_bIsHighlighted = FALSE;
    BOOL m_bIsPressed = FALSE;
    CBCGPRibbonBar* m_pRibbonBar = nullptr;
    CBCGPRibbonPanel* m_pParentPanel = nullptr;
};

class AFX_EXT_CLASS CBCGPRibbonButton : public CBCGPBaseRibbonElement {
    DECLARE_DYNCREATE(CBCGPRibbonButton)

public:
    CBCGPRibbonButton();
    CBCGPRibbonButton(UINT nID, LPCTSTR lpszText, int nSmallImageIndex = -1, int nLargeImageIndex = -1, BOOL bAlwaysShowDescription = FALSE);
    CBCGPRibbonButton(UINT nID, LPCTSTR lpszText, HICON hIcon, BOOL bAlwaysShowDescription = FALSE, HICON hIconSmall = nullptr,
                      BOOL bAutoDestroyIcon = FALSE, BOOL bAlphaBlendIcon = FALSE);
    // With m_bAutoDestroyIcon the button's icons go with it.
    ~CBCGPRibbonButton() override;

    HICON m_hIcon = nullptr;
    HICON m_hIconSmall = nullptr;
    HICON m_hIconMedium = nullptr;
    BOOL m_bAlphaBlendIcon = FALSE;
    BOOL m_bAutoDestroyIcon = FALSE;
    BOOL m_bAlwaysShowDescription = FALSE;
    int m_nSmallImageIndex = -1;
    int m_nLargeImageIndex = -1;

    CSize GetRegularSize(CDC* pDC) override;
    // A large button's small form: its small icon with the text beside it.
    CSize GetIntermediateSize(CDC* pDC) override;
    void OnDraw(CDC* pDC) override;
    CBCGPBaseRibbonElement* CreateCopy() const override;

    // A menu that a click on the button opens (the button keeps it and frees it); its commands go
    // to the frame and its items take their states from the frame's handlers.
    void SetMenu(HMENU hMenu, BOOL bIsDefaultCommand = FALSE, BOOL bRightAlign = FALSE);
    HMENU GetMenu() const { return m_hMenu; }
    BOOL IsMenuRightAligned() const { return m_bMenuRightAlign; }

protected:
    HMENU m_hMenu = nullptr;
    BOOL m_bMenuRightAlign = FALSE;
};

// The application button: an image (or the bar's label) at the left of the tab row; a click
// opens the bar's main panel as a menu.
class AFX_EXT_CLASS CBCGPRibbonMainButton : public CBCGPRibbonButton {
    DECLARE_DYNCREATE(CBCGPRibbonMainButton)

public:
    CBCGPRibbonMainButton();
    // The image the button shows (the caller keeps it).
    void SetImage(HBITMAP hBitmap) { m_hBitmap = hBitmap; }
    HBITMAP GetImage() const { return m_hBitmap; }
    void SetIcon(HICON hIcon) { m_hIcon = hIcon; }

protected:
    HBITMAP m_hBitmap = nullptr;
};

class AFX_EXT_CLASS CBCGPRibbonPanel : public CObject {
    DECLARE_DYNAMIC(CBCGPRibbonPanel)

public:
    explicit CBCGPRibbonPanel(LPCTSTR lpszName = nullptr);
    ~CBCGPRibbonPanel() override;
    LPCTSTR GetName() const { return m_strName; }
    // Takes the element (owned from then on).
    void Add(CBCGPBaseRibbonElement* pElem);
    int GetCount() const { return static_cast<int>(m_elements.size()); }
    CBCGPBaseRibbonElement* GetElement(int i) const;
    CBCGPRibbonCategory* GetParentCategory() const { return m_pParent; }
    CRect GetRect() const { return m_rect; }
    // TRUE while the bar is too narrow for the panel's large buttons: its elements show at their
    // intermediate size (small, in columns of three).
    BOOL IsIntermediate() const { return m_bIntermediate; }
    // TRUE while the bar is too narrow even for that: it shows as one button that opens its
    // elements in a popup menu.
    BOOL IsCollapsed() const { return m_bCollapsed; }

protected:
    friend class CBCGPRibbonBar;
    friend class CBCGPRibbonCategory;
    BOOL m_bIntermediate = FALSE;
    BOOL m_bCollapsed = FALSE;
    CString m_strName;
    std::vector<std::unique_ptr<CBCGPBaseRibbonElement>> m_elements;
    CBCGPRibbonCategory* m_pParent = nullptr;
    CRect m_rect;
};

// The panel of the application button: its elements open as a menu under the button.
class AFX_EXT_CLASS CBCGPRibbonMainPanel : public CBCGPRibbonPanel {
    DECLARE_DYNAMIC(CBCGPRibbonMainPanel)

public:
    explicit CBCGPRibbonMainPanel(LPCTSTR lpszName = nullptr) : CBCGPRibbonPanel(lpszName) {}
};

class AFX_EXT_CLASS CBCGPRibbonCategory : public CObject {
    DECLARE_DYNAMIC(CBCGPRibbonCategory)

public:
    explicit CBCGPRibbonCategory(CBCGPRibbonBar* pBar, LPCTSTR lpszName);
    ~CBCGPRibbonCategory() override;
    LPCTSTR GetName() const { return m_strName; }
    CBCGPRibbonPanel* AddPanel(LPCTSTR lpszName);
    int GetPanelCount() const { return static_cast<int>(m_panels.size()); }
    CBCGPRibbonPanel* GetPanel(int i) const;
    // Every element of every panel, in order.
    void GetElements(std::vector<CBCGPBaseRibbonElement*>& arElements) const;
    CBCGPRibbonBar* GetParentRibbonBar() const { return m_pBar; }

protected:
    friend class CBCGPRibbonBar;
    CBCGPRibbonBar* m_pBar;
    CString m_strName;
    std::vector<std::unique_ptr<CBCGPRibbonPanel>> m_panels;
    CRect m_rectTab;
};

// A panel's popup menu (the kit's collapsed panels); only its type matters here.
class AFX_EXT_CLASS CBCGPRibbonPanelMenu : public CWnd {
    DECLARE_DYNAMIC(CBCGPRibbonPanelMenu)

public:
    virtual CBCGPBaseRibbonElement* HitTest(CPoint) { return nullptr; }
};

// The update of one ribbon element's command state.
class AFX_EXT_CLASS CBCGPRibbonCmdUI : public CCmdUI {
public:
    CBCGPRibbonCmdUI() = default;
    CBCGPBaseRibbonElement* m_pUpdated = nullptr;
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int nCheck = 1) override;
    void SetText(LPCTSTR text) override;
    // The update routing on a target: TRUE when a state handler took it. With bDisableIfNoHndler,
    // an element nobody set is enabled exactly when some object handles the command.
    BOOL DoUpdateRouted(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// ---- tooltips -----------------------------------------------------------------------------

struct AFX_EXT_CLASS CBCGPToolTipParams {
    BOOL m_bBoldLabel = TRUE;
    BOOL m_bDrawDescription = TRUE;
    BOOL m_bRoundedCorners = TRUE;
    int m_nMaxDescrWidth = 240;
};

// A tooltip window showing a label and, below it, a description.
class AFX_EXT_CLASS CBCGPToolTipCtrl : public CWnd {
    DECLARE_DYNCREATE(CBCGPToolTipCtrl)

public:
    explicit CBCGPToolTipCtrl(CBCGPToolTipParams* pParams = nullptr);
    // The window, owned by (and showing tips for) the parent.
    BOOL CreateTip(CWnd* pParentWnd);
    // Shows a tip at the screen point; TTN_SHOW first goes to the tooltip's own map.
    void ShowTip(const CString& label, const CString& description, CPoint ptScreen);
    void HideTip();
    BOOL IsTipVisible() const;
    CString GetLabel() const { return m_strLabel; }
    CString GetDescription() const { return m_strDescription; }
    virtual CSize GetIconSize() { return CSize(0, 0); }
    virtual BOOL OnDrawIcon(CDC*, CRect) { return FALSE; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    CBCGPToolTipParams m_Params;
    CString m_strLabel;
    CString m_strDescription;
    friend class BGTipWidget;
};

// The kit's tooltip classes, one per tooltip type.
class AFX_EXT_CLASS CBCGPTooltipManager {
public:
    void SetTooltipParams(UINT nTypes, CRuntimeClass* pRTC = nullptr, CBCGPToolTipParams* pParams = nullptr);
    // A new tooltip of the type's class for the parent; NULL when it cannot be made.
    CBCGPToolTipCtrl* CreateToolTip(CWnd* pParent, UINT nType);

private:
    CRuntimeClass* m_pRibbonRTC = nullptr;
};
AFX_EXT_CLASS CBCGPTooltipManager* BCGPGetTooltipManager();

// ---- the date-and-time control ------------------------------------------------------------

class AFX_EXT_CLASS CBCGPDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPDateTimeCtrl)

public:
    enum : UINT {
        DTM_SPIN = 0x01,
        DTM_DROPCALENDAR = 0x02,
        DTM_DATE = 0x04,
        DTM_TIME24H = 0x08,
        DTM_CHECKBOX = 0x10,
        DTM_TIME = 0x20,
        DTM_TIME24HBYLOCALE = 0x40,
    };
    void SetState(UINT stateFlags, UINT stateMask);
    UINT GetState() const { return m_uiState; }
    void SetDate(const COleDateTime& date);
    COleDateTime GetDate() const;
    // Width of the parts shown, for the font of the DC.
    CSize MeasureParts(CDC* pDC) const;
    // Called when the user changed the date.
    virtual void OnDateChanged() {}
    virtual void OnShowCalendarPopup(BOOL) {}

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    UINT m_uiState = DTM_SPIN | DTM_DATE | DTM_TIME;
};

// ---- the ribbon bar -----------------------------------------------------------------------

class AFX_EXT_CLASS CBCGPRibbonBar : public CWnd {
    DECLARE_DYNAMIC(CBCGPRibbonBar)

public:
    explicit CBCGPRibbonBar(BOOL bReplaceFrameCaption = TRUE);
    ~CBCGPRibbonBar() override;

    virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = 0xE806);

    CBCGPRibbonCategory* AddCategory(LPCTSTR lpszName);
    int GetCategoryCount() const { return static_cast<int>(m_categories.size()); }
    CBCGPRibbonCategory* GetCategory(int i) const;
    BOOL SetActiveCategory(CBCGPRibbonCategory* pCategory);
    CBCGPRibbonCategory* GetActiveCategory() const { return m_pActiveCategory; }
    // The label of the application button ("File").
    void SetApplicationButtonLabel(LPCTSTR label);
    // The application button (kept by the caller) and the size it takes.
    void SetApplicationButton(CBCGPRibbonMainButton* pButton, CSize sizeButton);
    CBCGPRibbonMainButton* GetMainButton() const { return m_pMainButton; }
    // The main category: the panel the application button opens (owned by the bar).
    CBCGPRibbonMainPanel* AddMainCategory(LPCTSTR lpszName, UINT uiSmallImagesResID, UINT uiLargeImagesResID,
                                          CSize sizeSmallImage = CSize(16, 16), CSize sizeLargeImage = CSize(32, 32));
    CBCGPRibbonMainPanel* GetMainPanel() const { return m_pMainPanel.get(); }
    // An element at the right end of the tab row (owned by the bar).
    void AddToTabs(CBCGPBaseRibbonElement* pElement);
    int GetTabElementCount() const { return static_cast<int>(m_tabElements.size()); }
    CBCGPBaseRibbonElement* GetTabElement(int i) const;
    CRect GetApplicationButtonRect() const { return m_rectAppButton; }
    // Opens the main panel's elements as a menu under the application button; the open menu, or
    // nullptr.
    void ShowMainPanelMenu();
    QWidget* GetMainPanelPopup() const;
    // Opens the menu of a button (a tab-row button or a panel's) under it.
    BOOL ShowElementMenu(CBCGPRibbonButton* pButton);
    CString GetApplicationButtonLabel() const { return m_strAppButton; }
    // The quick-access toolbar shows copies of the elements of these commands.
    void SetQuickAccessCommands(const std::vector<UINT>& ids);
    std::vector<UINT> GetQuickAccessCommands() const;
    const std::vector<std::unique_ptr<CBCGPBaseRibbonElement>>& GetQuickAccessElements() const { return m_qat; }
    // Every element with the id: in the categories, and the quick-access copies.
    void GetElementsByID(UINT uiCmdID, std::vector<CBCGPBaseRibbonElement*>& arElements);
    CBCGPBaseRibbonElement* FindByID(UINT uiCmdID, BOOL bVisibleOnly = FALSE);

    virtual BOOL LoadState(LPCTSTR lpszProfileName = nullptr, int nIndex = 0, UINT uiID = static_cast<UINT>(-1));
    virtual BOOL SaveState(LPCTSTR lpszProfileName = nullptr, int nIndex = 0, UINT uiID = static_cast<UINT>(-1));
    virtual CBCGPBaseRibbonElement* HitTest(CPoint point, BOOL bCheckActiveCategory = FALSE, BOOL bCheckPanelCaption = FALSE);
    // The command states of the elements, asked of the target.
    virtual void OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) override;
    CBCGPToolTipCtrl* GetToolTip() const { return m_pToolTip; }
    void RecalcLayout();
    void RedrawElement(CBCGPBaseRibbonElement* pElem);
    BOOL IsKeyboardFocus() const { return m_bKeyboardFocus; }
    void SetKeyboardFocus(BOOL b) { m_bKeyboardFocus = b; }

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    // The control bar's own mouse-move handling: the hot element is let go, no hover.
    void OnControlBarMouseMove(UINT nFlags, CPoint point);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Shows the element's tip under it (the hover delay calls it).
    void ShowTipFor(CBCGPBaseRibbonElement* pElem);
    // The frame shows the prompt of the element under the pointer, or its idle text.
    void ShowPromptFor(CBCGPBaseRibbonElement* pElem);
    // The popup of a collapsed panel: its elements as menu entries; the chosen one's command goes
    // to the frame. The open popup, or nullptr.
    void ShowCollapsedPanel(CBCGPRibbonPanel* pPanel);
    QWidget* GetCollapsedPanelPopup() const;

    // Key tips: Alt (pressed and let go alone) or F10 shows the tips of the application button,
    // the quick-access toolbar, the categories and the tab row; a key runs its element, opens its
    // menu or opens its category, whose elements then show theirs; Esc steps back one level.
    void ShowKeyTips();
    void HideKeyTips(BOOL bRestoreFocus = TRUE);
    BOOL IsKeyTipsShown() const { return m_nKeyTipLevel > 0; }
    // 1: the bar's own tips, 2: those of the active category's elements, 0: none shown.
    int GetKeyTipLevel() const { return m_nKeyTipLevel; }
    // The tip an element, a category or the application button (nullptr) shows now; "" for none.
    CString GetShownKeyTip(const CBCGPBaseRibbonElement* pElem) const;
    CString GetShownKeyTip(const CBCGPRibbonCategory* pCategory) const;
    // A key message of one of the frame's windows, after their own handling: Alt alone and F10
    // show the tips, Alt with a key runs that key's tip.
    BOOL ProcessFrameKey(const MSG* pMsg);
    // While the tips show, the bar has the keyboard: its keys are the tips'.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Number of commands fired by clicks and of context menus handled (the kit's counters).
    int m_nCommandsFired = 0;
    int m_nContextMenus = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(QPainter& p);
    CString StatePath(LPCTSTR lpszProfileName, int nIndex, UINT uiID) const;

    friend class BGRibbonWidget;
    std::vector<std::unique_ptr<CBCGPRibbonCategory>> m_categories;
    std::vector<std::unique_ptr<CBCGPBaseRibbonElement>> m_qat;
    CBCGPRibbonCategory* m_pActiveCategory = nullptr;
    CBCGPBaseRibbonElement* m_pHot = nullptr;
    CBCGPBaseRibbonElement* m_pPressed = nullptr;
    CBCGPRibbonPanel* m_pHotPanel = nullptr;
    CString m_strAppButton = u"File";
    CRect m_rectAppButton;
    CBCGPToolTipCtrl* m_pToolTip = nullptr;
    BOOL m_bKeyboardFocus = FALSE;
    BOOL m_bReplaceFrameCaption;
    CBCGPRibbonMainButton* m_pMainButton = nullptr;
    CSize m_sizeMainButton = CSize(0, 0);
    std::unique_ptr<CBCGPRibbonMainPanel> m_pMainPanel;
    std::vector<std::unique_ptr<CBCGPBaseRibbonElement>> m_tabElements;
    // Every element the bar holds outside its categories (main panel, tab row).
    void GetOtherElements(std::vector<CBCGPBaseRibbonElement*>& arElements) const;
    // Lays the panel's elements out from x (or only measures them); the x after the panel.
    int LayoutPanel(CBCGPRibbonPanel* panel, int x, bool place);
    void FireCommand(UINT nID);
    // The panel's elements as a menu under the rectangle (the main panel's or a collapsed one's).
    QMenu* PopupElements(CBCGPRibbonPanel* pPanel, bool bMain, const CRect& under);

    // One key tip of the level shown: what it runs and where it stands.
    struct KeyTip {
        CString keys;
        CBCGPBaseRibbonElement* pElem = nullptr;
        CBCGPRibbonCategory* pCategory = nullptr;
        CBCGPRibbonPanel* pPanel = nullptr;  // a collapsed panel
        BOOL bMain = FALSE;
        BOOL bDisabled = FALSE;
        CRect rect;
    };
    std::vector<KeyTip> KeyTipsOf(int nLevel) const;
    void PaintKeyTips(QPainter& p);
    // Runs the tip of the key shown; whether one matched.
    BOOL RunKeyTip(WCHAR ch);
    // A menu opened by a key tip: closed by a key (Esc) without a choice, the tips come back.
    void KeyTipMenuOpened(QWidget* pMenu, int nLevel);
    void SetKeyTipLevel(int nLevel);
    int m_nKeyTipLevel = 0;
    // Alt is down with nothing else yet; it stays alone while nothing comes before its release.
    void SetAltAlone(BOOL bAlone, DWORD dwTime = 0);
    BOOL IsAltAlone(DWORD dwReleaseTime) const;
    BOOL m_bAltAlone = FALSE;
    CBCGPFrameImpl* m_pFrameImpl = nullptr;
};

// The mouse position on the screen; a point on the screen in a window's client coordinates.
AFX_EXT_CLASS BOOL GetCursorPos(LPPOINT lpPoint);
AFX_EXT_CLASS void AfxScreenToClient(const CWnd* pWnd, LPPOINT lpPoint);
