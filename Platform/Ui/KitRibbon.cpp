/*
 * Implements a ribbon bar, its tooltips, its key tips and a date-and-time control as MFC-style
 * classes whose windows are Qt widgets. A bar holds categories, a category holds panels and a
 * panel holds elements; layout gives the elements on show a rectangle, and an empty rectangle
 * means "not on the bar" to painting, hit tests, redraws and key tips alike. Changes of content or
 * labels therefore have to end in a new layout. Mouse and keyboard input finds an element and
 * posts its command to the frame, while command states come back through the idle update, which
 * redraws an element when its state changed. Hot, pressed and key-tip state lives in the bar and
 * points into the elements, so it is reset whenever those elements may go away.
 */
#include "KitRibbon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QToolButton>
#include <QLinearGradient>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimer>

#include <algorithm>

#include "BCGKit.h"
#include "DisplayServer.h"
#include "FrameWnd.h"
#include "GdiBitmap.h"
#include "KitMenu.h"
#include "Profile.h"
#include "Resources.h"
#include "private/IconPrivate.h"
#include "private/UiPrivate.h"

// The DYNCREATE classes can be built from their runtime class, which CreateCopy and CreateToolTip
// rely on. With plain DYNAMIC a class has type information but CreateObject yields null, so an
// element class that is to be copied into the quick-access toolbar needs the DYNCREATE form.
IMPLEMENT_DYNAMIC(CBCGPBaseRibbonElement, CObject)
IMPLEMENT_DYNCREATE(CBCGPRibbonButton, CBCGPBaseRibbonElement)
IMPLEMENT_DYNAMIC(CBCGPRibbonPanel, CObject)
IMPLEMENT_DYNAMIC(CBCGPRibbonCategory, CObject)
IMPLEMENT_DYNAMIC(CBCGPRibbonPanelMenu, CWnd)
IMPLEMENT_DYNCREATE(CBCGPToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBCGPDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBCGPRibbonBar, CWnd)
IMPLEMENT_DYNCREATE(CBCGPRibbonMainButton, CBCGPRibbonButton)
IMPLEMENT_DYNAMIC(CBCGPRibbonMainPanel, CBCGPRibbonPanel)

const UINT BCGM_UPDATETOOLTIPS = RegisterWindowMessage(u"BCGM_UPDATETOOLTIPS");

