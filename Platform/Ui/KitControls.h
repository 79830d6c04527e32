// The control kit's small controls that the library builds on: the visual container with its
// colour indicator, the progress bar with a marquee, and the masked edit. Each is a CWnd whose
// widget is a Qt widget of our own; no Qt header is needed to use them.
#pragma once

#include <memory>
#include <vector>

#include "CString.h"
#include "WinTypes.h"
#include "Wnd.h"

// ---- visual container and colour indicator ---------------------------------------------------

// A colour with opacity; the named colours carry their 0xRRGGBB value.
class AFX_EXT_CLASS CBCGPColor {
public:
    enum BCGP_COLOR : DWORD {
        Red = 0xFF0000, DarkRed = 0x8B0000, Green = 0x008000, DarkGreen = 0x006400, Blue = 0x0000FF,
        DarkBlue = 0x00008B, LightYellow = 0xFFFFE0, Yellow = 0xFFFF00, White = 0xFFFFFF, Black = 0x000000,
    };
    CBCGPColor() = default;
    CBCGPColor(BCGP_COLOR color, double opacity = 1.0) : m_rgb(color), m_dOpacity(opacity), m_bEmpty(false) {}
    static CBCGPColor FromRGB(DWORD rgb, double opacity = 1.0) { return CBCGPColor(static_cast<BCGP_COLOR>(rgb), opacity); }
    DWORD GetRGB() const { return m_rgb; }
    double GetOpacity() const { return m_dOpacity; }
    bool IsEmpty() const { return m_bEmpty; }
    bool operator==(const CBCGPColor& o) const { return m_rgb == o.m_rgb && m_dOpacity == o.m_dOpacity && m_bEmpty == o.m_bEmpty; }

private:
    DWORD m_rgb = 0;
    double m_dOpacity = 1.0;
    bool m_bEmpty = true;
};

// A brush: one colour or a two-colour gradient.
class AFX_EXT_CLASS CBCGPBrush {
public:
    enum BCGP_GRADIENT_TYPE { BCGP_NO_GRADIENT = 0, BCGP_GRADIENT_RADIAL_TOP_LEFT = 12 };
    CBCGPBrush() = default;
    explicit CBCGPBrush(const CBCGPColor& color, double opacity = 1.0) : m_color(color), m_dOpacity(opacity) {}
    CBCGPBrush(const CBCGPColor& color, const CBCGPColor& colorGradient, BCGP_GRADIENT_TYPE type, double opacity = 1.0)
        : m_color(color), m_colorGradient(colorGradient), m_gradientType(type), m_dOpacity(opacity) {}
    const CBCGPColor& GetColor() const { return m_color; }
    const CBCGPColor& GetGradientColor() const { return m_colorGradient; }
    BCGP_GRADIENT_TYPE GetGradientType() const { return m_gradientType; }
    double GetOpacity() const { return m_dOpacity; }

private:
    CBCGPColor m_color, m_colorGradient;
    BCGP_GRADIENT_TYPE m_gradientType = BCGP_NO_GRADIENT;
    double m_dOpacity = 1.0;
};

// A rectangle in floating-point device units.
struct CBCGPRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    CBCGPRect() = default;
    CBCGPRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    CBCGPRect(const CRect& rc) : left(rc.left), top(rc.top), right(rc.right), bottom(rc.bottom) {}
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    void DeflateRect(double x, double y) { left += x; right -= x; top += y; bottom -= y; }
};

class CBCGPVisualContainer;

// A drawn element of a visual container.
class AFX_EXT_CLASS CBCGPBaseVisualObject {
public:
    virtual ~CBCGPBaseVisualObject() = default;
    virtual void SetRect(const CBCGPRect& rect, BOOL bRedraw = FALSE);
    const CBCGPRect& GetRect() const { return m_rect; }
    // Draws the element with a QPainter (passed opaquely, so no Qt header is needed here).
    virtual void OnDraw(void* pPainter) = 0;

protected:
    CBCGPRect m_rect;
};

// The kit's colour indicator: an ellipse in a colour, with an outline.
class AFX_EXT_CLASS CBCGPColorIndicatorImpl : public CBCGPBaseVisualObject {
public:
    CBCGPColorIndicatorImpl(const CBCGPColor& color, const CBCGPColor& colorBorder = CBCGPColor());
    void SetColor(const CBCGPColor& color, BOOL bRedraw = FALSE);
    const CBCGPColor& GetColor() const { return m_color; }
    void SetFillBrush(const CBCGPBrush& brush) { m_brFill = brush; }
    void SetOutlineBrush(const CBCGPBrush& brush) { m_brOutline = brush; }
    void OnDraw(void* pPainter) override;

private:
    CBCGPColor m_color;
    CBCGPBrush m_brFill, m_brOutline;
};

class AFX_EXT_CLASS CBCGPVisualContainer {
public:
    CBCGPVisualContainer() = default;
    ~CBCGPVisualContainer();
    CBCGPVisualContainer(const CBCGPVisualContainer&) = delete;
    CBCGPVisualContainer& operator=(const CBCGPVisualContainer&) = delete;
    // The container owns the elements it is given.
    void Add(CBCGPBaseVisualObject* pObject) { m_elements.push_back(pObject); }
    int GetCount() const { return static_cast<int>(m_elements.size()); }
    CBCGPBaseVisualObject* GetAt(int i) const { return m_elements[static_cast<size_t>(i)]; }
    void SetRect(const CBCGPRect& rect) { m_rect = rect; }
    const CBCGPRect& GetRect() const { return m_rect; }
    void OnDraw(void* pPainter);

private:
    std::vector<CBCGPBaseVisualObject*> m_elements;
    CBCGPRect m_rect;
};

