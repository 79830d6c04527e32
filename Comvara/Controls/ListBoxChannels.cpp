/*
 * Shows the channels of an array as list rows, each row holding its channel's pointer as item
 * object. Selection and drawing both go through GetItem, so the row is painted from the channel's
 * state at that moment. The base class draws first, then this class adds the name and the marker
 * on top.
 */
#include "ListBoxChannels.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ColorRef.h"
#include "LocalAutoMutex.h"

IMPLEMENT_DYNAMIC(CListBoxChannels, CNuvModelListBox)

int CListBoxChannels::SetData(CChannelArray* pChannels)
{
    ResetContent();
    if (!pChannels || !m_hWnd) return 0;
    CLocalAutoMutex lock(pChannels->GetSyncObject(), 0);
    for (int i = 0; i < pChannels->GetSize(); ++i) {
        CChannel* pChannel = pChannels->GetAt(i);
        if (!pChannel) continue;
        AddItem(pChannel->GetName(), pChannel);
    }
    return GetCount();
}

CChannel* CListBoxChannels::GetItem(int nIndex) const { return static_cast<CChannel*>(GetItemObject(nIndex)); }

CChannel* CListBoxChannels::GetSelectedItem() const { return GetItem(GetCurSel()); }

int CListBoxChannels::SetSelectedItem(LPCTSTR pszChannelID)
{
    const CString id(pszChannelID ? pszChannelID : u"");
    // An empty id skips the loop and ends in the cleared selection.
    for (int i = 0; !id.IsEmpty() && i < GetCount(); ++i) {
        CChannel* pChannel = GetItem(i);
        if (pChannel && id.CompareNoCase(pChannel->GetID()) == 0) return SetCurSel(i);
    }
    SetCurSel(-1);
    return -1;
}

void CListBoxChannels::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    CNuvModelListBox::OnDrawItemContent(pDC, rect, nIndex);
    CChannel* pChannel = GetItem(nIndex);
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    QWidget* w = GetWidget();
    if (!pChannel || !p || !w) return;

    // Font, pen and render hint are changed below; the matching restore keeps them from leaking
    // into the next row.
    p->save();
    QFont font = w->font();
    QColor text = QColorFromColorRef(pDC->GetTextColor());
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    // The marker takes half the row height. In a row 20 high it is 10: the arrow runs from left +
    // 4 to left + 11, and the name starts at left + 18. Ordinary rows keep the same indent, so the
    // names line up.
    const int marker = r.height() / 2;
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
    // The name is shortened only after the font is set, because bold text is wider and must be
    // measured as it will be drawn.
    const QString name = QString::fromUtf16(pChannel->GetName());
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
    p->restore();
}