namespace {
// Geometry and colours of the ribbon (a light, flat desktop ribbon).
constexpr int kQatHeight = 26;
constexpr int kTabHeight = 28;
constexpr int kPanelTop = kQatHeight + kTabHeight;
constexpr int kPanelBodyHeight = 76;
constexpr int kCaptionHeight = 20;
// 26 + 28 + 76 + 20 + 1 = 151 pixels. The last pixel is the row of the line under the panels,
// which Paint draws at y = 150.
constexpr int kRibbonHeight = kPanelTop + kPanelBodyHeight + kCaptionHeight + 1;
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
// Three of these rows make up a column of small buttons. Starting 3 pixels below the panel top the
// rows lie at y = 57, 81 and 105, so a 22-pixel button in the third ends at 127, level with a
// 70-pixel large button.
constexpr int kSmallRow = 24;

// The ribbon's colours: its own light set until a visual theme is chosen, then the theme's, from
// the application palette the theme set (CBCGPWinApp::SetVisualTheme).
bool Themed() { return CBCGPWinApp::GetVisualTheme() > 0; }
// The alpha given replaces the palette colour's own. The translucent roles blend with what is
// already painted, so the background has to be filled before they are used.
QColor Role(QPalette::ColorRole role, int alpha = 255)
{
    QColor c = QApplication::palette().color(role);
    c.setAlpha(alpha);
    return c;
}
// The colours are functions, not constants, because the visual theme and the palette can change
// while the program runs. A paint that asks again picks up the new theme without any cached colour
// to refresh.
QColor kBarBack() { return Themed() ? Role(QPalette::Window) : QColor(0xF3, 0xF3, 0xF3); }
QColor kPanelBack() { return Themed() ? Role(QPalette::Base) : QColor(0xFF, 0xFF, 0xFF); }
QColor kBorder() { return Themed() ? Role(QPalette::Mid) : QColor(0xD6, 0xD6, 0xD6); }
QColor kSeparator() { return Themed() ? Role(QPalette::Mid, 160) : QColor(0xE3, 0xE3, 0xE3); }
QColor kText() { return Themed() ? Role(QPalette::Text) : QColor(0x26, 0x26, 0x26); }
// The tabs' names stand on the bar, not on the panels.
QColor kTabText() { return Themed() ? Role(QPalette::WindowText) : kText(); }
QColor kCaption() { return Themed() ? Role(QPalette::Text, 170) : QColor(0x6E, 0x6E, 0x6E); }
// Disabled text stays readable on the white panels (about 4:1).
QColor kDisabled()
{
    return Themed() ? QApplication::palette().color(QPalette::Disabled, QPalette::Text) : QColor(0x80, 0x80, 0x80);
}
QColor kHotFill() { return Themed() ? Role(QPalette::Highlight, 50) : QColor(0xE5, 0xF1, 0xFB); }
QColor kHotBorder() { return Themed() ? Role(QPalette::Highlight, 110) : QColor(0xCC, 0xE4, 0xF7); }
QColor kPressedFill() { return Themed() ? Role(QPalette::Highlight, 90) : QColor(0xCC, 0xE4, 0xF7); }
QColor kPressedBorder() { return Themed() ? Role(QPalette::Highlight, 180) : QColor(0x99, 0xC9, 0xEF); }
QColor kAccent() { return Themed() ? Role(QPalette::Highlight) : QColor(0x1E, 0x5A, 0xA8); }

// Reads up to the terminating zero, so text behind an embedded zero would not be taken over.
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
// CRect's right and bottom lie one past the area, QRect's right() and bottom() are the last pixel
// inside. CRect(0, 26, 80, 54) becomes 80 by 28 with right() = 79, which is why code here adds 1
// when it goes back from a QRect edge.
QRect QR(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QFont RibbonFont(int px, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// A command's glyph: a rounded tile in a colour of its own with the command's initial, so that
// buttons without an image still read as icons.
void DrawGlyph(QPainter& p, const QRect& r, UINT id, const CString& text, bool disabled)
{
    // The colour depends on the command ID alone, so a command keeps its tile wherever it is
    // shown: ID 10 gives 10 % 8 = 2, the red one. A disabled command gets grey instead.
    static const QColor tiles[] = {QColor(0x1E, 0x88, 0xE5), QColor(0x43, 0xA0, 0x47), QColor(0xE5, 0x39, 0x35),
                                   QColor(0xFB, 0x8C, 0x00), QColor(0x8E, 0x24, 0xAA), QColor(0x00, 0x89, 0x7B),
                                   QColor(0x3F, 0x51, 0xB5), QColor(0x6D, 0x4C, 0x41)};
    QColor c = tiles[id % (sizeof(tiles) / sizeof(tiles[0]))];
    if (disabled) c = QColor(0xC8, 0xC8, 0xC8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.lighter(118));
    g.setColorAt(1, c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The limit of 24 separates the two icon sizes in use, 32 and 16, and is used again below to
    // pick the size of the initial.
    const qreal radius = r.width() >= 24 ? 6 : 3;
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const QString t = Q(text).trimmed();
    // A command without a label keeps a bare coloured tile.
    if (!t.isEmpty()) {
        p.setPen(Qt::white);
        p.setFont(RibbonFont(r.width() >= 24 ? 17 : 10, true));
        p.drawText(r, Qt::AlignCenter, t.left(1).toUpper());
    }
    p.restore();
}

// The button's own icon in the rectangle, when it has one; false leaves the glyph to the caller.
bool DrawIcon(QPainter& p, const QRect& r, HICON hIcon, bool disabled)
{
    // Nothing is painted before the null test, so a caller that gets false can draw the glyph into
    // the same rectangle.
    const QIcon icon = IconOf(hIcon);
    if (icon.isNull()) return false;
    icon.paint(&p, r, Qt::AlignCenter, disabled ? QIcon::Disabled : QIcon::Normal);
    return true;
}

QPixmap PixmapOfBitmap(HBITMAP h)
{
    // The pixmap is made from the image's pixels at the time of the call. A handle with no image
    // gives a null pixmap, which Paint tests before it chooses the bitmap form of the application
    // button.
    QImage* image = BitmapImage(h);
    return image ? QPixmap::fromImage(*image) : QPixmap();
}

void DrawHotFrame(QPainter& p, const QRect& r, bool pressed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pressed ? kPressedBorder() : kHotBorder());
    p.setBrush(pressed ? kPressedFill() : kHotFill());
    // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the antialiased
    // frame sharp and inside the rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.restore();
}
}  // namespace

// ---- elements -----------------------------------------------------------------------------

CBCGPBaseRibbonElement::CBCGPBaseRibbonElement() : m_rect(0, 0, 0, 0) {}
CBCGPBaseRibbonElement::~CBCGPBaseRibbonElement() = default;

// Layout moves elements through here and not by writing m_rect, so that an override of
// OnAfterChangeRect hears of each move, including the one to an empty rectangle that takes the
// element off the bar. The hook gets a null DC and must cope with it.
void CBCGPBaseRibbonElement::SetRect(const CRect& rc)
{
    m_rect = rc;
    OnAfterChangeRect(nullptr);
}

CWnd* CBCGPBaseRibbonElement::GetParentWnd() const { return m_pRibbonBar; }

// The text is split at its first line break into the label and what follows it: "Open\nO" gives
// the label "Open" and the keys "O". Text without a break clears the former keys, and null counts
// as empty text. KeyTipsOf decides later whether the second part really is a key.
void CBCGPBaseRibbonElement::SetText(LPCTSTR text)
{
    const CString all = text ? text : u"";
    const int lf = all.Find(u'\n');
    m_strText = lf >= 0 ? all.Left(lf) : all;
    m_strKeys = lf >= 0 ? all.Mid(lf + 1) : CString();
}

// Appends to the array and does not clear it, so one array can be passed through many elements to
// collect the matches of a whole bar.
void CBCGPBaseRibbonElement::GetElementsByID(UINT uiCmdID, std::vector<CBCGPBaseRibbonElement*>& arElements)
{
    if (m_nID == uiCmdID) arElements.push_back(this);
}

CSize CBCGPBaseRibbonElement::GetRegularSize(CDC*) { return CSize(60, kSmallRow); }
CSize CBCGPBaseRibbonElement::GetIntermediateSize(CDC* pDC) { return GetRegularSize(pDC); }
void CBCGPBaseRibbonElement::OnAfterChangeRect(CDC*) {}
void CBCGPBaseRibbonElement::OnShow(BOOL) {}
int CBCGPBaseRibbonElement::AddToListBox(CObject*, BOOL) { return 0; }
void CBCGPBaseRibbonElement::OnDraw(CDC*) {}

// Takes over what identifies a command and its current state. The rectangle, the parent panel and
// the hot and pressed flags are left out, since they belong to the place where an element stands;
// the copy gets its own from the layout and the mouse.
void CBCGPBaseRibbonElement::CopyFrom(const CBCGPBaseRibbonElement& src)
{
    m_nID = src.m_nID;
    m_strText = src.m_strText;
    m_strKeys = src.m_strKeys;
    m_strToolTip = src.m_strToolTip;
    m_strDescription = src.m_strDescription;
    m_bIsDisabled = src.m_bIsDisabled;
    m_bIsChecked = src.m_bIsChecked;
    m_bHasCheck = src.m_bHasCheck;
    m_bIsLarge = src.m_bIsLarge;
    m_pRibbonBar = src.m_pRibbonBar;
}

// Builds an object of this element's own runtime class and fills it through the virtual CopyFrom.
// Returns null when the class cannot be created dynamically or yields something that is not an
// element; callers have to expect that. The caller owns the result.
CBCGPBaseRibbonElement* CBCGPBaseRibbonElement::CreateCopy() const
{
    CObject* obj = GetRuntimeClass()->CreateObject();
    auto* copy = dynamic_cast<CBCGPBaseRibbonElement*>(obj);
    if (!copy) {
        delete obj;
        return nullptr;
    }
    copy->CopyFrom(*this);
    return copy;
}

void CBCGPBaseRibbonElement::Redraw()
{
    if (m_pRibbonBar) m_pRibbonBar->RedrawElement(this);
}

CBCGPRibbonButton::CBCGPRibbonButton() = default;

// With image indexes, a large image index of 0 or more makes the button large; with -1 it starts
// as a small one.
CBCGPRibbonButton::CBCGPRibbonButton(UINT nID, LPCTSTR lpszText, int nSmallImageIndex, int nLargeImageIndex, BOOL bAlwaysShowDescription)
    : m_bAlwaysShowDescription(bAlwaysShowDescription), m_nSmallImageIndex(nSmallImageIndex), m_nLargeImageIndex(nLargeImageIndex)
{
    m_nID = nID;
    SetText(lpszText);
    m_bIsLarge = nLargeImageIndex >= 0;
}

// With icon handles, the presence of the main icon decides the size instead: a button given only a
// small icon starts small. bAutoDestroyIcon hands the icons over to the button.
CBCGPRibbonButton::CBCGPRibbonButton(UINT nID, LPCTSTR lpszText, HICON hIcon, BOOL bAlwaysShowDescription, HICON hIconSmall,
                                     BOOL bAutoDestroyIcon, BOOL bAlphaBlendIcon)
    : m_hIcon(hIcon), m_hIconSmall(hIconSmall), m_bAlphaBlendIcon(bAlphaBlendIcon), m_bAutoDestroyIcon(bAutoDestroyIcon),
      m_bAlwaysShowDescription(bAlwaysShowDescription)
{
    m_nID = nID;
    SetText(lpszText);
    m_bIsLarge = hIcon != nullptr;
}

// The button destroys the menu it holds in any case, but its icons only when it was told to own
// them. CreateCopy depends on this split: a copy borrows the icons with that flag off.
CBCGPRibbonButton::~CBCGPRibbonButton()
{
    if (m_hMenu) DestroyMenu(m_hMenu);
    if (!m_bAutoDestroyIcon) return;
    for (HICON h : {m_hIcon, m_hIconSmall, m_hIconMedium}) {
        if (h) DestroyIcon(h);
    }
}

// The quick-access form has a fixed size and ignores the label. For a label 40 pixels wide, a
// large button is max(48, 54) = 54 by 70 and a small one 16 + 14 + 40 + 8 = 78 by 22. The spare
// pixels are the margins that OnDraw places the icon and text in, so the two have to change
// together.
CSize CBCGPRibbonButton::GetRegularSize(CDC*)
{
    const QFontMetrics fm(RibbonFont(12));
    const int w = fm.horizontalAdvance(Q(m_strText));
    if (m_bQuickAccessMode) return CSize(24, 22);
    if (m_bIsLarge) return CSize(std::max(48, w + 14), kPanelBodyHeight - 6);
    return CSize(kSmallIcon + 14 + w + 8, kSmallRow - 2);
}

// The size a button takes when its panel shrinks: the small form's formula even for a large
// button. LayoutPanel then stacks it with the small ones, and OnDraw follows through
// m_bIntermediateMode.
CSize CBCGPRibbonButton::GetIntermediateSize(CDC*)
{
    if (m_bQuickAccessMode) return CSize(24, 22);
    const QFontMetrics fm(RibbonFont(12));
    return CSize(kSmallIcon + 14 + fm.horizontalAdvance(Q(m_strText)) + 8, kSmallRow - 2);
}

void CBCGPRibbonButton::OnDraw(CDC* pDC)
{
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    if (!p || m_rect.IsRectEmpty()) return;
    const QRect r = QR(m_rect);
    // A disabled button gets no frame even with the mouse over it or a check set. A checked button
    // shares the pressed look.
    if (!m_bIsDisabled && (m_bIsHighlighted || m_bIsPressed || m_bIsChecked)) DrawHotFrame(*p, r, m_bIsPressed || m_bIsChecked);
    p->save();
    p->setPen(m_bIsDisabled ? kDisabled() : kText());
    p->setFont(RibbonFont(12));
    // The large image for a large button, the small one elsewhere, each standing in for the other.
    const HICON large = m_hIcon ? m_hIcon : (m_hIconMedium ? m_hIconMedium : m_hIconSmall);
    const HICON small = m_hIconSmall ? m_hIconSmall : (m_hIconMedium ? m_hIconMedium : m_hIcon);
    const auto icon = [&](const QRect& at, HICON h) {
        if (!DrawIcon(*p, at, h, m_bIsDisabled)) DrawGlyph(*p, at, m_nID, m_strText, m_bIsDisabled);
    };
    if (m_bQuickAccessMode) {
        // QRect::center() rounds down, hence 7 and not 8. In a 24 by 22 button the centre is at
        // offset 11 and 10, so the 16-pixel icon starts at 4 and 3 and leaves equal margins on
        // opposite sides.
        icon(QRect(r.center().x() - 7, r.center().y() - 7, 16, 16), small);
    } else if (m_bIsLarge && !m_bIntermediateMode) {
        icon(QRect(r.center().x() - kLargeIcon / 2, r.top() + 6, kLargeIcon, kLargeIcon), large);
        const QRect text(r.left() + 2, r.top() + 6 + kLargeIcon + 4, r.width() - 4, r.height() - kLargeIcon - 12);
        p->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Q(m_strText));
    } else {
        icon(QRect(r.left() + 5, r.center().y() - kSmallIcon / 2 + 1, kSmallIcon, kSmallIcon), small);
        p->drawText(QRect(r.left() + 5 + kSmallIcon + 6, r.top(), r.width() - kSmallIcon - 14, r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, Q(m_strText));
    }
    p->restore();
}

// The cast is sound because the base builds an object of this object's own runtime class, which is
// a button or derived from one. The menu is not handed to the copy: the destructor destroys the
// menu a button holds, so a shared one would be destroyed twice.
CBCGPBaseRibbonElement* CBCGPRibbonButton::CreateCopy() const
{
    auto* copy = static_cast<CBCGPRibbonButton*>(CBCGPBaseRibbonElement::CreateCopy());
    if (copy) {
        // The copy shows the icons; the original owns them.
        copy->m_hIcon = m_hIcon;
        copy->m_hIconSmall = m_hIconSmall;
        copy->m_hIconMedium = m_hIconMedium;
        copy->m_bAlphaBlendIcon = m_bAlphaBlendIcon;
        // With this left on, the copy and the original would both destroy the same icons. It also
        // means that an original that owns its icons has to live as long as a copy that still
        // draws them.
        copy->m_bAutoDestroyIcon = FALSE;
        copy->m_nSmallImageIndex = m_nSmallImageIndex;
        copy->m_nLargeImageIndex = m_nLargeImageIndex;
    }
    return copy;
}

// The button takes the menu over and destroys the one it held before. Setting the same handle
// again keeps it alive, and null removes the menu, which turns the button back into one that fires
// its command.
void CBCGPRibbonButton::SetMenu(HMENU hMenu, BOOL, BOOL bRightAlign)
{
    if (m_hMenu && m_hMenu != hMenu) DestroyMenu(m_hMenu);
    m_hMenu = hMenu;
    m_bMenuRightAlign = bRightAlign;
}

CBCGPRibbonMainButton::CBCGPRibbonMainButton() = default;

CBCGPRibbonPanel::CBCGPRibbonPanel(LPCTSTR lpszName) : m_strName(lpszName ? lpszName : u""), m_rect(0, 0, 0, 0) {}
CBCGPRibbonPanel::~CBCGPRibbonPanel() = default;

// The panel takes ownership of the element. The bar is found through the panel's category, so a
// panel without one leaves the element with no bar, and then its Redraw does nothing and no layout
// runs here.
void CBCGPRibbonPanel::Add(CBCGPBaseRibbonElement* pElem)
{
    if (!pElem) return;
    pElem->m_pParentPanel = this;
    pElem->m_pRibbonBar = m_pParent ? m_pParent->GetParentRibbonBar() : nullptr;
    m_elements.emplace_back(pElem);
    if (pElem->m_pRibbonBar) pElem->m_pRibbonBar->RecalcLayout();
}

CBCGPBaseRibbonElement* CBCGPRibbonPanel::GetElement(int i) const
{
    return i >= 0 && i < GetCount() ? m_elements[static_cast<size_t>(i)].get() : nullptr;
}

CBCGPRibbonCategory::CBCGPRibbonCategory(CBCGPRibbonBar* pBar, LPCTSTR lpszName)
    : m_pBar(pBar), m_strName(lpszName ? lpszName : u""), m_rectTab(0, 0, 0, 0)
{
}
CBCGPRibbonCategory::~CBCGPRibbonCategory() = default;

// The category owns the panel, and the returned pointer stays good when further panels are added,
// because the list moves its owning pointers and not the panels. m_pParent has to be set before
// elements are added, since Add finds the bar through it.
CBCGPRibbonPanel* CBCGPRibbonCategory::AddPanel(LPCTSTR lpszName)
{
    m_panels.emplace_back(new CBCGPRibbonPanel(lpszName));
    m_panels.back()->m_pParent = this;
    return m_panels.back().get();
}

CBCGPRibbonPanel* CBCGPRibbonCategory::GetPanel(int i) const
{
    return i >= 0 && i < GetPanelCount() ? m_panels[static_cast<size_t>(i)].get() : nullptr;
}

// Appends without clearing, in panel order. It includes the elements of collapsed panels, which
// are off the bar but still need their command states.
void CBCGPRibbonCategory::GetElements(std::vector<CBCGPBaseRibbonElement*>& arElements) const
{
    for (const auto& panel : m_panels) {
        for (const auto& e : panel->m_elements) arElements.push_back(e.get());
    }
}

// ---- command state ------------------------------------------------------------------------

void CBCGPRibbonCmdUI::Enable(BOOL bOn)
{
    // Redraws just on a real change, so repeated idle passes cause no painting. The flag below is
    // set even when the state stays the same, because it tells DoUpdateRouted that a handler has
    // answered.
    if (m_pUpdated && m_pUpdated->m_bIsDisabled != !bOn) {
        m_pUpdated->m_bIsDisabled = !bOn;
        m_pUpdated->OnEnable(bOn);
        m_pUpdated->Redraw();
    }
    m_bEnableChanged = TRUE;
}

void CBCGPRibbonCmdUI::SetCheck(int nCheck)
{
    // Being asked for a check, even an unchecked one, marks the element as a command with a check
    // state. PopupElements uses that to give its menu entry a check mark. A value other than 0
    // counts as checked, so there is no third, undetermined look.
    if (m_pUpdated) m_pUpdated->m_bHasCheck = TRUE;
    if (m_pUpdated && m_pUpdated->m_bIsChecked != (nCheck != 0)) {
        m_pUpdated->m_bIsChecked = nCheck != 0;
        m_pUpdated->Redraw();
    }
}

void CBCGPRibbonCmdUI::SetText(LPCTSTR text)
{
    // An unchanged label ends here, which keeps an update handler that sets its text on each idle
    // pass from laying out the bar each time.
    if (!m_pUpdated || CString(m_pUpdated->GetText()) == (text ? text : u"")) return;
    m_pUpdated->SetText(text);
    // A new label may change the element's size.
    if (CBCGPRibbonBar* bar = m_pUpdated->GetTopLevelRibbonBar()) bar->RecalcLayout();
}

// Routes the update request first. If no handler called Enable and the caller wants it, the
// element follows whether the command has a handler at all: one with a command handler but no
// update handler becomes enabled, one with neither becomes disabled. IDs of 0 or with a low word
// of 0xFFFF name no command and are skipped.
BOOL CBCGPRibbonCmdUI::DoUpdateRouted(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    if (!pTarget || m_nID == 0 || LOWORD(m_nID) == 0xFFFF) return TRUE;
    m_bEnableChanged = FALSE;
    const BOOL bResult = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        // By MFC's convention a non-null last argument to OnCmdMsg asks whether a handler exists
        // without running it. Passing null here would carry out the command during an idle update.
        int probe = 0;
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &probe) ? TRUE : FALSE);
    }
    return bResult;
}

// ---- tooltips -----------------------------------------------------------------------------

class BGTipWidget : public QWidget {
public:
    explicit BGTipWidget(CBCGPToolTipCtrl* tip) : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_tip(tip)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Computes the rectangles that paintEvent draws in and returns the size of the tip, so it has
    // to run again after the texts change and before the tip is shown. Example without icon or
    // description: a label 80 by 15 gets the rectangle (10, 8, 80, 15), so w = 80 and h = 23, and
    // the tip is 102 by 34.
    QSize Layout()
    {
        const QFontMetrics bold(RibbonFont(12, true)), normal(RibbonFont(12));
        const QString label = Q(m_tip->m_strLabel), descr = Q(m_tip->m_strDescription);
        const int maxW = m_tip->m_Params.m_nMaxDescrWidth;
        // The tip's icon, when it has one, stands left of the texts.
        const CSize icon = m_tip->GetIconSize();
        m_icon = icon.cx > 0 && icon.cy > 0 ? QRect(10, 8, icon.cx, icon.cy) : QRect();
        const int left = m_icon.isValid() ? m_icon.right() + 1 + 6 : 10;
        m_label = QRect(left, 8, bold.horizontalAdvance(label), bold.height());
        m_descr = QRect();
        int w = m_label.right() + 1 - 10, h = std::max(m_label.bottom(), m_icon.isValid() ? m_icon.bottom() : 0) + 1;
        if (!descr.isEmpty() && m_tip->m_Params.m_bDrawDescription) {
            // The description wraps at the maximum width, but the tip takes the width the wrapped
            // text really needs, so a short description gives a narrow tip.
            const QRect d = normal.boundingRect(QRect(0, 0, maxW, 1000), Qt::TextWordWrap, descr);
            m_descr = QRect(left, m_label.bottom() + 1 + 6, d.width(), d.height());
            w = std::max(w, m_descr.right() + 1 - 10);
            h = std::max(h, m_descr.bottom() + 1);
        }
        return QSize(w + 20 + 2, h + 9 + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -1.5, -1.5);
        p.setPen(QColor(0xBD, 0xBD, 0xBD));
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        p.drawRoundedRect(box, 4, 4);
        if (m_icon.isValid()) {
            CDC dc(&p);
            // The edges go back to CRect's form, one past the area, which takes the + 1. Drawing
            // through the control lets a derived tip paint its own icon on this widget's painter.
            m_tip->OnDrawIcon(&dc, CRect(m_icon.left(), m_icon.top(), m_icon.right() + 1, m_icon.bottom() + 1));
        }
        p.setPen(kText());
        p.setFont(RibbonFont(12, true));
        p.drawText(m_label, Qt::AlignLeft | Qt::AlignVCenter, Q(m_tip->m_strLabel));
        if (m_descr.isValid()) {
            p.setPen(QColor(0x4A, 0x4A, 0x4A));
            p.setFont(RibbonFont(12));
            p.drawText(m_descr, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(m_tip->m_strDescription));
        }
    }

private:
    CBCGPToolTipCtrl* m_tip;
    QRect m_icon, m_label, m_descr;
};

