/*
 * Applies visual themes and keeps the main window's placement and integer settings in the
 * registry. SetVisualTheme turns a theme number into a Qt palette, sets it for the application and
 * then tells the listed frames with BCGM_CHANGEVISUALMANAGER. That list is shared by the whole
 * program and holds plain pointers, so a frame must leave it through RemoveFrame before it is
 * destroyed. The workspace methods build their keys from the application's path and
 * m_strRegSection, which LoadState and SaveState replace when they are given a section name.
 */
#include "BCGKit.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "Archive.h"
#include "KitRibbon.h"
#include "Profile.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CBCGPWinApp, CWinApp)
IMPLEMENT_DYNCREATE(CBCGPFrameWnd, CFrameWnd)
IMPLEMENT_SERIAL(CBCGPMiniFrameWnd, CMiniFrameWnd, 0)

CFrameWnd* g_pBCGPTopLevelFrame = nullptr;

// Icon.cpp: the icons taken from the icon theme follow its light or dark variant.
void UseDarkIconTheme(bool bDark);
CBCGPUserToolsManager* g_pUserToolsManager = nullptr;

namespace {
// Built on first use, so a frame may be listed even while other files' statics are still being set
// up. The list has no lock and owns nothing.
std::vector<CFrameWnd*>& Frames()
{
    static std::vector<CFrameWnd*> frames;
    return frames;
}

// The colours of a visual theme: window and buttons, lists and edits, their texts, and the
// selection. Theme 0 (and any the table lacks) is the style's own palette.
struct ThemeColours {
    // The number callers pass to SetVisualTheme. The numbers have gaps, so the table is searched
    // by this field and not indexed.
    int theme;
    // Written as 0xRRGGBB without alpha; QColor ignores the alpha of a QRgb, so the colours are
    // opaque.
    QRgb window, base, text, highlight, highlightText;
};
const ThemeColours kThemeColours[] = {
    {1, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x0A246A, 0xFFFFFF},   // Office 2000
    {2, 0xECE9D8, 0xFFFFFF, 0x000000, 0x316AC5, 0xFFFFFF},   // Office XP
    {3, 0xC3DAF9, 0xFFFFFF, 0x000000, 0xFFC683, 0x000000},   // Office 2003
    {4, 0xEEEDE5, 0xFFFFFF, 0x000000, 0x316AC5, 0xFFFFFF},   // Visual Studio 2005
    {5, 0xBFDBFF, 0xFFFFFF, 0x15428B, 0xFFE28B, 0x000000},   // Office 2007 blue
    {6, 0x535353, 0xF0F0F0, 0x000000, 0xFFE28B, 0x000000},   // Office 2007 black
    {7, 0xD0D4DD, 0xFFFFFF, 0x000000, 0xFFE28B, 0x000000},   // Office 2007 silver
    {8, 0xC9D9EC, 0xFFFFFF, 0x1F3B5A, 0x9EC0E8, 0x000000},   // Office 2007 aqua
    {9, 0x2D2D30, 0x1E1E1E, 0xE6E6E6, 0xF39C12, 0x000000},   // Carbon
    {12, 0xDCE6F4, 0xFFFFFF, 0x000000, 0x3399FF, 0xFFFFFF},  // Scenic
    {13, 0xCFDDEE, 0xFFFFFF, 0x1E395B, 0xFDE5A1, 0x000000},  // Office 2010 blue
    {14, 0x444444, 0x2F2F2F, 0xF0F0F0, 0xF5C555, 0x000000},  // Office 2010 black
    {15, 0xE9EDF1, 0xFFFFFF, 0x000000, 0xFDE5A1, 0x000000},  // Office 2010 silver
    {19, 0xFFFFFF, 0xFFFFFF, 0x262626, 0x2B579A, 0xFFFFFF},  // Office 2013 white
    {20, 0xF3F3F3, 0xFFFFFF, 0x262626, 0x2B579A, 0xFFFFFF},  // Office 2013 light gray
    {21, 0xC6C6C6, 0xF0F0F0, 0x262626, 0x2B579A, 0xFFFFFF},  // Office 2013 dark gray
    {25, 0xE6E6E6, 0xFFFFFF, 0x262626, 0x2B579A, 0xFFFFFF},  // Office 2016 colorful
    {26, 0x6A6A6A, 0x4A4A4A, 0xF0F0F0, 0x9DBCE3, 0x000000},  // Office 2016 dark gray
    {27, 0xFFFFFF, 0xFFFFFF, 0x262626, 0x2B579A, 0xFFFFFF},  // Office 2016 white
    {28, 0x262626, 0x1F1F1F, 0xF0F0F0, 0x5B8DD6, 0xFFFFFF},  // Office 2016 black
    {32, 0xE6E6E6, 0xFFFFFF, 0x262626, 0x185ABD, 0xFFFFFF},  // Office 2019 colorful
    {33, 0x6A6A6A, 0x4A4A4A, 0xF0F0F0, 0x9DBCE3, 0x000000},  // Office 2019 dark gray
    {34, 0xFFFFFF, 0xFFFFFF, 0x262626, 0x185ABD, 0xFFFFFF},  // Office 2019 white
    {35, 0x262626, 0x1F1F1F, 0xF0F0F0, 0x5B8DD6, 0xFFFFFF},  // Office 2019 black
    {36, 0xF3F2F1, 0xFFFFFF, 0x201F1E, 0x0F6CBD, 0xFFFFFF},  // Office 2022 colorful
    {37, 0x3B3A39, 0x292827, 0xF3F2F1, 0x479EF5, 0x000000},  // Office 2022 dark gray
    {38, 0xFFFFFF, 0xFFFFFF, 0x201F1E, 0x0F6CBD, 0xFFFFFF},  // Office 2022 white
    {39, 0x1B1A19, 0x111111, 0xF3F2F1, 0x479EF5, 0x000000},  // Office 2022 black
};

// Builds the palette from the five table colours and derives the rest by lightness. Theme 9 has
// the window 0x2D2D30 with a lightness of about 46, below 128, so its labels turn light
// (0xF0F0F0); theme 5 has 0xBFDBFF with 223, so they turn dark (0x1A1A1A). Number 10 is not in the
// table and gives the style's palette.
QPalette ThemePalette(int nTheme)
{
    QStyle* style = QApplication::style();
    QPalette p = style ? style->standardPalette() : QPalette();
    const auto it = std::find_if(std::begin(kThemeColours), std::end(kThemeColours),
                                 [nTheme](const ThemeColours& c) { return c.theme == nTheme; });
    if (it == std::end(kThemeColours)) return p;
    const QColor window(it->window), base(it->base), text(it->text);
    // The window's own text follows its lightness, so labels stay readable on dark frames.
    const QColor windowText = window.lightness() < 128 ? QColor(0xF0F0F0) : QColor(0x1A1A1A);
    // Replaces the style's palette as a whole, so the single roles have to be set after this line.
    // The lighter and darker shades of the window colour serve as light, dark and mid for bevels.
    p = QPalette(windowText, window, window.lighter(130), window.darker(160), window.darker(120), text, base);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, windowText);
    p.setColor(QPalette::Highlight, QColor(it->highlight));
    p.setColor(QPalette::HighlightedText, QColor(it->highlightText));
    // Alternate rows must differ from the base in either direction: a dark base is made lighter, a
    // light one slightly darker.
    p.setColor(QPalette::AlternateBase, base.lightness() < 128 ? base.lighter(120) : base.darker(105));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // Chosen by the window text: dark text gets the darker grey, light text the lighter one.
    p.setColor(QPalette::PlaceholderText, windowText.lightness() < 128 ? QColor(0x808080) : QColor(0xA0A0A0));
    // Comes last, because setColor without a group writes the disabled group too and would
    // overwrite this grey.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x808080));
    return p;
}

