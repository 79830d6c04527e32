// The library's list box: a lock for its callers, the item-selected notification, a drag check,
// the busy guard on mouse input and a painting of its own.
#pragma once

#include "Font.h"
#include "KitList.h"
#include "SignalMutex.h"

// Asked before a list starts dragging an item.
class AFX_EXT_CLASS IBGDragAllowed {
public:
    IBGDragAllowed() = default;
    IBGDragAllowed(const IBGDragAllowed&) {}
    IBGDragAllowed(IBGDragAllowed&&) noexcept {}
    IBGDragAllowed& operator=(const IBGDragAllowed&) { return *this; }
    IBGDragAllowed& operator=(IBGDragAllowed&&) noexcept { return *this; }
    virtual BOOL IsDragAllowed() = 0;

protected:
    ~IBGDragAllowed() = default;
};

class AFX_EXT_CLASS CBGListBox : public CBCGPListBox {
    DECLARE_DYNAMIC(CBGListBox)

public:
    CBGListBox();
    ~CBGListBox() override;

    // The callers' lock: held by every thread around reads and changes of the items. The list
    // never takes it itself (it would block its own painting against a worker).
    CSignalMutex* GetMutex() { return &m_Mutex; }
    void SetCheckDragAllowed(IBGDragAllowed* pCheck) { m_pDragAllowed = pCheck; }
    BOOL IsDragAllowed();
    BOOL IsOwnerDraw() const;
    BOOL IsEnabled() const;
    void ResetContent();
    // Scales the list's current font; repeated calls compound the factor.
    void SetFontHeight(float fFactor, BOOL bBold, BOOL bRedraw);

    static void EnableMouseOver(BOOL bEnable) { m_bEnableMOuseOver = bEnable; }
    static void SetOldListBoxStyle(BOOL bOld) { m_bOldStyle = bOld; }
    static BOOL IsOldListBoxStyle() { return m_bOldStyle; }

    int VKeyToItem(UINT nKey, UINT nIndex) override;
    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;

    static int m_bOldStyle;
    static int m_bEnableMOuseOver;
    static const LPCTSTR m_sDummyText;

protected:
    int ItemFromPt(CPoint pt, BOOL bAutoScroll);
    // Posts the item-selected notification for the item to the parent.
    void NotifyItemSelected(int nIndex);

    BOOL m_bHasFocus;
    IBGDragAllowed* m_pDragAllowed;
    NMHDR m_NotifyHeader;
    CFont m_Font;
    CSignalMutex m_Mutex;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg LRESULT OnReflectScrollbar(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnItemSelectedRelay(WPARAM wParam, LPARAM lParam);
};