CBCGPToolTipCtrl::CBCGPToolTipCtrl(CBCGPToolTipParams* pParams)
{
    // The parameters are copied, so the caller's structure need not outlive the constructor.
    if (pParams) m_Params = *pParams;
}

// The parent widget is ignored on purpose of the widget's kind: the tip is a top-level window and
// is not clipped by the bar it belongs to.
QWidget* CBCGPToolTipCtrl::CreateWidget(QWidget*, DWORD) { return new BGTipWidget(this); }

BOOL CBCGPToolTipCtrl::CreateTip(CWnd* pParentWnd)
{
    return CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(0, 0, 0, 0), pParentWnd, 0);
}

// The texts are stored before the control sends itself TTN_SHOW, so that a derived tip can replace
// them in its handler. Layout comes afterwards and measures what the handler left. Showing a tip
// that is already visible moves it and gives it the new texts.
void CBCGPToolTipCtrl::ShowTip(const CString& label, const CString& description, CPoint ptScreen)
{
    auto* w = dynamic_cast<BGTipWidget*>(GetWidget());
    if (!w) return;
    m_strLabel = label;
    m_strDescription = description;
    NMHDR hdr{m_hWnd, 0, TTN_SHOW};
    SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    // The notification runs other code, which may have destroyed the window; w would then point to
    // a deleted widget.
    if (!GetWidget()) return;
    w->resize(w->Layout());
    w->move(ptScreen.x, ptScreen.y);
    w->show();
    w->update();
}

void CBCGPToolTipCtrl::HideTip()
{
    if (QWidget* w = GetWidget()) w->hide();
}

BOOL CBCGPToolTipCtrl::IsTipVisible() const
{
    QWidget* w = GetWidget();
    return w && w->isVisible() ? TRUE : FALSE;
}

LRESULT CBCGPToolTipCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TTM_RELAYEVENT) {
        // A press anywhere ends the tip.
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // Relayed mouse moves leave the tip alone; a relayed message of another kind hides it. A
        // null message pointer is ignored.
        if (msg && msg->message != WM_MOUSEMOVE) HideTip();
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CBCGPTooltipManager::SetTooltipParams(UINT nTypes, CRuntimeClass* pRTC, CBCGPToolTipParams*)
{
    // Remembers the class for ribbon tips and nothing else. Passing null brings back the standard
    // tip class. A tip that already exists keeps its class until the bar receives
    // BCGM_UPDATETOOLTIPS.
    if (nTypes & BCGP_TOOLTIP_TYPE_RIBBON) m_pRibbonRTC = pRTC;
}

// Returns a tip whose window already exists, or null. A registered class may produce an object
// that is no tip, or the window may fail; the object is deleted in both cases. The caller owns the
// result and has to destroy the window and delete the object, as the ribbon bar does.
CBCGPToolTipCtrl* CBCGPTooltipManager::CreateToolTip(CWnd* pParent, UINT nType)
{
    CRuntimeClass* rtc = (nType & BCGP_TOOLTIP_TYPE_RIBBON) && m_pRibbonRTC ? m_pRibbonRTC : RUNTIME_CLASS(CBCGPToolTipCtrl);
    CObject* obj = rtc->CreateObject();
    auto* tip = dynamic_cast<CBCGPToolTipCtrl*>(obj);
    if (!tip || !tip->CreateTip(pParent)) {
        delete obj;
        return nullptr;
    }
    return tip;
}

CBCGPTooltipManager* BCGPGetTooltipManager()
{
    static CBCGPTooltipManager manager;
    return &manager;
}

// ---- date-and-time control ----------------------------------------------------------------

namespace {
// A date whose status is not valid becomes an invalid QDateTime, which SetDate takes as "leave the
// control as it is".
QDateTime QDateTimeOf(const COleDateTime& d)
{
    if (d.GetStatus() != COleDateTime::valid) return QDateTime();
    return QDateTime(QDate(d.GetYear(), d.GetMonth(), d.GetDay()), QTime(d.GetHour(), d.GetMinute(), d.GetSecond()));
}
}  // namespace

namespace {
// The kit's date-and-time control: spin buttons always, and, when the state asks for it, a drop
// button beside them that opens a month calendar (Qt's own calendar popup would replace the spin
// buttons). It takes the focus only when clicked, so it never holds the focus of a new window.
class BGDateTimeEdit : public QDateTimeEdit {
public:
    // The drop button is a child placed by hand in PlaceDrop. It refuses the focus so that a click
    // on it leaves the keyboard where it was.
    explicit BGDateTimeEdit(QWidget* parent) : QDateTimeEdit(parent)
    {
        setFocusPolicy(Qt::ClickFocus);
        setCalendarPopup(false);
        m_drop = new QToolButton(this);
        m_drop->setObjectName(QStringLiteral("dropCalendar"));
        m_drop->setArrowType(Qt::DownArrow);
        m_drop->setAutoRaise(true);
        m_drop->setFocusPolicy(Qt::NoFocus);
        m_drop->hide();
        QObject::connect(m_drop, &QToolButton::clicked, this, [this] { ShowCalendar(); });
    }
    void SetDropCalendar(bool on)
    {
        m_drop->setVisible(on);
        PlaceDrop();
    }
    QToolButton* DropButton() const { return m_drop; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        // The base class goes first because it arranges its own parts for the new size, and
        // PlaceDrop then works from that.
        QDateTimeEdit::resizeEvent(e);
        PlaceDrop();
    }

private:
    // Puts the drop button directly left of the spin buttons, or 2 pixels from the right edge when
    // the style reports no up button. Without spin buttons in a control 200 wide, right is 198 and
    // the button covers x = 182 to 197.
    void PlaceDrop()
    {
        QStyleOptionSpinBox opt;
        initStyleOption(&opt);
        const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, this);
        const int w = 16;
        const int right = up.isValid() ? up.left() : width() - 2;
        m_drop->setGeometry(right - w, 2, w, std::max(0, height() - 4));
        if (QLineEdit* edit = lineEdit()) edit->setTextMargins(0, 0, m_drop->isVisible() ? w : 0, 0);
    }
    // The popup has no parent and frees itself when closed. The connection uses the control as its
    // context, so it ends with the control even if the calendar is still open. setDate keeps the
    // time of day and sends the normal change signal, so a picked date is reported like a typed
    // one.
    void ShowCalendar()
    {
        auto* popup = new QCalendarWidget(nullptr);
        popup->setWindowFlags(Qt::Popup);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setSelectedDate(date());
        QObject::connect(popup, &QCalendarWidget::clicked, this, [this, popup](QDate d) {
            setDate(d);
            popup->close();
        });
        popup->move(mapToGlobal(QPoint(0, height())));
        popup->show();
    }
    QToolButton* m_drop;
};
}  // namespace

// The signal is passed on only while the widget still belongs to this control and the change did
// not come from SetDate, which sets the property for the length of its call. The connection is
// bound to the widget and ends with it.
QWidget* CBCGPDateTimeCtrl::CreateWidget(QWidget* parent, DWORD)
{
    auto* edit = new BGDateTimeEdit(parent);
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [this, edit] {
        if (CWnd::FromWidget(edit) == this && !edit->property("qanvis.settingDate").toBool()) OnDateChanged();
    });
    return edit;
}

namespace {
// The interface language's forms: German day.month.year, English month/day/year; the time in 24
// hours, or as the language writes it when the state says so.
QLocale UiLocale()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? QLocale(QLocale::German, QLocale::Germany)
                                                                     : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Builds the Qt format from the state bits. Date and time in German give "dd.MM.yyyy HH:mm", in
// English "MM/dd/yyyy HH:mm". The language's own time form is used only when it is asked for and
// the 24-hour bit is not set. With neither date nor time the result is empty, and SetState then
// keeps the former format.
QString DisplayFormat(UINT state)
{
    const bool german = UiLocale().language() == QLocale::German;
    QString fmt;
    if (state & CBCGPDateTimeCtrl::DTM_DATE) fmt = german ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("MM/dd/yyyy");
    if (state & CBCGPDateTimeCtrl::DTM_TIME) {
        QString time = QStringLiteral("HH:mm");
        if ((state & CBCGPDateTimeCtrl::DTM_TIME24HBYLOCALE) && !(state & CBCGPDateTimeCtrl::DTM_TIME24H))
            time = UiLocale().timeFormat(QLocale::ShortFormat);
        fmt += fmt.isEmpty() ? time : QStringLiteral(" ") + time;
    }
    return fmt;
}
}  // namespace

void CBCGPDateTimeCtrl::SetState(UINT stateFlags, UINT stateMask)
{
    // Bits outside the mask keep their value: state 5 with mask 4 and flags 0 becomes 1. Flags
    // outside the mask are ignored. The state is stored even without a widget.
    m_uiState = (m_uiState & ~stateMask) | (stateFlags & stateMask);
    if (auto* edit = dynamic_cast<QDateTimeEdit*>(GetWidget())) {
        const QLocale locale = UiLocale();
        const QString fmt = DisplayFormat(m_uiState);
        if (!fmt.isEmpty()) edit->setDisplayFormat(fmt);
        edit->setLocale(locale);
        edit->setButtonSymbols((m_uiState & DTM_SPIN) ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
        if (auto* own = dynamic_cast<BGDateTimeEdit*>(edit)) own->SetDropCalendar((m_uiState & DTM_DROPCALENDAR) != 0);
    }
}

void CBCGPDateTimeCtrl::SetDate(const COleDateTime& date)
{
    auto* edit = dynamic_cast<QDateTimeEdit*>(GetWidget());
    if (!edit) return;
    const QDateTime dt = QDateTimeOf(date);
    if (!dt.isValid()) return;
    // Marks the change as the program's own, so that dateTimeChanged does not reach OnDateChanged.
    // The signal is sent inside setDateTime, which is why the mark can be taken off right after
    // it.
    edit->setProperty("qanvis.settingDate", true);
    edit->setDateTime(dt);
    edit->setProperty("qanvis.settingDate", false);
}

// Without a widget the result has the status null, so callers should test the status before they
// use the value. The control's value is read down to the second even when the format shows no
// seconds.
COleDateTime CBCGPDateTimeCtrl::GetDate() const
{
    auto* edit = dynamic_cast<QDateTimeEdit*>(GetWidget());
    COleDateTime d;
    if (!edit) {
        d.SetStatus(COleDateTime::null);
        return d;
    }
    const QDateTime dt = edit->dateTime();
    d.SetDateTime(dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(), dt.time().second());
    return d;
}

// Measures text alone, without borders or buttons. The sample has two digits in day, month, hour
// and minute, so the width does not come out too small for such values. The DC's current font
// counts when there is a painter, else the ribbon's font.
CSize CBCGPDateTimeCtrl::MeasureParts(CDC* pDC) const
{
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    const QFontMetrics fm = p ? p->fontMetrics() : QFontMetrics(RibbonFont(12));
    // A wide date and time in the control's form.
    const QString sample = UiLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(22, 58)), DisplayFormat(m_uiState));
    return CSize(fm.horizontalAdvance(sample), fm.height());
}

// ---- the ribbon bar -----------------------------------------------------------------------

// From Alt's press to its release: a mouse button or another key in any of the program's
// windows, or the window losing the keyboard, make Alt a part of something else, not a key
// pressed alone. (A grab by another client, the window manager's Alt+click and Alt+drag, which
// the program never sees as clicks, shows in the display server's grab log.)
class AltAloneWatch : public QObject {
public:
    explicit AltAloneWatch(long long nGrabsAtPress) : m_nGrabsAtPress(nGrabsAtPress)
    {
        // A filter on the application object sees the events of the program's widgets in its
        // thread, not just those of the ribbon, which is what makes a click in another window
        // count.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AltAloneWatch() override
    {
        // The application object may already be gone when the program shuts down.
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }
    bool Alone() const { return m_bAlone; }
    // The display server's count of grabs when Alt went down; -1 when unknown.
    long long GrabsAtPress() const { return m_nGrabsAtPress; }

protected:
    // The result goes from true to false and not back, so a new press of Alt needs a new watch.
    // Repeats of Alt itself do not count against it. Returning false lets the events go on to
    // their receivers.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::WindowDeactivate: m_bAlone = false; break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt) m_bAlone = false;
            break;
        default: break;
        }
        return false;
    }

