// The kit's list box and list control over Qt's item views. The list box keeps the Win32 list
// box's messages (LB_*): its operations send them, so a worker thread's call is carried out on
// the UI thread, which owns the widget.
#pragma once

#include "CDC.h"
#include "Font.h"
#include "Wnd.h"

#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_ITEMFROMPOINT 0x01A9
#define LB_ERR (-1)

// Sent to the parent (WM_COMMAND) by a list with LBS_NOTIFY when the user changed its selection.
#define LBN_SELCHANGE 1

#define LBS_NOTIFY 0x0001u
#define LBS_MULTIPLESEL 0x0008u
#define LBS_OWNERDRAWFIXED 0x0010u
#define LBS_OWNERDRAWVARIABLE 0x0020u
#define LBS_HASSTRINGS 0x0040u
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_WANTKEYBOARDINPUT 0x0400u
#define LBS_EXTENDEDSEL 0x0800u

#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_VKEYTOITEM 0x002E

// The kit's question to a control before a scroll-bar action runs; non-zero stops the action.
extern AFX_EXT_CLASS const UINT BCGM_REFLECT_SCROLLBAR;

// The kit's colours and brushes that the controls paint with.
struct AFX_EXT_CLASS BGKitColors {
    static COLORREF Window();
    static COLORREF WindowText();
    static COLORREF Highlight();
    static COLORREF HighlightText();
    static COLORREF GrayText();
};

class AFX_EXT_CLASS CBCGPListBox : public CWnd {
    DECLARE_DYNAMIC(CBCGPListBox)

public:
    CBCGPListBox();

    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    int GetTopIndex() const;
    CString GetText(int index) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int GetItemRect(int index, LPRECT rect) const;
    int SetItemHeight(int index, UINT cyItemHeight);
    // The item nearest to the point (client coordinates); bOutside TRUE when the point lies
    // outside every item.
    UINT ItemFromPoint(CPoint pt, BOOL& bOutside) const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    // The description of the font the list shows now (also when none was set on it).
    LOGFONTW GetCurrentLogFont() const;

    // The kit's own parts of the painting.
    BOOL HasPins() const { return m_bHasPins; }
    BOOL IsSeparatorItem(int) const { return FALSE; }
    BOOL IsCaptionItem(int) const { return FALSE; }
    int GetHotItem() const { return m_nHotItem; }
    BOOL IsPropertySheetNavigator() const { return m_bPropertySheetNavigator; }
    BOOL IsVisualManagerStyle() const { return m_bVisualManagerStyle; }

    // Windows asks the list about keys through its owner with WM_VKEYTOITEM; here the list's
    // own virtual answers (-1: default action).
    virtual int VKeyToItem(UINT nKey, UINT nIndex);
    // Draws the content of an item: its text.
    virtual void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;

    BOOL m_bHasPins = FALSE;
    int m_nHotItem = -1;
    BOOL m_bPropertySheetNavigator = FALSE;
    BOOL m_bVisualManagerStyle = FALSE;
    HFONT m_hFont = nullptr;

    friend class BGListWidget;
};

// The kit's list control (a report view).
class AFX_EXT_CLASS CBCGPListCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPListCtrl)

public:
    int InsertColumn(int nCol, LPCTSTR heading, int nFormat = 0, int nWidth = -1);
    int InsertItem(int nItem, LPCTSTR text);
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR text);
    CString GetItemText(int nItem, int nSubItem) const;
    int GetItemCount() const;
    BOOL DeleteAllItems();

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
};
