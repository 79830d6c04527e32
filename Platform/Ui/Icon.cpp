#include "Icon.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include <map>
#include <mutex>

#include "Resources.h"
#include "private/IconPrivate.h"

namespace {
// Standard icons and cursors are small fixed handles; icons of modules are numbered above them.
constexpr uintptr_t kStandardBase = 0x100;
constexpr uintptr_t kCursorBase = 0x200;
constexpr uintptr_t kModuleBase = 0x1000;

std::mutex g_lock;
std::map<uintptr_t, QIcon>& ModuleIcons()
{
    static auto* icons = new std::map<uintptr_t, QIcon>;
    return *icons;
}
uintptr_t g_next = kModuleBase;

uintptr_t IdOf(LPCTSTR name) { return reinterpret_cast<uintptr_t>(name); }
}  // namespace

HICON LoadIcon(HINSTANCE hInstance, LPCTSTR lpIconName)
{
    const uintptr_t id = IdOf(lpIconName);
    if (id == 0 || id > 0xFFFF) return nullptr;
    if (!hInstance) {
        if (id < 32512 || id > 32516) return nullptr;
        return reinterpret_cast<HICON>(kStandardBase + (id - 32512));
    }
    const BYTE* data = nullptr;
    size_t size = 0;
    if (!Resources::FindImage(hInstance, static_cast<UINT>(id), data, size)) return nullptr;
    QPixmap pm;
    if (!pm.loadFromData(data, static_cast<uint>(size))) return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    const uintptr_t h = g_next++;
    ModuleIcons()[h] = QIcon(pm);
    return reinterpret_cast<HICON>(h);
}

HICON CreateIconFromResourceEx(const BYTE* presbits, DWORD dwResSize, BOOL, DWORD, int, int, UINT)
{
    if (!presbits || !dwResSize) return nullptr;
    QPixmap pm;
    if (!pm.loadFromData(presbits, static_cast<uint>(dwResSize))) return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    const uintptr_t h = g_next++;
    ModuleIcons()[h] = QIcon(pm);
    return reinterpret_cast<HICON>(h);
}

BOOL DestroyIcon(HICON hIcon)
{
    const uintptr_t h = reinterpret_cast<uintptr_t>(hIcon);
    if (h < kModuleBase) return h >= kStandardBase && h < kStandardBase + 5 ? TRUE : FALSE;
    std::lock_guard<std::mutex> g(g_lock);
    return ModuleIcons().erase(h) ? TRUE : FALSE;
}

QIcon IconOf(HICON hIcon)
{
    const uintptr_t h = reinterpret_cast<uintptr_t>(hIcon);
    if (h >= kStandardBase && h < kStandardBase + 5) {
        QStyle* style = QApplication::style();
        if (!style) return QIcon();
        switch (h - kStandardBase) {
        case 1: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case 2: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        case 3: return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case 4: return style->standardIcon(QStyle::SP_MessageBoxInformation);
        default: return style->standardIcon(QStyle::SP_DesktopIcon);
        }
    }
    std::lock_guard<std::mutex> g(g_lock);
    auto it = ModuleIcons().find(h);
    return it != ModuleIcons().end() ? it->second : QIcon();
}

HCURSOR LoadCursor(HINSTANCE, LPCTSTR lpCursorName)
{
    switch (IdOf(lpCursorName)) {
    case 32512: return reinterpret_cast<HCURSOR>(kCursorBase + Qt::ArrowCursor);
    case 32514: return reinterpret_cast<HCURSOR>(kCursorBase + Qt::WaitCursor);
    case 32649: return reinterpret_cast<HCURSOR>(kCursorBase + Qt::PointingHandCursor);
    default: return nullptr;
    }
}

Qt::CursorShape CursorShapeOf(HCURSOR hCursor)
{
    const uintptr_t h = reinterpret_cast<uintptr_t>(hCursor);
    if (h < kCursorBase || h > kCursorBase + Qt::LastCursor) return Qt::ArrowCursor;
    return static_cast<Qt::CursorShape>(h - kCursorBase);
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    static HCURSOR current = nullptr;
    const HCURSOR old = current;
    current = hCursor;
    if (QWidget* w = QApplication::widgetAt(QCursor::pos())) w->setCursor(CursorShapeOf(hCursor));
    return old;
}