private:
    long long m_nGrabsAtPress;
    bool m_bAlone = true;
};

class BGRibbonWidget : public QWidget {
public:
    BGRibbonWidget(QWidget* parent, CBCGPRibbonBar* bar) : QWidget(parent), m_bar(bar)
    {
        // Without tracking, Qt reports moves only while a button is held, and there would be no
        // hot elements or tooltips.
        setMouseTracking(true);
        setFixedHeight(kRibbonHeight);
        m_tipTimer.setSingleShot(true);
        m_tipTimer.setInterval(500);
        // The tip is shown for whatever is hot when the 500 ms are over, not for what was hot when
        // the timer started. OnMouseMove starts the timer again for each newly hot element.
        QObject::connect(&m_tipTimer, &QTimer::timeout, this, [this] {
            if (CBCGPRibbonBar* b = Bar()) b->ShowTipFor(b->m_pHot);
        });
    }
    // Looks the bar up anew for each event, because Qt may still deliver events when the widget is
    // no longer attached to its MFC object. Handlers have to test the result for null.
    CBCGPRibbonBar* Bar() const { return CWnd::FromWidget(const_cast<BGRibbonWidget*>(this)) == m_bar ? m_bar : nullptr; }
    QTimer m_tipTimer;
    QPointer<QMenu> m_panelPopup;
    QPointer<QMenu> m_mainPopup;
    // The control that had the keyboard before the key tips took it.
    QPointer<QWidget> m_focusBefore;
    // While Alt is down with nothing else yet: what may come between its press and release.
    std::unique_ptr<AltAloneWatch> m_altWatch;
    CDisplayGrabLog m_grabLog;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (CBCGPRibbonBar* b = Bar()) {
            QPainter p(this);
            b->Paint(p);
            // The key tips are painted last so that they lie on top of the buttons.
            if (b->IsKeyTipsShown()) b->PaintKeyTips(p);
        }
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        // The user went elsewhere (a click, another window): the tips go, the focus stays there.
        if (CBCGPRibbonBar* b = Bar()) b->HideKeyTips(FALSE);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (CBCGPRibbonBar* b = Bar()) b->RecalcLayout();
    }
    void leaveEvent(QEvent* e) override
    {
        QWidget::leaveEvent(e);
        m_tipTimer.stop();
        if (CBCGPRibbonBar* b = Bar()) {
            b->OnControlBarMouseMove(0, CPoint(-1, -1));
            if (b->m_pToolTip) b->m_pToolTip->HideTip();
        }
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        if (CBCGPRibbonBar* b = Bar()) {
            const QPoint g = e->globalPos();
            // The screen position is packed into two 16-bit halves as Windows does it. A
            // coordinate left of or above the main screen wraps, -5 becoming 0xFFFB, so a receiver
            // has to read the halves as signed.
            b->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(b->m_hWnd), MAKELONG(static_cast<WORD>(g.x()), static_cast<WORD>(g.y())));
        }
        e->accept();
    }

private:
    CBCGPRibbonBar* m_bar;
};

// Keeps the flag and the watch together: FALSE drops the watch, TRUE starts one if there is none.
// Auto-repeat sends further presses while Alt is held, and keeping the first watch preserves what
// has happened since the real press. dwTime is the time of the key message and serves to look up
// the grab count of that moment.
void CBCGPRibbonBar::SetAltAlone(BOOL bAlone, DWORD dwTime)
{
    m_bAltAlone = bAlone;
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    if (!rw) return;
    // A repeated press of the Alt held down keeps the watch of its first press.
    if (!bAlone) rw->m_altWatch.reset();
    else if (!rw->m_altWatch) rw->m_altWatch = std::make_unique<AltAloneWatch>(rw->m_grabLog.GrabsBeforeKey(dwTime, TRUE));
}

// Alt counts as pressed alone when the watch saw nothing else and the grab counts at press and
// release agree: 4 and 4 is alone, 4 and 5 means a grab came between. An unknown count, below 0,
// cannot decide against it. Call this before SetAltAlone(FALSE), which drops the watch.
BOOL CBCGPRibbonBar::IsAltAlone(DWORD dwReleaseTime) const
{
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    if (!m_bAltAlone || !rw || !rw->m_altWatch || !rw->m_altWatch->Alone()) return FALSE;
    const long long atPress = rw->m_altWatch->GrabsAtPress();
    const long long atRelease = rw->m_grabLog.GrabsBeforeKey(dwReleaseTime, FALSE);
    return atPress < 0 || atRelease < 0 || atPress == atRelease ? TRUE : FALSE;
}

BEGIN_MESSAGE_MAP(CBCGPRibbonBar, CWnd)
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CBCGPRibbonBar::CBCGPRibbonBar(BOOL bReplaceFrameCaption) : m_rectAppButton(0, 0, 0, 0), m_bReplaceFrameCaption(bReplaceFrameCaption) {}

// The frame's pointer is cleared only if it still names this bar, since another ribbon may have
// taken its place. The window is destroyed here, while the members still exist, because the
// widget's event handlers read them.
CBCGPRibbonBar::~CBCGPRibbonBar()
{
    if (m_pFrameImpl && m_pFrameImpl->m_pRibbonBar == this) m_pFrameImpl->m_pRibbonBar = nullptr;
    if (m_pToolTip) {
        m_pToolTip->DestroyWindow();
        delete m_pToolTip;
        m_pToolTip = nullptr;
    }
    if (m_hWnd) DestroyWindow();
}

// The width comes from the parent and the height is fixed. The tooltip is made by OnCreate while
// CreateEx runs. A parent that is not a frame of the kit is accepted, but then nothing passes the
// bar the keys that go to other windows.
BOOL CBCGPRibbonBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    CRect rc(0, 0, 0, 0);
    if (pParentWnd) pParentWnd->GetClientRect(&rc);
    rc.bottom = rc.top + kRibbonHeight;
    if (!CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rc, pParentWnd, nID)) return FALSE;
    // The frame asks its ribbon about the keys its windows leave (Alt, F10).
    if (auto* frame = dynamic_cast<CBCGPFrameWnd*>(pParentWnd)) {
        m_pFrameImpl = &frame->GetFrameImplRef();
        m_pFrameImpl->m_pRibbonBar = this;
    }
    return TRUE;
}

QWidget* CBCGPRibbonBar::CreateWidget(QWidget* parent, DWORD) { return new BGRibbonWidget(parent, this); }

int CBCGPRibbonBar::OnCreate(LPCREATESTRUCT)
{
    m_pToolTip = BCGPGetTooltipManager()->CreateToolTip(this, BCGP_TOOLTIP_TYPE_RIBBON);
    return 0;
}

