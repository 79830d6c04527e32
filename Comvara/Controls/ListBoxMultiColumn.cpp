/*
 * Paints each row as a background followed by its cells, leaving the cell content to the derived
 * class. OnDrawItemContent picks the row colour, then asks GetCellRect for each column and passes
 * the result to DrawCell.
 */
#include "ListBoxMultiColumn.h"

#include <QFontMetrics>
#include <QWidget>

IMPLEMENT_DYNAMIC(CListBoxMultiColumn, CNuvModelListBox)

void CListBoxMultiColumn::SetColumns(const int* pWidths, int nCount)
{
    // A NULL pointer or a count of 0 or less gives an empty range, which removes all columns.
    m_widths.assign(pWidths, pWidths + (pWidths && nCount > 0 ? nCount : 0));
    if (GetSafeHwnd()) Invalidate();
}

void CListBoxMultiColumn::SetColors(COLORREF clrSelectedBack, COLORREF clrBack, COLORREF clrAlternateBack,
                                    COLORREF clrText)
{
    m_clrSelectedBack = clrSelectedBack;
    m_clrBack = clrBack;
    m_clrAlternateBack = clrAlternateBack;
    m_clrText = clrText;
}

CRect CListBoxMultiColumn::GetCellRect(const CRect& rcRow, int nColumn) const
{
    QWidget* w = GetWidget();
    const int charWidth = w ? QFontMetrics(w->font()).averageCharWidth() : 6;
    int x = rcRow.left;
    // Sums the widths of the columns to the left. With an average character width of 6, a width of
    // 40 becomes 40 * 6 / 4 = 60 pixels, so column 1 starts at left + 60.
    for (int i = 0; i < nColumn && i < static_cast<int>(m_widths.size()); ++i)
        x += m_widths[static_cast<size_t>(i)] * charWidth / 4;
    const bool last = nColumn + 1 >= static_cast<int>(m_widths.size());
    const int right = last ? rcRow.right : x + m_widths[static_cast<size_t>(nColumn)] * charWidth / 4;
    return CRect(x, rcRow.top, right < rcRow.right ? right : rcRow.right, rcRow.bottom);
}

void CListBoxMultiColumn::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    if (!pDC) return;
    const BOOL selected = GetCurSel() == nIndex;
    pDC->FillSolidRect(rect, selected ? m_clrSelectedBack : (nIndex % 2 ? m_clrAlternateBack : m_clrBack));
    pDC->SetTextColor(m_clrText);
    for (int c = 0; c < static_cast<int>(m_widths.size()); ++c) {
        CRect cell = GetCellRect(rect, c);
        // Columns start further right each time, so the rest would lie outside the row too.
        if (cell.left >= rect.right) break;
        cell.DeflateRect(2, 0);
        DrawCell(pDC, cell, nIndex, c);
    }
}
