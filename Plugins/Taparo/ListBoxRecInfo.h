// The record list of Taparo's panel: one eight-line card per planned recording (logo and channel,
// title, times with the period, length, audio, corrections, block-buster mode, shut-down
// choices). Its items point at the entries of the panel's record list, which the panel empties and
// refills around every change. It takes EPG events dropped from the EPG list and turns Delete,
// double clicks, clicks and context-menu requests into commands and notifications to the panel.
#pragma once

#include <set>

#include "CBGListBox.h"
#include "EPG.h"
#include "Font.h"
#include "RecordInfoArray.h"

#ifndef WS_VSCROLL
#define WS_VSCROLL 0x00200000u
#endif
#ifndef WS_TABSTOP
#define WS_TABSTOP 0x00010000u
#endif
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

class QMimeData;
class QObject;

// "CListBoxRecInfo::OnDrop", posted to the parent with lParam the list box's dropped event.
extern const UINT WM_LISTBOXRECINFO_ONDROP;

// What a click or a context-menu request tells the parent (WM_NOTIFY, wParam 0): the header
// (code 0x201 or 0x7B) and the point, then two zeros.
struct RECINFO_NOTIFY {
    NMHDR hdr;
    LONG x;
    LONG y;
    LONG nReserved1;
    LONG nReserved2;
};

class CListBoxRecInfo : public CBGListBox {
    DECLARE_DYNAMIC(CListBoxRecInfo)

public:
    CListBoxRecInfo();
    ~CListBoxRecInfo() override;

    // The list's window as the panel's form has it (owner-drawn, variable rows, no strings).
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // Shows the entries of the list in its order (NULL: only empties the box).
    void FillRecordList(CRecordInfoArray* pRecordList);
    void ClearRecordList();
    // Copies the selected entry; without one `out` is marked invalid and 0 returned.
    int GetSelectedRecord(CRecordInfo& out);
    CRecordInfo* GetSelectedRecordPtr();
    // Selects the last entry of the channel starting in the same second; index or -1. Without a
    // channel the selection is cleared.
    int SelectRecordByStart(DATE dtStart, LPCTSTR pszChannelID);
    // Selects the item of exactly this entry; index or -1 (NULL clears the selection).
    int SelectRecord(const CRecordInfo* pRecord);
    CRecordInfo* GetRecord(int nIndex) const;

    // The row size from the list's font: makes the four fonts on the first call.
    void MeasureItem(UINT& nItemWidth, UINT& nItemHeight);
    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;

    // --- the drop side of the EPG list's drag ---
    DWORD OnDragEnter(const QMimeData* pData);
    DWORD OnDragOver(const QMimeData* pData);
    BOOL OnDrop(const QMimeData* pData);
    const CEPG& GetDroppedEPG() const { return m_DroppedEPG; }

    // --- the parts of a card, for the drawing and its tests ---
    // The logo name of a channel id: ':' become '_' without a trailing one; else its last 9
    // characters.
    static CString GetLogoKey(LPCTSTR pszChannelID);
    // The logo of that size scaled to the line's height (at most 75 wide, then centred in the
    // line), at the line's left.
    static CRect GetLogoRect(CSize sizeImage, const CRect& rcLine, int nLineHeight);
    // The texts of lines 3 to 8.
    void BuildDetailLines(const CRecordInfo& info, CString lines[6]) const;

protected:
    void PreSubclassWindow();
    void MakeFonts();

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetFontMessage(WPARAM wParam, LPARAM lParam);

    void NotifyParent(UINT nCode, CPoint point);
    void UpdateRowHeights();

    WORD m_cfEPG;  // the clipboard format of dropped events
    CString m_strMimeType;
    CEPG m_DroppedEPG;
    // The entries the box shows now: an item's data is only trusted when it is one of them.
    std::set<const CRecordInfo*> m_items;
    // The lock of the list the items point into: the record-manager thread writes entries back
    // under it, so an entry is only read under it (taken after the box's own lock).
    ICoreSyncObject* m_pSourceLock = nullptr;
    // Copies the item's entry under the list's lock; FALSE when the item is no entry of it.
    BOOL CopyRecord(int nIndex, CRecordInfo& out);

    CString m_strAudio[4];
    CString m_strAudioLine;
    CString m_strPeriodDaily;
    CString m_strPeriodWeekly;
    CString m_strPeriodMonthly;
    CString m_strBlockBuster[3];
    CString m_strLength;
    CString m_strShutdownNo;
    CString m_strShutdownYes;

    CFont m_FontA;  // bold
    CFont m_FontB;  // bold, 5/6
    CFont m_FontC;  // bold, 3/2
    CFont m_FontD;  // bold, double height
    BOOL m_bFonts;
    CSize m_sizeDate;  // the date sample in A
    CSize m_sizeC;
    CSize m_sizeD;
    CSize m_sizeB;

    QObject* m_pDropFilter;
    friend class RecInfoDropFilter;
};