LRESULT CBCGPRibbonBar::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered messages get their number at run time. The test against 0 covers a failed
    // registration, as message 0 would otherwise be taken for this one. The new tip has the class
    // registered at this moment, so SetTooltipParams has to be called before the message is sent.
    if (message == BCGM_UPDATETOOLTIPS && BCGM_UPDATETOOLTIPS != 0) {
        if (wParam & BCGP_TOOLTIP_TYPE_RIBBON) {
            if (m_pToolTip) {
                m_pToolTip->DestroyWindow();
                delete m_pToolTip;
            }
            m_pToolTip = BCGPGetTooltipManager()->CreateToolTip(this, BCGP_TOOLTIP_TYPE_RIBBON);
        }
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// The first category added becomes the active one, so a bar with categories has one on show
// without a call to SetActiveCategory. The bar owns the category.
CBCGPRibbonCategory* CBCGPRibbonBar::AddCategory(LPCTSTR lpszName)
{
    m_categories.emplace_back(new CBCGPRibbonCategory(this, lpszName));
    if (!m_pActiveCategory) m_pActiveCategory = m_categories.back().get();
    RecalcLayout();
    return m_categories.back().get();
}

CBCGPRibbonCategory* CBCGPRibbonBar::GetCategory(int i) const
{
    return i >= 0 && i < GetCategoryCount() ? m_categories[static_cast<size_t>(i)].get() : nullptr;
}

// Accepts only a category of this bar; another pointer, or null, returns FALSE and changes
// nothing. The hot and pressed pointers are dropped because the elements they name may leave the
// bar with the old category.
BOOL CBCGPRibbonBar::SetActiveCategory(CBCGPRibbonCategory* pCategory)
{
    for (const auto& c : m_categories) {
        if (c.get() == pCategory) {
            m_pActiveCategory = pCategory;
            m_pHot = m_pPressed = nullptr;
            m_pHotPanel = nullptr;
            RecalcLayout();
            return TRUE;
        }
    }
    return FALSE;
}

void CBCGPRibbonBar::SetApplicationButtonLabel(LPCTSTR label)
{
    m_strAppButton = label ? label : u"";
    RecalcLayout();
}

// The order decides which element FindByID returns: those of the categories come before the
// quick-access copies, and these before the application menu and the tab row. A command that
// stands in several places appears several times.
void CBCGPRibbonBar::GetElementsByID(UINT uiCmdID, std::vector<CBCGPBaseRibbonElement*>& arElements)
{
    for (const auto& c : m_categories) {
        std::vector<CBCGPBaseRibbonElement*> all;
        c->GetElements(all);
        for (CBCGPBaseRibbonElement* e : all) e->GetElementsByID(uiCmdID, arElements);
    }
    for (const auto& e : m_qat) e->GetElementsByID(uiCmdID, arElements);
    std::vector<CBCGPBaseRibbonElement*> other;
    GetOtherElements(other);
    for (CBCGPBaseRibbonElement* e : other) e->GetElementsByID(uiCmdID, arElements);
}

void CBCGPRibbonBar::GetOtherElements(std::vector<CBCGPBaseRibbonElement*>& arElements) const
{
    if (m_pMainPanel) {
        for (const auto& e : m_pMainPanel->m_elements) arElements.push_back(e.get());
    }
    for (const auto& e : m_tabElements) arElements.push_back(e.get());
}

void CBCGPRibbonBar::SetApplicationButton(CBCGPRibbonMainButton* pButton, CSize sizeButton)
{
    m_pMainButton = pButton;
    m_sizeMainButton = sizeButton;
    if (pButton) pButton->m_pRibbonBar = this;
    RecalcLayout();
}

CBCGPRibbonMainPanel* CBCGPRibbonBar::AddMainCategory(LPCTSTR lpszName, UINT, UINT, CSize, CSize)
{
    // The panel is made on the first call. Later calls return the same one, and their name has no
    // effect.
    if (!m_pMainPanel) m_pMainPanel.reset(new CBCGPRibbonMainPanel(lpszName));
    return m_pMainPanel.get();
}

// The bar takes ownership. The element is forced to the small form because the tab row is 28
// pixels high and a large button 70.
void CBCGPRibbonBar::AddToTabs(CBCGPBaseRibbonElement* pElement)
{
    if (!pElement) return;
    pElement->m_pRibbonBar = this;
    pElement->m_bIsLarge = FALSE;
    m_tabElements.emplace_back(pElement);
    RecalcLayout();
}

CBCGPBaseRibbonElement* CBCGPRibbonBar::GetTabElement(int i) const
{
    return i >= 0 && i < GetTabElementCount() ? m_tabElements[static_cast<size_t>(i)].get() : nullptr;
}

void CBCGPRibbonBar::ShowMainPanelMenu() { PopupElements(m_pMainPanel.get(), true, m_rectAppButton); }

QWidget* CBCGPRibbonBar::GetMainPanelPopup() const
{
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    return rw ? rw->m_mainPopup.data() : nullptr;
}

// Opens the menu under the button, at its right edge when the menu is right-aligned. Returns FALSE
// when there is no menu or no window, or when the popup cannot be created; in the last case the
// popup object is deleted here.
BOOL CBCGPRibbonBar::ShowElementMenu(CBCGPRibbonButton* pButton)
{
    QWidget* w = GetWidget();
    if (!pButton || !pButton->GetMenu() || !w) return FALSE;
    CWnd* owner = GetParentFrame();
    if (!owner) owner = GetParent();
    const CRect r = pButton->GetRect();
    const QPoint at = w->mapToGlobal(QPoint(pButton->IsMenuRightAligned() ? r.right : r.left, r.bottom));
    auto* menu = new CBCGPPopupMenu;
    menu->m_bRightAlign = pButton->IsMenuRightAligned();
    // The commands go to the frame, which also gives the items their states.
    if (!menu->Create(owner, at.x(), at.y(), pButton->GetMenu(), FALSE, TRUE)) {
        delete menu;
        return FALSE;
    }
    return TRUE;
}

CBCGPBaseRibbonElement* CBCGPRibbonBar::FindByID(UINT uiCmdID, BOOL bVisibleOnly)
{
    std::vector<CBCGPBaseRibbonElement*> found;
    GetElementsByID(uiCmdID, found);
    for (CBCGPBaseRibbonElement* e : found) {
        // Visible means that the layout has given the element a place, so elements of inactive
        // categories and collapsed panels do not count.
        if (!bVisibleOnly || !e->GetRect().IsRectEmpty()) return e;
    }
    return nullptr;
}

// Replaces the toolbar with copies in the order of the IDs. An ID is skipped when no element with
// it may stand in the toolbar or the copy fails: of 10, 99 and 12 with 99 unknown, two buttons
// remain. A repeated ID gives two buttons.
void CBCGPRibbonBar::SetQuickAccessCommands(const std::vector<UINT>& ids)
{
    m_qat.clear();
    // The hot or pressed element may have been one of the copies just deleted.
    m_pHot = m_pPressed = nullptr;
    for (UINT id : ids) {
        CBCGPBaseRibbonElement* src = nullptr;
        for (const auto& c : m_categories) {
            std::vector<CBCGPBaseRibbonElement*> all;
            c->GetElements(all);
            for (CBCGPBaseRibbonElement* e : all) {
                if (e->GetID() == id && e->CanBeAddedToQAT()) {
                    src = e;
                    break;
                }
            }
            if (src) break;
        }
        if (!src) {
            // The application menu's commands may stand in the toolbar too.
            std::vector<CBCGPBaseRibbonElement*> other;
            GetOtherElements(other);
            for (CBCGPBaseRibbonElement* e : other) {
                if (e->GetID() == id && e->CanBeAddedToQAT()) {
                    src = e;
                    break;
                }
            }
        }
        if (!src) continue;
        CBCGPBaseRibbonElement* copy = src->CreateCopy();
        if (!copy) continue;
        copy->m_bQuickAccessMode = TRUE;
        copy->m_pRibbonBar = this;
        m_qat.emplace_back(copy);
    }
    RecalcLayout();
}

std::vector<UINT> CBCGPRibbonBar::GetQuickAccessCommands() const
{
    std::vector<UINT> ids;
    for (const auto& e : m_qat) ids.push_back(e->GetID());
    return ids;
}

// Joins the profile name and the bar's ID into a section name. "Main" with ID 100 gives
// "Main\BCGRibbonBar-100", and index 2 adds "-2". An ID of -1 stands for the window's own control
// ID. SaveState and LoadState have to get the same arguments to meet in the same section.
CString CBCGPRibbonBar::StatePath(LPCTSTR lpszProfileName, int nIndex, UINT uiID) const
{
    CString path = lpszProfileName ? lpszProfileName : u"";
    if (!path.IsEmpty() && path.Right(1) != u"\\") path += u"\\";
    const UINT id = uiID == static_cast<UINT>(-1) ? static_cast<UINT>(GetDlgCtrlID()) : uiID;
    CString name;
    name.Format(u"BCGRibbonBar-%u", id);
    if (nIndex > 0) {
        CString index;
        index.Format(u"-%d", nIndex);
        name += index;
    }
    return path + name;
}

// Stores the toolbar as decimal IDs separated by commas, such as "10,12,15", and the position of
// the active category, or -1 without one. The second value is written even if the first fails, and
// the result is TRUE when both succeeded.
BOOL CBCGPRibbonBar::SaveState(LPCTSTR lpszProfileName, int nIndex, UINT uiID)
{
    const CString section = StatePath(lpszProfileName, nIndex, uiID);
    CString qat;
    for (UINT id : GetQuickAccessCommands()) {
        CString one;
        one.Format(qat.IsEmpty() ? u"%u" : u",%u", id);
        qat += one;
    }
    int active = -1;
    for (int i = 0; i < GetCategoryCount(); ++i) {
        if (GetCategory(i) == m_pActiveCategory) active = i;
    }
    const BOOL ok1 = AfxWriteProfileString(section, u"QuickAccess", qat);
    const BOOL ok2 = AfxWriteProfileInt(section, u"ActiveCategory", active);
    return ok1 && ok2 ? TRUE : FALSE;
}

// Parts of the stored list that are not numbers, or are 0, are dropped: "10,x,0,12" gives 10 and
// 12. A list that was read but is empty clears the toolbar, unlike a failed read. A category
// position that does not exist leaves the active category as it is.
BOOL CBCGPRibbonBar::LoadState(LPCTSTR lpszProfileName, int nIndex, UINT uiID)
{
    const CString section = StatePath(lpszProfileName, nIndex, uiID);
    const CString qat = AfxGetProfileString(section, u"QuickAccess", nullptr);
    // Nothing stored or not readable: the ribbon stays as its creator made it.
    if (AppProfile::GetLastError() != 0) return FALSE;
    std::vector<UINT> ids;
    for (const QString& part : Q(qat).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint id = part.trimmed().toUInt(&ok);
        if (ok && id != 0) ids.push_back(id);
    }
    SetQuickAccessCommands(ids);
    const int active = static_cast<int>(AfxGetProfileInt(section, u"ActiveCategory", -1));
    if (CBCGPRibbonCategory* c = GetCategory(active)) SetActiveCategory(c);
    return TRUE;
}

// Clears the old places, then lays out toolbar, tab row and panels anew. Without a window only the
// clearing is done. Anything that changes a label, an element or the active category has to come
// through here, as painting and hit tests use the stored rectangles.
void CBCGPRibbonBar::RecalcLayout()
{
    QWidget* w = GetWidget();
    // Every element off the bar first; the active category's and the toolbar's are placed.
    for (const auto& c : m_categories) {
        c->m_rectTab = CRect(0, 0, 0, 0);
        for (const auto& panel : c->m_panels) {
            panel->m_rect = CRect(0, 0, 0, 0);
            for (const auto& e : panel->m_elements) {
                e->m_bIntermediateMode = FALSE;
                // An element that is already off the bar is not moved again, which spares its
                // OnAfterChangeRect a needless call.
                if (!e->m_rect.IsRectEmpty()) e->SetRect(CRect(0, 0, 0, 0));
            }
        }
    }
    if (!w) return;
    // Quick-access toolbar, top left.
    int x = 8;
    for (const auto& e : m_qat) {
        const CSize s = e->GetRegularSize(nullptr);
        e->SetRect(CRect(x, (kQatHeight - s.cy) / 2, x + s.cx, (kQatHeight - s.cy) / 2 + s.cy));
        x += s.cx + 2;
    }
    // Application button and category tabs.
    const QFontMetrics fm(RibbonFont(12));
    const int tabTop = kQatHeight;
    int appW = fm.horizontalAdvance(Q(m_strAppButton)) + 32;
    // A button with an image is at least 28 + 36 = 64 wide, which leaves room for the 20-pixel
    // mark beside its label.
    if (m_pMainButton && (m_pMainButton->GetImage() || m_pMainButton->m_hIcon)) appW = std::max<int>(appW, kTabHeight + 36);
    m_rectAppButton = CRect(0, tabTop, appW, kPanelTop);
    // Tab-row elements at the right end.
    int right = w->width() - 6;
    // Placed from the right edge leftwards, so walking the list backwards keeps the order in which
    // the elements were added, with the last one rightmost.
    for (auto it = m_tabElements.rbegin(); it != m_tabElements.rend(); ++it) {
        CBCGPBaseRibbonElement* e = it->get();
        const CSize s = e->GetRegularSize(nullptr);
        // The 10 extra pixels hold the drop mark that Paint draws from right - 9 to right - 3.
        const int ew = s.cx + (dynamic_cast<CBCGPRibbonButton*>(e) && static_cast<CBCGPRibbonButton*>(e)->GetMenu() ? 10 : 0);
        e->SetRect(CRect(right - ew, tabTop + (kTabHeight - s.cy) / 2, right, tabTop + (kTabHeight - s.cy) / 2 + s.cy));
        right -= ew + 2;
    }
    x = appW + 6;
    for (const auto& c : m_categories) {
        const int tw = fm.horizontalAdvance(Q(c->m_strName)) + 26;
        // The tab reaches one pixel into the panel area, over the border line at y = 54, so that
        // the active tab can open into it without a line between.
        c->m_rectTab = CRect(x, tabTop + 2, x + tw, kPanelTop + 1);
        x += tw + 2;
    }
    if (!m_pActiveCategory) return;
    // Panels: large buttons in a row, small buttons in columns of three. When the bar is too
    // narrow, panels shrink in steps from the right, as the desktop ribbons do: first every
    // panel shows its large buttons small, then panels collapse into single buttons.
    const auto& panels = m_pActiveCategory->m_panels;
    std::vector<int> widths;
    int total = 4;
    for (const auto& panel : panels) {
        panel->m_bIntermediate = panel->m_bCollapsed = FALSE;
        // Measured from x = 0, the right edge that comes back is the panel's width; 1 is added for
        // the separator. The total starts at 4 for the left margin, matching the x = 4 of the
        // final placing.
        widths.push_back(LayoutPanel(panel.get(), 0, false) + 1);
        total += widths.back();
    }
    // A step taken, or given back where the panel fits again once the others have shrunk.
    const auto step = [&](size_t i, BOOL CBCGPRibbonPanel::*flag, BOOL on) {
        // The flag is a pointer to member, so the same step serves for both ways of shrinking. The
        // total is corrected by the difference: with a total of 900, a panel going from 200 to 120
        // leaves 820.
        panels[i].get()->*flag = on;
        const int now = LayoutPanel(panels[i].get(), 0, false) + 1;
        total += now - widths[i];
        widths[i] = now;
    };
    const auto shrink = [&](BOOL CBCGPRibbonPanel::*flag) {
        // Shrinks from the right until the total fits, then tries from the left to give steps
        // back. Example with a bar of 800 and a total of 900: the last panel saves 20 and the one
        // before it 150, giving 730; the last can then have its 20 back, as 750 still fits.
        for (size_t i = panels.size(); i-- > 0 && total > w->width();) step(i, flag, TRUE);
        for (size_t i = 0; i < panels.size(); ++i) {
            if (!(panels[i].get()->*flag)) continue;
            step(i, flag, FALSE);
            if (total > w->width()) step(i, flag, TRUE);
        }
    };
    // The order matters: a panel collapses only if small buttons alone were not enough. If even
    // collapsed panels are too wide, the rest runs past the right edge.
    shrink(&CBCGPRibbonPanel::m_bIntermediate);
    shrink(&CBCGPRibbonPanel::m_bCollapsed);
    x = 4;
    for (const auto& panel : panels) x = LayoutPanel(panel.get(), x, true) + 1;  // + separator
    w->update();
}

// Measures with place false and positions with place true. Both ways run the same arithmetic and
// return the panel's right edge, which keeps the measured and the placed width equal. Example from
// x = 0: a large button of 54 gives 4 + 54 + 2 = 60, two small ones of 78 and 90 below each other
// add 92, and 2 more make 154, unless the caption needs more.
int CBCGPRibbonBar::LayoutPanel(CBCGPRibbonPanel* panel, int x, bool place)
{
    const int top = kPanelTop + 3;
    const int panelLeft = x;
    const int captionW = QFontMetrics(RibbonFont(11)).horizontalAdvance(Q(panel->m_strName)) + 16;
    if (panel->m_bCollapsed) {
        x = panelLeft + std::max(56, captionW);
        if (place) {
            for (const auto& e : panel->m_elements) {
                // A collapsed panel keeps its elements but takes them off the bar, so the mouse
                // meets the panel as a whole and not a button hidden under it.
                if (!e->m_rect.IsRectEmpty()) e->SetRect(CRect(0, 0, 0, 0));
            }
            panel->m_rect = CRect(panelLeft, kPanelTop, x, kPanelTop + kPanelBodyHeight + kCaptionHeight);
        }
        return x;
    }
    x += 4;
    int col = 0, colWidth = 0;
    for (const auto& e : panel->m_elements) {
        const bool intermediate = panel->m_bIntermediate != FALSE;
        const CSize s = intermediate ? e->GetIntermediateSize(nullptr) : e->GetRegularSize(nullptr);
        // The mode is written only when placing, so a trial measurement leaves no trace in the
        // elements. It marks just the large buttons, as small ones draw the same either way.
        if (place) e->m_bIntermediateMode = intermediate && e->IsLarge();
        if (e->IsLarge() && !intermediate) {
            // A large button closes a column begun by small ones, even if that has fewer than
            // three rows, and starts to the right of it.
            if (col > 0) {
                x += colWidth + 2;
                col = colWidth = 0;
            }
            if (place) e->SetRect(CRect(x, top, x + s.cx, top + s.cy));
            x += s.cx + 2;
        } else {
            if (place) e->SetRect(CRect(x, top + col * kSmallRow, x + s.cx, top + col * kSmallRow + s.cy));
            colWidth = std::max<int>(colWidth, s.cx);
            if (++col == 3) {
                x += colWidth + 2;
                col = colWidth = 0;
            }
        }
    }
    if (col > 0) x += colWidth + 2;
    // A panel is at least as wide as its name plus 16 pixels, however few buttons it has.
    x = std::max(x + 2, panelLeft + captionW);
    if (place) panel->m_rect = CRect(panelLeft, kPanelTop, x, kPanelTop + kPanelBodyHeight + kCaptionHeight);
    return x;
}

// The command is posted, not sent, so it runs after the mouse or key handling here has returned. A
// handler may then rebuild or destroy the ribbon without pulling elements away from under a
// running method.
void CBCGPRibbonBar::FireCommand(UINT nID)
{
    // The command goes to the frame, as a menu's would.
    CWnd* target = GetParentFrame();
    if (!target) target = GetParent();
    if (!target) return;
    ++m_nCommandsFired;
    target->PostMessage(WM_COMMAND, nID, 0);
}

// Opens a menu for a panel's elements under the given rectangle and returns without waiting for a
// choice. There is one popup of each kind: an older one is deleted first, which also clears its
// QPointer. The menu deletes itself on closing, so the returned pointer is good for immediate use
// only.
QMenu* CBCGPRibbonBar::PopupElements(CBCGPRibbonPanel* pPanel, bool bMain, const CRect& under)
{
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    if (!pPanel || !rw) return nullptr;
    QPointer<QMenu>& slot = bMain ? rw->m_mainPopup : rw->m_panelPopup;
    delete slot.data();
    // The entries show the commands' states as they are now (a check mark where a command has one).
    OnIdleUpdateCmdUI(TRUE, 0);
    auto* menu = new QMenu(rw);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    slot = menu;
    // The entries remember the window handle, not the bar. If the bar is gone by the time one is
    // chosen, the lookup fails and nothing happens.
    const HWND self = m_hWnd;
    for (const auto& e : pPanel->m_elements) {
        if (e->GetID() == 0 || Q(e->GetText()).isEmpty()) continue;  // embedded controls stay on the bar
        QAction* a = menu->addAction(Q(e->GetText()));
        if (auto* b = dynamic_cast<CBCGPRibbonButton*>(e.get())) {
            // The application menu shows the large images, a collapsed panel the small ones.
            const HICON first = bMain ? b->m_hIcon : b->m_hIconSmall, second = bMain ? b->m_hIconSmall : b->m_hIcon;
            const QIcon icon = IconOf(first ? first : second);
            if (!icon.isNull()) a->setIcon(icon);
        }
        a->setEnabled(!e->IsDisabled());
        if (e->HasCheck()) {
            a->setCheckable(true);
            a->setChecked(e->IsChecked());
        }
        a->setData(e->GetID());
        const UINT id = e->GetID();
        QObject::connect(a, &QAction::triggered, menu, [self, id] {
            if (auto* bar = dynamic_cast<CBCGPRibbonBar*>(CWnd::FromHandle(self))) bar->FireCommand(id);
        });
    }
    menu->popup(rw->mapToGlobal(QPoint(under.left, under.bottom)));
    return menu;
}

void CBCGPRibbonBar::ShowCollapsedPanel(CBCGPRibbonPanel* pPanel)
{
    if (pPanel) PopupElements(pPanel, false, pPanel->m_rect);
}

QWidget* CBCGPRibbonBar::GetCollapsedPanelPopup() const
{
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    return rw ? rw->m_panelPopup.data() : nullptr;
}

void CBCGPRibbonBar::RedrawElement(CBCGPBaseRibbonElement* pElem)
{
    QWidget* w = GetWidget();
    if (!w) return;
    // The area is widened by a pixel on each side to take in the soft edges of the frame. For
    // null, or for an element without a place, the whole bar is redrawn.
    if (pElem && !pElem->m_rect.IsRectEmpty()) w->update(QR(pElem->m_rect).adjusted(-1, -1, 1, 1));
    else w->update();
}

// Paints from back to front: bar and panel area, application button, tabs, tab-row elements,
// toolbar, panels. The order lets the active tab cover the line above the panels. Without an
// active category the panel area stays empty.
void CBCGPRibbonBar::Paint(QPainter& p)
{
    QWidget* w = GetWidget();
    const QRect all = w->rect();
    p.fillRect(all, kBarBack());
    // Panel area: white, framed by a line above and below.
    const QRect body(0, kPanelTop, all.width(), kPanelBodyHeight + kCaptionHeight);
    p.fillRect(body, kPanelBack());
    p.setPen(kBorder());
    p.drawLine(0, kPanelTop, all.width(), kPanelTop);
    p.drawLine(0, body.bottom() + 1, all.width(), body.bottom() + 1);

    // Application button: the accent colour, as the desktop ribbons mark it.
    const QRect app = QR(m_rectAppButton);
    p.fillRect(app, kAccent());
    p.setPen(Qt::white);
    p.setFont(RibbonFont(12));
    const HICON mainIcon = m_pMainButton ? m_pMainButton->m_hIcon : nullptr;
    const QPixmap mainImage = m_pMainButton && m_pMainButton->GetImage() ? PixmapOfBitmap(m_pMainButton->GetImage()) : QPixmap();
    const QRect mark(app.left() + 6, app.center().y() - 10, 20, 20);
    if (!mainImage.isNull()) {
        p.drawPixmap(mark, mainImage);
        p.drawText(app.adjusted(mark.width() + 6, 0, 0, 0), Qt::AlignCenter, Q(m_strAppButton));
    } else if (DrawIcon(p, mark, mainIcon, false)) {
        p.drawText(app.adjusted(mark.width() + 6, 0, 0, 0), Qt::AlignCenter, Q(m_strAppButton));
    } else {
        p.drawText(app, Qt::AlignCenter, Q(m_strAppButton));
    }

    // Category tabs; the active one opens into the panel area.
    for (const auto& c : m_categories) {
        const QRect t = QR(c->m_rectTab);
        const bool active = c.get() == m_pActiveCategory;
        if (active) {
            p.setPen(kBorder());
            p.setBrush(kPanelBack());
            // QPainter::drawRect draws one pixel wider than the rectangle's width, so the width is
            // reduced by 1. The fill that follows wipes out the border line under the tab, between
            // its two side lines.
            p.drawRect(t.adjusted(0, 0, -1, 0));
            p.fillRect(QRect(t.left() + 1, kPanelTop, t.width() - 2, 2), kPanelBack());
        }
        p.setPen(active ? kAccent() : kTabText());
        p.setFont(RibbonFont(12));
        p.drawText(t.adjusted(0, 0, 0, -2), Qt::AlignCenter, Q(c->m_strName));
        if (active) p.fillRect(QRect(t.left() + 8, t.bottom() - 3, t.width() - 16, 2), kAccent());
    }

    CDC dc(&p);
    for (const auto& e : m_tabElements) {
        e->m_bIsHighlighted = e.get() == m_pHot;
        // An element looks pressed only while the mouse is on it. Dragging off it with the button
        // held shows the normal look again, which agrees with OnLButtonUp: letting go there runs
        // nothing.
        e->m_bIsPressed = e.get() == m_pPressed && m_pHot == m_pPressed;
        e->OnDraw(&dc);
        auto* b = dynamic_cast<CBCGPRibbonButton*>(e.get());
        if (b && b->GetMenu() && !e->GetRect().IsRectEmpty()) {
            // The drop mark of a menu button.
            const CRect r = e->GetRect();
            QPolygon arrow;
            arrow << QPoint(r.right - 9, r.CenterPoint().y - 1) << QPoint(r.right - 3, r.CenterPoint().y - 1)
                  << QPoint(r.right - 6, r.CenterPoint().y + 2);
            p.save();
            p.setBrush(kText());
            p.setPen(Qt::NoPen);
            p.drawPolygon(arrow);
            p.restore();
        }
    }
    for (const auto& e : m_qat) e->OnDraw(&dc);
    if (!m_qat.empty()) {
        // The toolbar's end mark.
        const CRect last = m_qat.back()->m_rect;
        p.setPen(kSeparator());
        p.drawLine(last.right + 4, 6, last.right + 4, kQatHeight - 6);
    }
    if (!m_pActiveCategory) return;
    for (const auto& panel : m_pActiveCategory->m_panels) {
        const QRect r = QR(panel->m_rect);
        if (panel->m_bCollapsed) {
            // One large button: the first element's image, the panel's name and a drop arrow.
            const bool hot = m_pHotPanel == panel.get();
            if (hot) DrawHotFrame(p, r.adjusted(2, 3, -2, -3), false);
            // A collapsed panel's image is taken from its first element, large icon before small.
            // Without a usable icon it is a glyph with the initial of the panel, not of the
            // element.
            const QRect image(r.center().x() - kLargeIcon / 2, r.top() + 9, kLargeIcon, kLargeIcon);
            CBCGPBaseRibbonElement* first = panel->m_elements.empty() ? nullptr : panel->m_elements.front().get();
            auto* button = dynamic_cast<CBCGPRibbonButton*>(first);
            if (!button || !DrawIcon(p, image, button->m_hIcon ? button->m_hIcon : button->m_hIconSmall, false))
                DrawGlyph(p, image, first ? first->GetID() : 0, panel->m_strName, false);
            p.setPen(kText());
            p.setFont(RibbonFont(12));
            p.drawText(QRect(r.left() + 2, image.bottom() + 4, r.width() - 4, 18), Qt::AlignHCenter | Qt::AlignTop,
                       QFontMetrics(RibbonFont(12)).elidedText(Q(panel->m_strName), Qt::ElideRight, r.width() - 4));
            QPolygon arrow;
            const int ax = r.center().x(), ay = image.bottom() + 28;
            arrow << QPoint(ax - 3, ay) << QPoint(ax + 3, ay) << QPoint(ax, ay + 3);
            p.setBrush(kText());
            p.setPen(Qt::NoPen);
            p.drawPolygon(arrow);
            p.setPen(kSeparator());
            p.drawLine(r.right() + 1, r.top() + 6, r.right() + 1, r.bottom() - 4);
            continue;
        }
        for (const auto& e : panel->m_elements) {
            e->m_bIsHighlighted = e.get() == m_pHot;
            e->m_bIsPressed = e.get() == m_pPressed && m_pHot == m_pPressed;
            e->OnDraw(&dc);
        }
        p.setPen(kCaption());
        p.setFont(RibbonFont(11));
        p.drawText(QRect(r.left(), r.bottom() - kCaptionHeight, r.width(), kCaptionHeight - 2), Qt::AlignCenter, Q(panel->m_strName));
        p.setPen(kSeparator());
        p.drawLine(r.right() + 1, r.top() + 6, r.right() + 1, r.bottom() - 4);
    }
    for (const auto& e : m_qat) {
        e->m_bIsHighlighted = e.get() == m_pHot;
        e->m_bIsPressed = e.get() == m_pPressed && m_pHot == m_pPressed;
    }
}

// Goes through the toolbar, the tab row and the active category's panels. Disabled elements are
// found too, so that they can show a tooltip; callers that run something have to test for it.
// Tabs, the application button and collapsed panels are not elements and are tested by the mouse
// handlers themselves.
CBCGPBaseRibbonElement* CBCGPRibbonBar::HitTest(CPoint point, BOOL, BOOL)
{
    for (const auto& e : m_qat) {
        if (e->m_rect.PtInRect(point)) return e.get();
    }
    for (const auto& e : m_tabElements) {
        if (e->IsVisible() && !e->m_rect.IsRectEmpty() && e->m_rect.PtInRect(point)) return e.get();
    }
    if (!m_pActiveCategory) return nullptr;
    for (const auto& panel : m_pActiveCategory->m_panels) {
        for (const auto& e : panel->m_elements) {
            if (e->IsVisible() && !e->m_rect.IsRectEmpty() && e->m_rect.PtInRect(point)) return e.get();
        }
    }
    return nullptr;
}

// Goes through the elements of all categories, not just the active one, so a category shows the
// right states as soon as it is opened. A toolbar copy is updated on its own through its ID and
// needs no link to its original.
void CBCGPRibbonBar::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    std::vector<CBCGPBaseRibbonElement*> all;
    for (const auto& c : m_categories) c->GetElements(all);
    for (const auto& e : m_qat) all.push_back(e.get());
    GetOtherElements(all);
    for (CBCGPBaseRibbonElement* e : all) {
        if (e->GetID() == 0 || e->GetID() == static_cast<UINT>(-1)) continue;
        // A fresh object for each element, so that nothing set for one carries over to the next.
        CBCGPRibbonCmdUI ui;
        ui.m_pOther = this;
        ui.m_pUpdated = e;
        ui.m_nID = e->GetID();
        ui.DoUpdateRouted(pTarget, bDisableIfNoHndler);
    }
    // Only elements whose state changed were redrawn: an idle pass that changes nothing must not
    // wake the loop for another one.
}

