/*
 * Paints one bar in layers: the kit's bar, then a 16-pixel mark if the item carries a record mark,
 * then its title in white on one line. DrawBar narrows one text rectangle as it goes, so the mark
 * must be placed before the title. Laid-out titles come from a cache that LaidOut keeps for one
 * font at a time.
 */
#include "CEPGGanttRenderer.h"

#include <QPainter>

#include "CBGCoreTools.h"
#include "CDC.h"
#include "CEPGGanttItem.h"
#include "ColorRef.h"
#include "CoreTools.h"
#include "GdiObject.h"
#include "Resources.h"

namespace {
// The mark is this library's image: looked up with this library as the current resource module.
HBITMAP LoadRecordMark()
{
    const HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(ThisModuleResourceHandle());
    HBITMAP bitmap = CBGCoreTools::LoadBitmapW(MAKEINTRESOURCE(CEPGGanttRenderer::kRecordMarkImage));
    AfxSetResourceHandle(previous);
    return bitmap;
}
}  // namespace

const QStaticText& CEPGGanttRenderer::LaidOut(const CString& text, const QFont& font)
{
    // The entries are prepared for one font, so another font empties the cache; so does a call
    // that finds more than 4096 texts. The returned reference therefore holds only until the next
    // call.
    if (font != m_font || m_texts.size() > 4096) {
        m_texts.clear();
        m_font = font;
    }
    auto [it, added] = m_texts.try_emplace(std::u16string(text.GetString()));
    if (added) {
        it->second.setText(QString::fromUtf16(text.GetString()));
        it->second.setTextFormat(Qt::PlainText);
        it->second.prepare(QTransform(), font);
    }
    return it->second;
}

void CEPGGanttRenderer::DrawBar(CBCGPGanttDrawContext& ctx)
{
    CBCGPGanttRenderer::DrawBar(ctx);
    CDC* pDC = ctx.m_pDC;
    if (!pDC) return;
    CRect text = ctx.m_rectBar;
    text.DeflateRect(3, 1);
    const auto* item = dynamic_cast<const CEPGGanttItem*>(ctx.m_pItem);
    if (item && item->m_nRecordMark) {
        if (HBITMAP mark = LoadRecordMark()) {
            CBGCoreTools::DrawBitmap(pDC, mark, CSize(16, 16), CRect(text.left, text.top, text.left + 16, text.bottom), 1, 1,
                                     RGB(255, 255, 255));
            DeleteObject(mark);
            // With the mark, the title starts 3 + 24 = 27 pixels from the bar's left edge instead
            // of 3.
            text.left += 24;
        }
    }
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = pDC->SetTextColor(RGB(255, 255, 255));
    QPainter* p = pDC->GetPainter();
    if (item && !item->m_DisplayText.IsEmpty() && p && text.Width() > 0 && text.Height() > 0) {
        const CString shown = CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(item->m_DisplayText, TRUE));
        // From the top left, one line, cut off at the rectangle. Titles repeat: their laid-out
        // text is kept.
        p->setPen(QColorFromColorRef(pDC->GetTextColor()));
        const QStaticText& laid = LaidOut(shown, p->font());
        const QRect r(text.left, text.top, text.Width(), text.Height());
        if (laid.size().width() <= r.width() && laid.size().height() <= r.height()) {
            p->drawStaticText(r.topLeft(), laid);
        } else {
            // Clipping is set only for a title that doesn't fit, and IntersectClip stays within a
            // clip already on the painter.
            p->save();
            p->setClipRect(r, Qt::IntersectClip);
            p->drawStaticText(r.topLeft(), laid);
            p->restore();
        }
    }
    pDC->SetTextColor(oldColour);
    pDC->SetBkMode(oldMode);
}