// Placement values of the main window below the layout's key.
const TCHAR* const kPlacement[] = {u"Left", u"Top", u"Width", u"Height", u"ShowCmd"};
}  // namespace

// Joins the application's key path and the postfix with exactly one backslash between them. With a
// null postfix a non-empty path still ends in a backslash. The second parameter is not used.
CString BCGPGetRegPath(LPCTSTR lpszPostFix, LPCTSTR)
{
    CString path = AppProfile::GetAppKeyPath();
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
    if (lpszPostFix) path += lpszPostFix;
    return path;
}

// Forgets the frames without destroying them; later theme changes no longer notify them.
void BCGCBProCleanUp() { Frames().clear(); }

CBCGPWorkspace::CBCGPWorkspace(BOOL) {}
CBCGPWorkspace::~CBCGPWorkspace() = default;

void CBCGPWorkspace::SetRegistryBase(LPCTSTR lpszSectionName) { m_strRegSection = lpszSectionName ? lpszSectionName : u""; }

CString CBCGPWorkspace::GetRegSectionPath(LPCTSTR szSectionAdd)
{
    CString path = BCGPGetRegPath(m_strRegSection);
    if (szSectionAdd && *szSectionAdd) {
        // With an empty section the path already ends in a backslash, so none is added. For an
        // application path K, section S and addition MainFrame the result is K\S\MainFrame.
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
        path += szSectionAdd;
    }
    return path;
}