// wParam says whether commands without a handler are to be disabled. Other methods here call this
// directly with TRUE when they need the states at once and cannot wait for the next idle pass.
LRESULT CBCGPRibbonBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    // The commands are the frame's, as for the other bars; the ribbon itself handles none.
    CWnd* target = GetParentFrame();
    if (!target) target = GetParent();
    if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    return 0;
}

// Tabs, the application button and collapsed panels act on the press; a button is only marked and
// acts on the release. The returns matter: choosing a tab lays the bar out again, so the point
// must not be tested any further against the new places.
void CBCGPRibbonBar::OnLButtonDown(UINT, CPoint point)
{
    HideKeyTips();
    if (QWidget* w = GetWidget()) {
        if (auto* rw = dynamic_cast<BGRibbonWidget*>(w)) rw->m_tipTimer.stop();
    }
    if (m_pToolTip) m_pToolTip->HideTip();
    for (const auto& c : m_categories) {
        if (c->m_rectTab.PtInRect(point)) {
            SetActiveCategory(c.get());
            return;
        }
    }
    if (m_pMainPanel && m_rectAppButton.PtInRect(point)) {
        ShowMainPanelMenu();
        return;
    }
    if (m_pActiveCategory) {
        for (const auto& panel : m_pActiveCategory->m_panels) {
            if (panel->m_bCollapsed && panel->m_rect.PtInRect(point)) {
                ShowCollapsedPanel(panel.get());
                return;
            }
        }
    }
    CBCGPBaseRibbonElement* e = HitTest(point, TRUE);
    // A press on a disabled element is not remembered, so the release that follows finds nothing
    // to run.
    m_pPressed = e && !e->IsDisabled() ? e : nullptr;
    RedrawElement(m_pPressed);
}

