// Painting through message maps: a window whose map handles WM_PAINT paints itself in its
// OnPaint with a CPaintDC, as it would on Windows; the kit's memory DC double-buffers it.
#pragma once

#include <memory>

#include "CDC.h"
#include "Wnd.h"

class QWidget;
class QImage;

// The DC of the paint in progress for the window (valid inside its WM_PAINT handler only).
class AFX_EXT_CLASS CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    CRect m_rcPaint;  // the area to paint
};

// Draws into an off-screen picture the size of the window's client area and copies it to the
// target DC once, when it goes.
class AFX_EXT_CLASS CBCGPMemDC {
public:
    CBCGPMemDC(CDC& dc, CWnd* pWnd, BYTE alpha = 0, double dblOpacity = 1.0);
    ~CBCGPMemDC();
    CBCGPMemDC(const CBCGPMemDC&) = delete;
    CBCGPMemDC& operator=(const CBCGPMemDC&) = delete;
    CDC& GetDC() { return *m_pMemDC; }
    BOOL IsMemDC() const { return m_pMemDC != nullptr; }

private:
    CDC& m_dc;
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<CDC> m_pMemDC;
};

// For the widgets of the platform layer: runs the window's WM_PAINT handler on the device for a
// paint of the rectangle; false when the map has no handler or the handler called Default()
// (the widget then paints itself).
AFX_EXT_CLASS bool AfxPaintThroughMap(CWnd* pWnd, QWidget* device, const CRect& rcPaint);

// Whether the window's top-level window is the active one.
AFX_EXT_CLASS BOOL AfxIsTopLevelActive(const CWnd* pWnd);