// Restores the placement all or nothing: the five values are read first, and the window is touched
// only if each is a DWORD and width and height are positive. A section name given here stays in
// force for later calls, even when loading fails.
BOOL CBCGPWorkspace::LoadState(LPCTSTR lpszSectionName, CBCGPFrameImpl*)
{
    if (lpszSectionName) m_strRegSection = lpszSectionName;
    CWnd* main = AfxGetMainWnd();
    QWidget* w = main ? main->GetWidget() : nullptr;
    if (!w) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, GetRegSectionPath(u"MainFrame"), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD v[5] = {};
    BOOL ok = TRUE;
    for (int i = 0; i < 5 && ok; ++i) {
        // Set anew for each value, because RegQueryValueEx overwrites size with the length it
        // found.
        DWORD type = 0, size = sizeof(DWORD);
        ok = RegQueryValueEx(key, kPlacement[i], nullptr, &type, reinterpret_cast<LPBYTE>(&v[i]), &size) == ERROR_SUCCESS &&
             type == REG_DWORD && size == sizeof(DWORD);
    }
    RegCloseKey(key);
    // A layout that cannot be read leaves the window as it is.
    if (!ok || static_cast<int>(v[2]) <= 0 || static_cast<int>(v[3]) <= 0) return FALSE;
    // The casts bring negative positions back: a Left of -8, as on a screen to the left, is stored
    // as 0xFFFFFFF8 and becomes -8 again.
    w->setGeometry(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
    // Follows setGeometry, so that the window has its normal rectangle to return to when it is
    // restored. Other ShowCmd values do not show or change the window.
    if (v[4] == SW_SHOWMAXIMIZED) main->ShowWindow(SW_SHOWMAXIMIZED);
    return TRUE;
}

BOOL CBCGPWorkspace::SaveState(LPCTSTR lpszSectionName, CBCGPFrameImpl*)
{
    if (lpszSectionName) m_strRegSection = lpszSectionName;
    // Runs before the window is looked up, so it happens even when there is no main window and
    // SaveState returns FALSE.
    PreSaveState();
    CWnd* main = AfxGetMainWnd();
    QWidget* w = main ? main->GetWidget() : nullptr;
    if (!w) return FALSE;
    // For a maximized window this is the rectangle it returns to, not the full screen; the current
    // geometry serves when Qt has no valid normal one.
    const QRect r = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
    const DWORD v[5] = {static_cast<DWORD>(r.x()), static_cast<DWORD>(r.y()), static_cast<DWORD>(r.width()),
                        static_cast<DWORD>(r.height()), static_cast<DWORD>(w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL)};
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, GetRegSectionPath(u"MainFrame"), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    BOOL ok = TRUE;
    // Stops at the first failure; values written before it stay in the key.
    for (int i = 0; i < 5 && ok; ++i)
        ok = RegSetValueEx(key, kPlacement[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v[i]), sizeof(DWORD)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

BOOL CBCGPWorkspace::CleanUp() { return TRUE; }

// Gives nDefault for a null name, a missing key or value, and a value that is not a DWORD, so a
// caller cannot tell a stored default from an absent one.
int CBCGPWorkspace::GetInt(LPCTSTR lpszEntry, int nDefault)
{
    HKEY key = nullptr;
    if (!lpszEntry || RegOpenKeyEx(HKEY_CURRENT_USER, GetRegSectionPath(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nDefault;
    DWORD value = 0, type = 0, size = sizeof(DWORD);
    const LONG rc = RegQueryValueEx(key, lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return nDefault;
    return static_cast<int>(value);
}

BOOL CBCGPWorkspace::WriteInt(LPCTSTR lpszEntry, int nValue)
{
    HKEY key = nullptr;
    if (!lpszEntry || RegCreateKeyEx(HKEY_CURRENT_USER, GetRegSectionPath(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
                          ERROR_SUCCESS)
        return FALSE;
    // The bit pattern is kept, so GetInt returns negative numbers unchanged: -1 is stored as
    // 0xFFFFFFFF.
    const DWORD value = static_cast<DWORD>(nValue);
    const BOOL ok = RegSetValueEx(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(DWORD)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// -1 until SetVisualTheme is called for the first time.
int CBCGPWinApp::m_nVisualTheme = -1;

// The program's windows take the theme's colours (0 and unknown numbers: the style's own).
void CBCGPWinApp::SetVisualTheme(int nTheme, CRuntimeClass*)
{
    m_nVisualTheme = nTheme;
    // The theme's colours go to every window of the program.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Palettes need a QApplication. Without one the theme number is still recorded and the
        // frames are still notified.
        const QPalette palette = ThemePalette(nTheme);
        QApplication::setPalette(palette);
        // Icons drawn for light panels vanish on dark ones: the icon theme's dark variant there.
        UseDarkIconTheme(palette.color(QPalette::Base).lightness() < 128);
    }
    // Sent after the palette is set, so handlers already see the new colours. SendMessage returns
    // only when the handler is done, and handlers must not add or remove frames, which would
    // invalidate this loop.
    for (CFrameWnd* frame : Frames()) {
        if (frame && IsWindow(frame->GetSafeHwnd())) frame->SendMessage(BCGM_CHANGEVISUALMANAGER, 0, 0);
    }
}

CBCGPWinApp::CBCGPWinApp(BOOL bResourceSmartUpdate) : CBCGPWorkspace(bResourceSmartUpdate) {}

void CBCGPFrameImpl::AddFrame(CFrameWnd* pFrame)
{
    // Null and frames already listed are ignored, so each frame gets one theme message however
    // often it is added.
    if (pFrame && !IsFrameListed(pFrame)) Frames().push_back(pFrame);
}

void CBCGPFrameImpl::RemoveFrame(CFrameWnd* pFrame)
{
    auto& f = Frames();
    // A frame that is not listed is no error; nothing is erased then.
    f.erase(std::remove(f.begin(), f.end(), pFrame), f.end());
}

// Compares addresses only and does not touch the frame, so the pointer may belong to a frame that
// is already gone.
BOOL CBCGPFrameImpl::IsFrameListed(CFrameWnd* pFrame)
{
    const auto& f = Frames();
    return std::find(f.begin(), f.end(), pFrame) != f.end() ? TRUE : FALSE;
}

CBCGPFrameWnd::CBCGPFrameWnd() : m_Impl(this) {}

BOOL CBCGPFrameWnd::PreTranslateMessage(MSG* pMsg)
{
    // The ribbon sees the message before the base class; once it has used a key, the frame's
    // normal translation is skipped.
    if (m_Impl.m_pRibbonBar && m_Impl.m_pRibbonBar->ProcessFrameKey(pMsg)) return TRUE;
    return CFrameWnd::PreTranslateMessage(pMsg);
}

BOOL CBCGPFrameWnd::OnClosePopupMenu(CBCGPPopupMenu* pMenuPopup)
{
    // Cleared only for the popup that is closing, so another menu that has become active meanwhile
    // stays recorded.
    if (CBCGPPopupMenu::m_pActivePopupMenu == pMenuPopup) CBCGPPopupMenu::m_pActivePopupMenu = nullptr;
    return TRUE;
}

CBCGPMiniFrameWnd::CBCGPMiniFrameWnd() = default;

void CBCGPMiniFrameWnd::Serialize(CArchive& ar) { CMiniFrameWnd::Serialize(ar); }

CBCGPUserToolsManager::CBCGPUserToolsManager(UINT uiCmdToolsDummy, UINT uiCmdFirst, UINT uiCmdLast, CRuntimeClass* pToolRTC,
                                             UINT uArgMenuID, UINT uInitDirMenuID)
    : m_uiCmdToolsDummy(uiCmdToolsDummy), m_uiCmdFirst(uiCmdFirst), m_uiCmdLast(uiCmdLast), m_pToolRTC(pToolRTC),
      m_uiArgumentsMenuID(uArgMenuID), m_uiInitialDirMenuID(uInitDirMenuID)
{
}

namespace {
HINSTANCE g_kitResources = nullptr;
}

// The handle is only stored, not opened or freed here; it reads as null until it is set.
void BCGCBProSetResourceHandle(HINSTANCE hResource) { g_kitResources = hResource; }
HINSTANCE BCGCBProGetResourceHandle() { return g_kitResources; }

// The number is assigned at run time, so it cannot be a case label, and code that runs before this
// file's statics are set up reads 0.
const UINT BCGM_CHANGEVISUALMANAGER = RegisterWindowMessage(u"BCGM_CHANGEVISUALMANAGER");