// The pressed pointer is cleared before anything else, so that no way out leaves a button looking
// pressed. The command runs if the release is on the same element, which lets the user drag off to
// cancel. The disabled state is tested again because an idle update may have changed it since the
// press.
void CBCGPRibbonBar::OnLButtonUp(UINT, CPoint point)
{
    CBCGPBaseRibbonElement* pressed = m_pPressed;
    m_pPressed = nullptr;
    if (!pressed) return;
    RedrawElement(pressed);
    if (HitTest(point, TRUE) != pressed || pressed->IsDisabled()) return;
    auto* button = dynamic_cast<CBCGPRibbonButton*>(pressed);
    if (button && button->GetMenu()) {
        ShowElementMenu(button);
        return;
    }
    if (pressed->GetID() == 0 || pressed->GetID() == static_cast<UINT>(-1)) return;
    FireCommand(pressed->GetID());
}

// Collapsed panels are followed apart from the elements, because their elements have no place to
// hit. When an element becomes hot, the old and the new one are redrawn, the status text changes
// and a shown tip goes.
void CBCGPRibbonBar::OnMouseMove(UINT, CPoint point)
{
    CBCGPRibbonPanel* hotPanel = nullptr;
    if (m_pActiveCategory) {
        for (const auto& panel : m_pActiveCategory->m_panels)
            if (panel->m_bCollapsed && panel->m_rect.PtInRect(point)) hotPanel = panel.get();
    }
    if (hotPanel != m_pHotPanel) {
        if (QWidget* w = GetWidget()) {
            if (m_pHotPanel) w->update(QR(m_pHotPanel->m_rect));
            if (hotPanel) w->update(QR(hotPanel->m_rect));
        }
        m_pHotPanel = hotPanel;
    }
    CBCGPBaseRibbonElement* e = HitTest(point, TRUE);
    // Moving about inside one element ends here, so the tooltip delay runs from entering it and is
    // not started again by each small move.
    if (e == m_pHot) return;
    RedrawElement(m_pHot);
    m_pHot = e;
    RedrawElement(m_pHot);
    ShowPromptFor(m_pHot);
    if (auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget())) {
        if (m_pToolTip) m_pToolTip->HideTip();
        if (m_pHot) rw->m_tipTimer.start();
        else rw->m_tipTimer.stop();
    }
}

// Clears the hot state whatever point it is given; the widget calls it when the mouse leaves. The
// frame gets its idle text back only if an element was hot.
void CBCGPRibbonBar::OnControlBarMouseMove(UINT, CPoint)
{
    if (m_pHotPanel) {
        if (QWidget* w = GetWidget()) w->update(QR(m_pHotPanel->m_rect));
        m_pHotPanel = nullptr;
    }
    if (m_pHot) {
        RedrawElement(m_pHot);
        m_pHot = nullptr;
        ShowPromptFor(nullptr);
    }
}

// Has the parent show the command's prompt. Elements without a command ID, and null, bring back
// the idle message.
void CBCGPRibbonBar::ShowPromptFor(CBCGPBaseRibbonElement* pElem)
{
    CWnd* frame = GetParent();
    if (!frame || !frame->GetSafeHwnd()) return;
    const UINT id = pElem ? pElem->GetID() : 0;
    frame->SendMessage(WM_SETMESSAGESTRING, id && id != static_cast<UINT>(-1) ? id : AFX_IDS_IDLEMESSAGE, 0);
}

LRESULT CBCGPRibbonBar::OnContextMenu(WPARAM, LPARAM)
{
    ++m_nContextMenus;
    return 0;
}

void CBCGPRibbonBar::ShowTipFor(CBCGPBaseRibbonElement* pElem)
{
    QWidget* w = GetWidget();
    if (!pElem || !m_pToolTip || !w) return;
    CString label = pElem->GetToolTip();
    if (label.IsEmpty()) label = pElem->GetText();
    const CRect r = pElem->GetRect();
    // The tip goes below the whole panel area, at y = 150 + 4 = 154 for a button in a panel, so it
    // does not cover neighbouring buttons, whatever row the element is in.
    const QPoint at = w->mapToGlobal(QPoint(r.left, std::max<int>(r.bottom, kPanelTop + kPanelBodyHeight + kCaptionHeight) + 4));
    m_pToolTip->ShowTip(label, pElem->GetDescription(), CPoint(at.x(), at.y()));
}

BOOL GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint) return FALSE;
    const QPoint p = QCursor::pos();
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return TRUE;
}

void AfxScreenToClient(const CWnd* pWnd, LPPOINT lpPoint)
{
    QWidget* w = pWnd ? pWnd->GetWidget() : nullptr;
    // Without a window the point stays as it is, still in screen coordinates.
    if (!w || !lpPoint) return;
    const QPoint p = w->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
    lpPoint->x = p.x();
    lpPoint->y = p.y();
}

// ---- key tips -------------------------------------------------------------------------------

namespace {
constexpr UINT kVkF10 = VK_F1 + 9, kVkF6 = VK_F1 + 5;

// The key a tip shows for the virtual key: a letter or a digit (also of the number block).
WCHAR KeyTipCharOf(UINT vk)
{
    // Virtual-key codes of letters and digits equal their capital ASCII characters, so the code is
    // the tip's character. Number-block keys are mapped by their distance: VK_NUMPAD0 + 3 gives
    // '3'. Other keys give 0, which callers read as "no tip key".
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<WCHAR>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WCHAR>('0' + (vk - VK_NUMPAD0));
    return 0;
}

WCHAR UpperAscii(WCHAR c) { return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c; }
bool IsTipChar(WCHAR c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The first letter of the label that no other tip of the level has, else the first free digit.
CString PickKeyTip(const CString& label, std::vector<WCHAR>& used)
{
    // The character is entered in the used list as it is handed out, so the next label cannot get
    // it: "File" takes F, and "Format" after it takes O. Characters outside A to Z and 0 to 9 are
    // passed over. When the digits 1 to 9 are gone too, the result is empty, and such a tip is
    // neither painted nor run.
    const auto take = [&](WCHAR c) {
        used.push_back(c);
        return CString(c);
    };
    for (int i = 0; i < label.GetLength(); ++i) {
        const WCHAR c = UpperAscii(label[i]);
        if (IsTipChar(c) && std::find(used.begin(), used.end(), c) == used.end()) return take(c);
    }
    for (WCHAR c = '1'; c <= '9'; ++c)
        if (std::find(used.begin(), used.end(), c) == used.end()) return take(c);
    return CString();
}

// Entries that cannot be chosen are passed over, so Enter works at once on the highlighted one.
void SelectFirstAction(QMenu* menu)
{
    if (!menu) return;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isEnabled() || !a->isVisible()) continue;
        menu->setActiveAction(a);
        return;
    }
}
}  // namespace

// Works out the tips of a level from the current layout; nothing is stored. Painting, running a
// key and the queries each call it, so the result must depend on the bar's state alone, or the key
// shown would differ from the key obeyed. Level 1 is the toolbar and tab row, level 2 the active
// category; another level gives no tips. tips and labels run in parallel by index.
std::vector<CBCGPRibbonBar::KeyTip> CBCGPRibbonBar::KeyTipsOf(int nLevel) const
{
    std::vector<KeyTip> tips;
    std::vector<CString> labels;
    const auto add = [&](KeyTip tip, const CString& label) {
        tips.push_back(tip);
        labels.push_back(label);
    };
    const auto labelOf = [](const CBCGPBaseRibbonElement* e) {
        CString label = e->GetText();
        if (label.IsEmpty()) {
            label = e->GetToolTip();
            const int lf = label.Find(u'\n');
            if (lf >= 0) label = label.Left(lf);
        }
        return label;
    };
    const auto usable = [](const CBCGPBaseRibbonElement* e) {
        if (!e->IsVisible() || e->GetRect().IsRectEmpty()) return false;
        auto* b = dynamic_cast<const CBCGPRibbonButton*>(e);
        const UINT id = e->GetID();
        // A tip needs something to do: a menu to open, a command to send or an embedded control to
        // give the keyboard to. Disabled elements stay in, so the letters of the others do not
        // shift when a state changes.
        return (b && b->GetMenu()) || (id != 0 && id != static_cast<UINT>(-1)) ||
               const_cast<CBCGPBaseRibbonElement*>(e)->GetEmbeddedWnd() != nullptr;
    };
    if (nLevel == 1) {
        if (m_pMainPanel) {
            KeyTip t;
            t.bMain = TRUE;
            t.rect = m_rectAppButton;
            t.keys = m_pMainButton ? CString(m_pMainButton->GetKeys()) : CString();
            add(t, m_strAppButton);
        }
        for (size_t i = 0; i < m_qat.size() && i < 9; ++i) {
            KeyTip t;
            t.pElem = m_qat[i].get();
            t.rect = t.pElem->GetRect();
            t.bDisabled = t.pElem->IsDisabled();
            t.keys = CString(static_cast<WCHAR>('1' + i));
            add(t, CString());
        }
        for (const auto& c : m_categories) {
            KeyTip t;
            t.pCategory = c.get();
            t.rect = c->m_rectTab;
            add(t, c->m_strName);
        }
        for (const auto& e : m_tabElements) {
            if (!usable(e.get())) continue;
            KeyTip t;
            t.pElem = e.get();
            t.rect = e->GetRect();
            t.bDisabled = e->IsDisabled();
            t.keys = e->GetKeys();
            add(t, labelOf(e.get()));
        }
        // The toolbar's buttons after the ninth take a letter once the others have theirs.
        for (size_t i = 9; i < m_qat.size(); ++i) {
            KeyTip t;
            t.pElem = m_qat[i].get();
            t.rect = t.pElem->GetRect();
            t.bDisabled = t.pElem->IsDisabled();
            add(t, labelOf(t.pElem));
        }
    } else if (nLevel == 2 && m_pActiveCategory) {
        for (const auto& panel : m_pActiveCategory->m_panels) {
            if (panel->m_bCollapsed) {
                KeyTip t;
                t.pPanel = panel.get();
                t.rect = panel->m_rect;
                add(t, panel->m_strName);
                continue;
            }
            for (const auto& e : panel->m_elements) {
                if (!usable(e.get())) continue;
                KeyTip t;
                t.pElem = e.get();
                t.rect = e->GetRect();
                t.bDisabled = e->IsDisabled();
                t.keys = e->GetKeys();
                add(t, labelOf(e.get()));
            }
        }
    }
    // The keys given to elements come first; the others take a free letter of their label. What
    // follows a label's line break is a key tip only when it is one (a letter or two); a longer
    // text there is a prompt.
    std::vector<WCHAR> used;
    // First pass, over given keys. "FP" is a valid key and is cut to "F"; if F is taken, the tip
    // falls through to the second pass and gets a letter of its label. A text of three or more
    // characters is dropped here. The first tip in the list wins a conflict, so the toolbar's
    // digits come before the tabs' own keys.
    for (KeyTip& t : tips) {
        t.keys.MakeUpper();
        bool key = t.keys.GetLength() >= 1 && t.keys.GetLength() <= 2;
        for (int i = 0; key && i < t.keys.GetLength(); ++i) key = IsTipChar(t.keys[i]);
        t.keys = key && std::find(used.begin(), used.end(), t.keys[0]) == used.end() ? t.keys.Left(1) : CString();
        if (!t.keys.IsEmpty()) used.push_back(t.keys[0]);
    }
    for (size_t i = 0; i < tips.size(); ++i)
        if (tips[i].keys.IsEmpty()) tips[i].keys = PickKeyTip(labels[i], used);
    return tips;
}

