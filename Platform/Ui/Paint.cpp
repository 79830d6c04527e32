#include "Paint.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtMath>

#include <algorithm>

#include "private/UiPrivate.h"

namespace {
struct PaintInProgress {
    CWnd* wnd;
    QPainter* painter;
    CRect rect;
};
thread_local PaintInProgress* t_paint = nullptr;
}  // namespace

CPaintDC::CPaintDC(CWnd* pWnd)
    : CDC(t_paint && t_paint->wnd == pWnd ? t_paint->painter : nullptr),
      m_rcPaint(t_paint && t_paint->wnd == pWnd ? t_paint->rect : CRect(0, 0, 0, 0))
{
}

CBCGPMemDC::CBCGPMemDC(CDC& dc, CWnd* pWnd, BYTE, double) : m_dc(dc)
{
    CRect rc;
    if (pWnd) pWnd->GetClientRect(&rc);
    if (rc.Width() <= 0 || rc.Height() <= 0 || !dc.GetPainter()) return;
    // The picture has the device's pixels, not the logical ones: drawn at logical size and then
    // scaled it would be blurred on a screen scaled above 1.
    const QPaintDevice* device = dc.GetPainter()->device();
    const qreal ratio = device ? std::max<qreal>(1.0, device->devicePixelRatioF()) : 1.0;
    m_image = std::make_unique<QImage>(qCeil(rc.Width() * ratio), qCeil(rc.Height() * ratio), QImage::Format_ARGB32_Premultiplied);
    m_image->setDevicePixelRatio(ratio);
    m_image->fill(Qt::white);
    m_pMemDC = std::make_unique<CDC>(static_cast<QPaintDevice*>(m_image.get()));
    if (QPainter* p = m_pMemDC->GetPainter()) p->setFont(dc.GetPainter()->font());
}

CBCGPMemDC::~CBCGPMemDC()
{
    if (!m_pMemDC) return;
    m_pMemDC.reset();  // ends its painter, so the picture is complete
    if (QPainter* p = m_dc.GetPainter()) p->drawImage(0, 0, *m_image);
}

bool AfxPaintThroughMap(CWnd* pWnd, QWidget* device, const CRect& rcPaint)
{
    if (!pWnd || !device || !pWnd->HandlesMessage(WM_PAINT)) return false;
    QPainter painter(device);
    painter.setFont(device->font());
    PaintInProgress paint{pWnd, &painter, rcPaint};
    PaintInProgress* outer = t_paint;
    t_paint = &paint;
    // A handler that calls Default() leaves the picture to the widget.
    const bool painted = CWndEventBridge::Deliver(pWnd, WM_PAINT, 0, 0);
    t_paint = outer;
    painter.end();
    return painted;
}

BOOL AfxIsTopLevelActive(const CWnd* pWnd)
{
    QWidget* w = pWnd ? pWnd->GetWidget() : nullptr;
    return w && w->isActiveWindow() ? TRUE : FALSE;
}
