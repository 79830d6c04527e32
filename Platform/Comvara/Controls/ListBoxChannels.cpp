/*
 * Shows a channel array as an owner-drawn list box. SetData fills the rows and stores each
 * channel's pointer as item data; GetItem turns a row back into its channel, and selection by ID
 * and drawing both go through it. The list does not own the channels, so they have to outlive the
 * rows that point to them.
 */
#include "ListBoxChannels.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ColorRef.h"
#include "LocalAutoMutex.h"

IMPLEMENT_DYNAMIC(CListBoxChannels, CBGListBox)

BEGIN_MESSAGE_MAP(CListBoxChannels, CBGListBox)
    ON_WM_CREATE()
    ON_MESSAGE(WM_SETFONT, OnSetFont)
END_MESSAGE_MAP()

BOOL CListBoxChannels::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    const DWORD style = dwStyle | WS_CHILD | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT;
    return CWnd::CreateEx(0, nullptr, nullptr, style, rect, pParentWnd, nID);
}

int CListBoxChannels::OnCreate(LPCREATESTRUCT)
{
    UpdateItemHeight();
    return 0;
}

LRESULT CListBoxChannels::OnSetFont(WPARAM wParam, LPARAM lParam)
{
    // The rows follow the font.
    const LRESULT r = DefWindowProc(WM_SETFONT, wParam, lParam);
    // Has to follow DefWindowProc, because the height is taken from the font the widget has by
    // then.
    UpdateItemHeight();
    return r;
}

void CListBoxChannels::UpdateItemHeight()
{
    // Adds 6 pixels to the font height, so a 15-pixel font gives rows of 21. Without a widget
    // nothing changes.
    if (QWidget* w = GetWidget()) SetItemHeight(0, static_cast<UINT>(QFontMetrics(w->font()).height() + 6));
}

int CListBoxChannels::SetData(CChannelArray* pChannels)
{
    // Emptied before the checks, so a null array leaves an empty list and not the old rows.
    ResetContent();
    if (!pChannels || !m_hWnd) return 0;
    // Held for the whole fill, so the array is read under its own lock.
    CLocalAutoMutex lock(pChannels->GetSyncObject(), 0);
    for (int i = 0; i < pChannels->GetSize(); ++i) {
        CChannel* pChannel = pChannels->GetAt(i);
        if (!pChannel) continue;
        const int n = AddString(pChannel->GetName());
        // Uses the row that AddString returned, not i: null channels are skipped, so the two can
        // differ.
        if (n >= 0) SetItemData(n, reinterpret_cast<DWORD_PTR>(pChannel));
    }
    return GetCount();
}

CChannel* CListBoxChannels::GetItem(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    const DWORD_PTR data = GetItemData(nIndex);
    // LB_ERR is the list's error answer and must not be taken for a pointer.
    return data == static_cast<DWORD_PTR>(LB_ERR) ? nullptr : reinterpret_cast<CChannel*>(data);
}

CChannel* CListBoxChannels::GetSelectedItem() const { return GetItem(GetCurSel()); }

int CListBoxChannels::SetSelectedItem(LPCTSTR pszChannelID)
{
    const CString id(pszChannelID ? pszChannelID : u"");
    // A null or empty ID skips the search and clears the selection. Otherwise the first match
    // wins, ignoring case.
    for (int i = 0; !id.IsEmpty() && i < GetCount(); ++i) {
        CChannel* pChannel = GetItem(i);
        if (pChannel && id.CompareNoCase(pChannel->GetID()) == 0) return SetCurSel(i);
    }
    SetCurSel(-1);
    return -1;
}

void CListBoxChannels::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    CBGListBox::OnDrawItemContent(pDC, rect, nIndex);
    CChannel* pChannel = GetItem(nIndex);
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    QWidget* w = GetWidget();
    if (!pChannel || !p || !w) return;

    p->save();
    QFont font = w->font();
    QColor text = QColorFromColorRef(pDC->GetTextColor());
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    const int marker = r.height() / 2;
    // Each row that is no comment leaves room for the arrow, so marked and unmarked names line up.
    // In a row 20 high the marker is 10, the arrow spans x from 4 to 11 and the text starts at 18.
    QRect textRect = r.adjusted(marker + 8, 0, -4, 0);
    if (pChannel->IsComment()) {
        // A separator line of the bouquet: not a channel one can switch to.
        font.setItalic(true);
        text = QColorFromColorRef(BGKitColors::GrayText());
        textRect = r.adjusted(4, 0, -4, 0);
    } else if (pChannel->IsMarked()) {
        font.setBold(true);
        const int cy = r.center().y();
        QPainterPath arrow;
        arrow.moveTo(r.left() + 4, cy - marker / 2);
        arrow.lineTo(r.left() + 4 + marker / 2 + 2, cy);
        arrow.lineTo(r.left() + 4, cy + marker / 2);
        arrow.closeSubpath();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->fillPath(arrow, text);
    }
    p->setFont(font);
    p->setPen(text);
    const QString name = QString::fromUtf16(pChannel->GetName());
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
    p->restore();
}
