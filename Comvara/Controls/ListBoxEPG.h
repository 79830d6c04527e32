// The EPG list of a channel: two lines per event (day and times, then the title), the running
// (marked) event with a bar at its left. It is a drag source: dragging an event hands it to drop
// targets packed by CDragDropObject (CDragDropObject::DeserializeDragAndDrop rebuilds the CEPG)
// under the clipboard format named GetClipboardFormatGUID. Items point at the array's events, so
// they hold only while the caller keeps that array unchanged; SetData again after every change.
#pragma once

#include <vector>

#include "EPGArray.h"
#include "NuvModelListBox.h"

#ifndef DROPEFFECT_NONE
typedef DWORD DROPEFFECT;
#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#endif

class QMimeData;

class AFX_EXT_CLASS CListBoxEPG : public CNuvModelListBox {
    DECLARE_DYNAMIC(CListBoxEPG)

public:
    CListBoxEPG();

    // Empties the list and fills it with the array's events in order (NULL: empty); nothing is
    // selected afterwards. Answers the number of items.
    int SetData(CEPGArray* pEPGs);
    CEPG* GetSelectedItem() const;
    CEPG* GetItem(int nIndex) const;
    // Selects the event with this id and start (to the second); its index, or -1 (selection
    // cleared) when there is none.
    int SetSelectedItem(LPCTSTR pszEPGID, double dStart);
    // Selects the event with this start and duration (to the second); index or -1 as above.
    int SetSelectedItem(double dStart, double dDuration);
    // Selects the event running at the time (OLE date), or in a gap the next one to start; a time
    // of 0 or less (no receiver time) means the PC's local time now. With bScrollToTop the event
    // also becomes the first visible line. Index, or -1 (selection cleared) when every event is over.
    int SetSelectionTime(double dTime, BOOL bScrollToTop);

    // The name of the clipboard format of a dragged event (a GUID text, also the drop side's
    // registered format name) and the MIME type that carries it between Qt windows.
    static LPCTSTR GetClipboardFormatGUID();
    static CString GetClipboardMimeType();
    // What a drag of the packed event offers other windows (the caller owns it).
    static QMimeData* CreateDragData(const std::vector<BYTE>& data);

    // Starts dragging the item when the drag check allows it: the parent gets WM_DRAGING (1, list
    // window) before and (0, list window) after the drag. Answers what the drop did.
    DROPEFFECT StartDrag(int nIndex);

    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;

protected:
    // Runs the drag with the packed event (modal until the drop or its cancel).
    virtual DROPEFFECT DoDragDrop(const std::vector<BYTE>& data);
    int GetRowLines() const override { return 2; }

    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);

    int m_nDragItem;
    CPoint m_ptDragStart;
};