// A window that draws its container's elements.
class AFX_EXT_CLASS CBCGPBaseVisualCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPBaseVisualCtrl)

public:
    virtual BOOL Create(const CRect& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle = WS_CHILD | WS_VISIBLE);
    // Runs when the window exists (the kit's pre-subclass step).
    virtual void PreSubclassWindow() {}

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    virtual void OnDrawContent(void* pPainter) = 0;
    friend class BCGPVisualWidget;
};

class AFX_EXT_CLASS CBCGPVisualContainerCtrl : public CBCGPBaseVisualCtrl {
    DECLARE_DYNAMIC(CBCGPVisualContainerCtrl)

public:
    CBCGPVisualContainer* GetVisualContainer() { return &m_container; }
    // DPI scaling of a length in pixels (the tests and the program run at 96 DPI: 1:1).
    static double ScaleByDPI(double d) { return d; }

protected:
    void OnDrawContent(void* pPainter) override { m_container.OnDraw(pPainter); }
    CBCGPVisualContainer m_container;
};

// ---- progress bar ---------------------------------------------------------------------------

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETMARQUEE (WM_USER + 10)

class AFX_EXT_CLASS CBCGPProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPProgressCtrl)

public:
    enum BCGPProgressMarqueeStyle { BCGP_MARQUEE_DEFAULT = 0, BCGP_MARQUEE_GRADIENT = 1 };
    CBCGPProgressCtrl();
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    int GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Whether the marquee runs (PBM_SETMARQUEE on) and its interval.
    BOOL IsMarqueeOn() const { return m_bMarquee; }
    UINT GetMarqueeInterval() const { return m_nMarqueeInterval; }

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ApplyStyle();

    BOOL m_bDrawFrame = TRUE;
    BCGPProgressMarqueeStyle m_MarqueeStyle = BCGP_MARQUEE_DEFAULT;
    COLORREF m_clrText = 0;
    BOOL m_bVisualManagerStyle = FALSE;
    BOOL m_bMarquee = FALSE;
    UINT m_nMarqueeInterval = 0;
    int m_nPos = 0;
};

// ---- masked edit ----------------------------------------------------------------------------

// A line edit with a mask: mask characters 'd' (digit), 'D' (not a digit), 'c' (letter),
// 'a' (letter or digit), '*' (any printable); a space in the mask is a fixed position that shows
// the input template's character there. The valid-character string, when set, further limits
// the '*' and 'a' positions (the ones without a class of their own).
class AFX_EXT_CLASS CBCGPMaskEdit : public CWnd {
    DECLARE_DYNAMIC(CBCGPMaskEdit)

public:
    CBCGPMaskEdit();
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void EnableMask(LPCTSTR lpszMask, LPCTSTR lpszInputTemplate, TCHAR chMaskInputTemplate = u'_', LPCTSTR lpszValid = nullptr);
    void DisableMask();
    void SetValidChars(LPCTSTR lpszValid = nullptr) { m_strValid = lpszValid ? CString(lpszValid) : CString(); }
    // Sets the text: with a mask, the characters fill the input positions in turn (a template
    // separator in the text is skipped over); a text the mask refuses leaves the edit empty.
    void SetWindowText(LPCTSTR lpszString);
    // The text as shown (template characters included).
    CString GetEditText() const { return m_str; }
    // Types one character at the caret (as a key press does); FALSE when the mask refuses it.
    BOOL TypeChar(TCHAR ch);
    int GetCaretPos() const { return m_nCaret; }
    void SetCaretPos(int n);

protected:
    // The value: without bWithSpaces only the characters of the input positions.
    CString GetMaskedValue(BOOL bWithSpaces = TRUE) const;
    CString GetValueInternal() const { return m_strValue; }
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    BOOL IsInputPos(int i) const;
    BOOL IsValidChar(TCHAR ch, int pos) const;
    void UpdateWidget();
    // A key typed into the edit; FALSE when the edit has no use for it (Return, Esc...).
    BOOL OnUserKey(int key, const CString& text);
    friend class BCGPMaskLineEdit;

    CString m_strMask, m_strInputTemplate, m_strValid;
    TCHAR m_chMaskInputTemplate = u'_';
    CString m_str;       // what is shown
    CString m_strValue;  // the stored value (what the user entered, positions without input skipped)
    int m_nCaret = 0;
};

// ---- plain kit window -----------------------------------------------------------------------

// The kit's window class; a window whose widget paints through the virtual OnPaintContent.
class AFX_EXT_CLASS CBCGPWnd : public CWnd {
    DECLARE_DYNCREATE(CBCGPWnd)

public:
    virtual BOOL Create(LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    // Paints the window with a painter (passed opaquely); the default paints nothing, so the
    // background stays as it was.
    virtual void OnPaintContent(void* /*pPainter*/) {}
    friend class BCGPPaintWidget;
};
