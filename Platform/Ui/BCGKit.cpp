#include "BCGKit.h"

#include <QWidget>

#include <algorithm>
#include <vector>

#include "Archive.h"
#include "Profile.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CBCGPWinApp, CWinApp)
IMPLEMENT_DYNCREATE(CBCGPFrameWnd, CFrameWnd)
IMPLEMENT_SERIAL(CBCGPMiniFrameWnd, CMiniFrameWnd, 0)

CFrameWnd* g_pBCGPTopLevelFrame = nullptr;
CBCGPUserToolsManager* g_pUserToolsManager = nullptr;

namespace {
std::vector<CFrameWnd*>& Frames()
{
    static std::vector<CFrameWnd*> frames;
    return frames;
}

// Placement values of the main window below the layout's key.
const TCHAR* const kPlacement[] = {u"Left", u"Top", u"Width", u"Height", u"ShowCmd"};
}  // namespace

CString BCGPGetRegPath(LPCTSTR lpszPostFix, LPCTSTR)
{
    CString path = AppProfile::GetAppKeyPath();
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
    if (lpszPostFix) path += lpszPostFix;
    return path;
}

void BCGCBProCleanUp() { Frames().clear(); }

CBCGPWorkspace::CBCGPWorkspace(BOOL) {}
CBCGPWorkspace::~CBCGPWorkspace() = default;

void CBCGPWorkspace::SetRegistryBase(LPCTSTR lpszSectionName) { m_strRegSection = lpszSectionName ? lpszSectionName : u""; }

CString CBCGPWorkspace::GetRegSectionPath(LPCTSTR szSectionAdd)
{
    CString path = BCGPGetRegPath(m_strRegSection);
    if (szSectionAdd && *szSectionAdd) {
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\') path += u"\\";
        path += szSectionAdd;
    }
    return path;
}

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
        DWORD type = 0, size = sizeof(DWORD);
        ok = RegQueryValueEx(key, kPlacement[i], nullptr, &type, reinterpret_cast<LPBYTE>(&v[i]), &size) == ERROR_SUCCESS &&
             type == REG_DWORD && size == sizeof(DWORD);
    }
    RegCloseKey(key);
    // A layout that cannot be read leaves the window as it is.
    if (!ok || static_cast<int>(v[2]) <= 0 || static_cast<int>(v[3]) <= 0) return FALSE;
    w->setGeometry(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
    if (v[4] == SW_SHOWMAXIMIZED) main->ShowWindow(SW_SHOWMAXIMIZED);
    return TRUE;
}

BOOL CBCGPWorkspace::SaveState(LPCTSTR lpszSectionName, CBCGPFrameImpl*)
{
    if (lpszSectionName) m_strRegSection = lpszSectionName;
    PreSaveState();
    CWnd* main = AfxGetMainWnd();
    QWidget* w = main ? main->GetWidget() : nullptr;
    if (!w) return FALSE;
    const QRect r = w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
    const DWORD v[5] = {static_cast<DWORD>(r.x()), static_cast<DWORD>(r.y()), static_cast<DWORD>(r.width()),
                        static_cast<DWORD>(r.height()), static_cast<DWORD>(w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL)};
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, GetRegSectionPath(u"MainFrame"), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    BOOL ok = TRUE;
    for (int i = 0; i < 5 && ok; ++i)
        ok = RegSetValueEx(key, kPlacement[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v[i]), sizeof(DWORD)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

BOOL CBCGPWorkspace::CleanUp() { return TRUE; }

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
    const DWORD value = static_cast<DWORD>(nValue);
    const BOOL ok = RegSetValueEx(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(DWORD)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

int CBCGPWinApp::m_nVisualTheme = -1;

void CBCGPWinApp::SetVisualTheme(int nTheme, CRuntimeClass*)
{
    m_nVisualTheme = nTheme;
    for (CFrameWnd* frame : Frames()) {
        if (frame && IsWindow(frame->GetSafeHwnd())) frame->SendMessage(BCGM_CHANGEVISUALMANAGER, 0, 0);
    }
}

CBCGPWinApp::CBCGPWinApp(BOOL bResourceSmartUpdate) : CBCGPWorkspace(bResourceSmartUpdate) {}

void CBCGPFrameImpl::AddFrame(CFrameWnd* pFrame)
{
    if (pFrame && !IsFrameListed(pFrame)) Frames().push_back(pFrame);
}

void CBCGPFrameImpl::RemoveFrame(CFrameWnd* pFrame)
{
    auto& f = Frames();
    f.erase(std::remove(f.begin(), f.end(), pFrame), f.end());
}

BOOL CBCGPFrameImpl::IsFrameListed(CFrameWnd* pFrame)
{
    const auto& f = Frames();
    return std::find(f.begin(), f.end(), pFrame) != f.end() ? TRUE : FALSE;
}

CBCGPFrameWnd::CBCGPFrameWnd() : m_Impl(this) {}

BOOL CBCGPFrameWnd::OnClosePopupMenu(CBCGPPopupMenu* pMenuPopup)
{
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

void BCGCBProSetResourceHandle(HINSTANCE hResource) { g_kitResources = hResource; }
HINSTANCE BCGCBProGetResourceHandle() { return g_kitResources; }

const UINT BCGM_CHANGEVISUALMANAGER = RegisterWindowMessage(u"BCGM_CHANGEVISUALMANAGER");
