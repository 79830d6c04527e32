// A list of rows in fixed-width columns: the derived list draws each cell (DrawCell); the base
// fills the row with its colours and cuts the row into the columns.
#pragma once

#include <vector>

#include "NuvModelListBox.h"

class AFX_EXT_CLASS CListBoxMultiColumn : public CNuvModelListBox {
    DECLARE_DYNAMIC(CListBoxMultiColumn)

public:
    // Widths in dialog units of the list's font (a quarter of its average character width).
    void SetColumns(const int* pWidths, int nCount);
    int GetColumnCount() const { return static_cast<int>(m_widths.size()); }
    // The cell's rectangle in a row's rectangle (the last column reaches to the row's end).
    CRect GetCellRect(const CRect& rcRow, int nColumn) const;
    void SetColors(COLORREF clrSelectedBack, COLORREF clrBack, COLORREF clrAlternateBack, COLORREF clrText);

    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;

protected:
    CListBoxMultiColumn() = default;
    // Draws one cell's content; the row's text colour and background are set.
    virtual void DrawCell(CDC* pDC, const CRect& rcCell, int nIndex, int nColumn) = 0;

    COLORREF m_clrSelectedBack = 0;
    COLORREF m_clrBack = 0xFFFFFF;
    COLORREF m_clrAlternateBack = 0xFFFFFF;
    COLORREF m_clrText = 0;
    std::vector<int> m_widths;
};