// Passing null asks for the application button's tip. While no tips show, the level is 0 and the
// result is empty.
CString CBCGPRibbonBar::GetShownKeyTip(const CBCGPBaseRibbonElement* pElem) const
{
    for (const KeyTip& t : KeyTipsOf(m_nKeyTipLevel))
        if (pElem ? t.pElem == pElem : t.bMain != FALSE) return t.keys;
    return CString();
}

CString CBCGPRibbonBar::GetShownKeyTip(const CBCGPRibbonCategory* pCategory) const
{
    for (const KeyTip& t : KeyTipsOf(m_nKeyTipLevel))
        if (pCategory && t.pCategory == pCategory) return t.keys;
    return CString();
}

void CBCGPRibbonBar::PaintKeyTips(QPainter& p)
{
    QWidget* w = GetWidget();
    if (!w) return;
    QFont font = RibbonFont(11);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm(font);
    for (const KeyTip& t : KeyTipsOf(m_nKeyTipLevel)) {
        if (t.keys.IsEmpty() || t.rect.IsRectEmpty()) continue;
        const QString text = Q(t.keys);
        const int bw = std::max(16, fm.horizontalAdvance(text) + 8), bh = 17;
        // Under the middle of a tab or a large button; on the icon of a small one.
        const bool small = t.pElem && !t.pElem->IsQATCopy() && t.pElem->GetParentPanel() &&
                           (!t.pElem->IsLarge() || t.pElem->IsIntermediateMode());
        const int cx = small ? t.rect.left + 12 : t.rect.CenterPoint().x;
        // The box hangs 3 pixels over the lower edge of its element. The two clamps keep it inside
        // the bar; the inner max keeps the upper limit from falling below the lower one, which
        // std::clamp does not allow, when the bar is very narrow.
        QRect box(cx - bw / 2, t.rect.bottom - bh + 3, bw, bh);
        box.moveLeft(std::clamp(box.left(), 1, std::max(1, w->width() - bw - 1)));
        box.moveTop(std::clamp(box.top(), 1, std::max(1, w->height() - bh - 1)));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0x20, 0x20, 0x20, t.bDisabled ? 90 : 220));
        p.setBrush(QColor(0x3C, 0x3C, 0x3C, t.bDisabled ? 90 : 235));
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(QColor(0xFF, 0xFF, 0xFF, t.bDisabled ? 140 : 255));
        p.drawText(box, Qt::AlignCenter, text);
        p.restore();
    }
}

// Level 0 means no tips, 1 those of the tab row, 2 those of the active category. It changes the
// level and repaints but leaves the focus alone; showing and hiding also deal with that.
void CBCGPRibbonBar::SetKeyTipLevel(int nLevel)
{
    m_nKeyTipLevel = nLevel;
    if (QWidget* w = GetWidget()) w->update();
}

// Does nothing when the bar is hidden or disabled or its window is not the active one, so callers
// have to check IsKeyTipsShown before they treat the key as used. The bar then holds the focus,
// which brings the next keys to PreTranslateMessage.
void CBCGPRibbonBar::ShowKeyTips()
{
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    if (!rw || !rw->isVisible() || !rw->isEnabled() || !rw->window()->isActiveWindow()) return;
    // The former focus is noted only when the tips were off. On a second call the bar itself may
    // have the focus, and the control to return to would be lost. A control in another window is
    // not noted.
    if (m_nKeyTipLevel == 0) {
        QWidget* focus = QApplication::focusWidget();
        rw->m_focusBefore = focus && focus != rw && focus->window() == rw->window() ? focus : nullptr;
    }
    rw->m_tipTimer.stop();
    if (m_pToolTip) m_pToolTip->HideTip();
    // The tips show which commands can run now.
    OnIdleUpdateCmdUI(TRUE, 0);
    SetAltAlone(FALSE);
    SetKeyTipLevel(1);
    // The bar takes the keyboard while its tips show: the keys are theirs, not a list's.
    rw->setFocus(Qt::ShortcutFocusReason);
}

// The level is set to 0 before the focus moves. Moving it makes the widget's focusOutEvent call
// this method again, and the test at the top then ends that inner call. The focus is given back
// only if the bar still has it, so a control that took it in the meantime keeps it.
void CBCGPRibbonBar::HideKeyTips(BOOL bRestoreFocus)
{
    if (m_nKeyTipLevel == 0) return;
    SetKeyTipLevel(0);
    SetAltAlone(FALSE);
    auto* rw = dynamic_cast<BGRibbonWidget*>(GetWidget());
    if (!rw) return;
    // Moved to a local variable so the bar's note is already cleared when the focus changes. A
    // QPointer turns null if the control was deleted while the tips showed.
    QPointer<QWidget> before = rw->m_focusBefore;
    rw->m_focusBefore = nullptr;
    if (!bRestoreFocus || !rw->hasFocus()) return;
    if (before && before->isVisible() && before->isEnabled()) before->setFocus(Qt::OtherFocusReason);
    else rw->clearFocus();
}

// Prepares a menu opened by a key tip: its first entry is highlighted, and closing it without a
// choice brings back the level it came from. nLevel has to be passed in, because the level is
// already 0 by the time the menu opens.
void CBCGPRibbonBar::KeyTipMenuOpened(QWidget* pMenu, int nLevel)
{
    auto* menu = qobject_cast<QMenu*>(pMenu);
    QWidget* w = GetWidget();
    if (!menu || !w) return;
    SelectFirstAction(menu);
    // A choice is made after the menu hid; a click elsewhere holds a button down while it hides.
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(menu, &QMenu::triggered, w, [chosen] { *chosen = true; });
    const HWND self = m_hWnd;
    QObject::connect(menu, &QMenu::aboutToHide, w, [self, chosen, nLevel, w] {
        if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
        // QMenu hides before it reports the chosen entry, so whether there was a choice is not yet
        // known here. The check waits for the next turn of the event loop; the shared flag
        // outlives both functions. Another popup opened by then also stops the tips from coming
        // back.
        QTimer::singleShot(0, w, [self, chosen, nLevel] {
            auto* bar = dynamic_cast<CBCGPRibbonBar*>(CWnd::FromHandle(self));
            if (!bar || *chosen || QApplication::activePopupWidget()) return;
            // Esc in the menu steps back to the tips it came from.
            bar->ShowKeyTips();
            bar->SetKeyTipLevel(nLevel);
        });
    });
}

// Returns TRUE when a tip has this key, even if its command is disabled and nothing runs, and
// FALSE when there is no such tip. ch has to be a capital letter or a digit. The level is kept in
// a local variable because HideKeyTips sets it to 0 before KeyTipMenuOpened needs it.
BOOL CBCGPRibbonBar::RunKeyTip(WCHAR ch)
{
    const int level = m_nKeyTipLevel;
    for (const KeyTip& t : KeyTipsOf(level)) {
        if (t.keys.IsEmpty() || UpperAscii(t.keys[0]) != ch) continue;
        if (t.bDisabled) return TRUE;
        if (t.pCategory) {
            // The states are refreshed between the change of category and the new level, so the
            // tips of the second level are painted with the right disabled look.
            SetActiveCategory(t.pCategory);
            OnIdleUpdateCmdUI(TRUE, 0);
            SetKeyTipLevel(2);
            return TRUE;
        }
        if (t.bMain || t.pPanel) {
            // The tips go before the menu opens, so the focus is back in its old place and the
            // menu does not have to compete with the bar for the keyboard.
            HideKeyTips();
            if (t.bMain) ShowMainPanelMenu();
            else ShowCollapsedPanel(t.pPanel);
            KeyTipMenuOpened(t.bMain ? GetMainPanelPopup() : GetCollapsedPanelPopup(), level);
            return TRUE;
        }
        CBCGPBaseRibbonElement* e = t.pElem;
        auto* button = dynamic_cast<CBCGPRibbonButton*>(e);
        if (button && button->GetMenu()) {
            HideKeyTips();
            const BOOL force = CBCGPPopupMenu::m_bForceMenuFocus;
            // Forces the focus into this one menu, as it was opened from the keyboard. The former
            // value is put back whether or not the menu was shown, so menus opened later are not
            // affected.
            CBCGPPopupMenu::m_bForceMenuFocus = TRUE;
            const BOOL shown = ShowElementMenu(button);
            CBCGPPopupMenu::m_bForceMenuFocus = force;
            if (shown && CBCGPPopupMenu::m_pActivePopupMenu)
                KeyTipMenuOpened(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget(), level);
            return TRUE;
        }
        if (CWnd* embedded = e->GetEmbeddedWnd()) {
            // The focus goes to the embedded control, so it must not first return to the control
            // that had it before the tips.
            HideKeyTips(FALSE);
            embedded->SetFocus();
            return TRUE;
        }
        HideKeyTips();
        FireCommand(e->GetID());
        return TRUE;
    }
    return FALSE;
}

// Takes the keys while tips show and the message is for the bar itself; anything else goes the
// normal way. Nearly all keys are used up here, so that they do not reach a shortcut or another
// control while the user is choosing a tip.
BOOL CBCGPRibbonBar::PreTranslateMessage(MSG* pMsg)
{
    if (!m_nKeyTipLevel || pMsg->hwnd != m_hWnd) return CWnd::PreTranslateMessage(pMsg);
    const UINT vk = static_cast<UINT>(pMsg->wParam);
    switch (pMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (vk == VK_SHIFT || vk == VK_CONTROL) return TRUE;
        if (vk == VK_MENU) {
            // Alt pressed and released alone puts the tips away, as it brought them up. The watch
            // begins here and is judged at the release below.
            SetAltAlone(TRUE, pMsg->time);
            return TRUE;
        }
        SetAltAlone(FALSE);
        if (vk == VK_ESCAPE) {
            // Esc goes back one level, from the category's tips to those of the tab row, and
            // leaves the tips from there.
            if (m_nKeyTipLevel > 1) SetKeyTipLevel(m_nKeyTipLevel - 1);
            else HideKeyTips();
            return TRUE;
        }
        if (vk == kVkF10) {
            HideKeyTips();
            return TRUE;
        }
        if (vk == kVkF6) return FALSE;  // the frame's next pane: it leaves the tips itself
        if (const WCHAR ch = KeyTipCharOf(vk)) {
            RunKeyTip(ch);
            return TRUE;  // a key without a tip does nothing while they show
        }
        // Any other key leaves the tips.
        HideKeyTips();
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Asked before the next line drops the watch the answer depends on.
        if (vk == VK_MENU && IsAltAlone(pMsg->time)) HideKeyTips();
        SetAltAlone(FALSE);
        return TRUE;
    default: return CWnd::PreTranslateMessage(pMsg);
    }
}

// Looks at keys going to the frame's other controls while no tips show. TRUE means the key was
// used here; FALSE lets it go on to its receiver. Three ways lead to the tips: F10 alone, Alt
// pressed and released alone, and Alt together with a tip's key.
BOOL CBCGPRibbonBar::ProcessFrameKey(const MSG* pMsg)
{
    QWidget* w = GetWidget();
    if (!w || !w->isVisible() || m_nKeyTipLevel) return FALSE;
    // Only keys of the frame's own window: a dialog over it keeps its Alt and F10.
    CWnd* target = CWnd::FromHandle(pMsg->hwnd);
    QWidget* to = target ? target->GetWidget() : nullptr;
    if (!to || to->window() != w->window() || !w->window()->isActiveWindow()) return FALSE;
    const UINT vk = static_cast<UINT>(pMsg->wParam);
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    switch (pMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (vk == VK_MENU) {
            // Alt pressed and let go alone shows the tips; with another key it is that key's.
            SetAltAlone(!ctrl && !shift, pMsg->time);
            return FALSE;
        }
        SetAltAlone(FALSE);
        const bool alt = pMsg->message == WM_SYSKEYDOWN || (mods & Qt::AltModifier);
        if (vk == kVkF10 && !ctrl && !shift && !alt) {
            ShowKeyTips();
            // ShowKeyTips may have declined, and then the key is left to its receiver.
            return IsKeyTipsShown();
        }
        const WCHAR ch = KeyTipCharOf(vk);
        // Ctrl with Alt is left alone; on many keyboards that pair is AltGr, which types
        // characters.
        if (!alt || ctrl || !ch) return FALSE;
        // Alt with a tip's key runs that tip at once (Alt+F opens the application menu).
        for (const KeyTip& t : KeyTipsOf(1)) {
            if (t.keys.IsEmpty() || UpperAscii(t.keys[0]) != ch) continue;
            ShowKeyTips();
            // RunKeyTip looks among the tips of the current level, so they have to be showing
            // first. An Alt combination that matches no tip ends in FALSE below and stays free for
            // the window's own shortcuts.
            if (IsKeyTipsShown()) RunKeyTip(ch);
            return TRUE;
        }
        return FALSE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        // The release matters only if a press was noted before. The answer is read first and the
        // watch dropped after, so the next press of Alt starts afresh whatever the outcome.
        if (vk != VK_MENU || !m_bAltAlone) return FALSE;
        const BOOL alone = IsAltAlone(pMsg->time);
        SetAltAlone(FALSE);
        if (!alone) return FALSE;
        ShowKeyTips();
        return IsKeyTipsShown();
    }
    default: return FALSE;
    }
}
