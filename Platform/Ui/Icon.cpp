#include "Icon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <map>
#include <mutex>

#include "ResourceThemes.h"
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
// The theme names of the icons that came from the icon theme, so a change of look can fetch them
// again from the theme's light or dark variant.
std::map<uintptr_t, std::string>& ThemedIcons()
{
    static auto* names = new std::map<uintptr_t, std::string>;
    return *names;
}

uintptr_t IdOf(LPCTSTR name) { return reinterpret_cast<uintptr_t>(name); }

// The first icon of the names (blank-separated) that the desktop's icon theme has; Breeze, the
// theme the program is made for, stands in where the desktop's theme has none (and where there is
// no desktop at all). A null icon when no theme has any of them (no theme installed, or no GUI).
QIcon ThemeIcon(const std::string& names)
{
    if (names.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QIcon();
    // Qt's theme settings belong to the GUI thread.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QStringList paths = QIcon::themeSearchPaths();
        const bool anyFolder =
            std::any_of(paths.begin(), paths.end(), [](const QString& p) { return !p.startsWith(QLatin1Char(':')); });
        if (!anyFolder) {
            const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
            for (const QString& d :
                 QString::fromLocal8Bit(dirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dirs)
                     .split(QLatin1Char(':'), Qt::SkipEmptyParts))
                paths << d + QStringLiteral("/icons");
            QIcon::setThemeSearchPaths(paths);
        }
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("breeze"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    }
    for (const QString& name : QString::fromStdString(names).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!QIcon::hasThemeIcon(name)) continue;
        const QIcon themed = QIcon::fromTheme(name);
        QList<QSize> sizes = themed.availableSizes();
        if (sizes.isEmpty()) return themed;
        std::sort(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
        // Each button size from the theme's nearest size at or above it; a size the theme draws only
        // smaller (many action icons stop at 22 pixels) is enlarged, so large buttons are filled.
        QIcon icon;
        for (int side : {16, 22, 24, 32, 48, 64, 96, 128}) {
            QSize from = sizes.back();
            for (const QSize& z : sizes)
                if (z.width() >= side) {
                    from = z;
                    break;
                }
            QPixmap pm = themed.pixmap(from);
            if (pm.isNull()) continue;
            if (pm.width() != side) pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon.addPixmap(pm);
        }
        return icon.isNull() ? themed : icon;
    }
    return QIcon();
}
}  // namespace

// An image that names icons of a freedesktop icon theme shows the first one the desktop's theme (or
// Breeze) has; its own picture when none has any.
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
    // An icon of the desktop's theme where the image names one; the image itself otherwise.
    const std::string names = Resources::FindImageTheme(hInstance, static_cast<UINT>(id));
    QIcon icon = ThemeIcon(names);
    const bool themed = !icon.isNull();
    if (!themed) {
        QPixmap pm;
        if (!pm.loadFromData(data, static_cast<uint>(size))) return nullptr;
        icon = QIcon(pm);
    }
    std::lock_guard<std::mutex> g(g_lock);
    const uintptr_t h = g_next++;
    ModuleIcons()[h] = icon;
    if (themed) ThemedIcons()[h] = names;
    return reinterpret_cast<HICON>(h);
}

void UseDarkIconTheme(bool bDark)
{
    // Only where no theme of the desktop's own is chosen (none, or the bare "hicolor") or Breeze
    // is: another theme of the desktop stays as it is.
    const QString name = QIcon::themeName();
    if (!name.isEmpty() && name != QLatin1String("hicolor") && name != QLatin1String("breeze") &&
        name != QLatin1String("breeze-dark"))
        return;
    const QString wanted = bDark ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    if (name == wanted) return;
    QIcon::setThemeName(wanted);
    std::map<uintptr_t, std::string> themed;
    {
        std::lock_guard<std::mutex> g(g_lock);
        themed = ThemedIcons();
    }
    for (const auto& [h, names] : themed) {
        const QIcon icon = ThemeIcon(names);
        if (icon.isNull()) continue;
        std::lock_guard<std::mutex> g(g_lock);
        if (ModuleIcons().count(h)) ModuleIcons()[h] = icon;
    }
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
    ThemedIcons().erase(h);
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

namespace {
// The one widget that carries the shape of the last SetCursor, and the cursor it had before: the
// shape belongs to the pointer, not to the widget, so the next call gives it back wherever the
// pointer has gone meanwhile.
struct CursorLoan {
    QPointer<QWidget> widget;
    Qt::CursorShape lent = Qt::ArrowCursor;
    bool hadOwn = false;
    QCursor own;
};
CursorLoan& Loan()
{
    static auto* loan = new CursorLoan;
    return *loan;
}
}  // namespace

HCURSOR SetCursor(HCURSOR hCursor)
{
    static HCURSOR current = nullptr;
    const HCURSOR old = current;
    current = hCursor;
    CursorLoan& loan = Loan();
    // Given back only while it still shows what was lent: a shape the widget set itself since stays.
    if (loan.widget && loan.widget->cursor().shape() == loan.lent) {
        if (loan.hadOwn) loan.widget->setCursor(loan.own);
        else loan.widget->unsetCursor();
    }
    loan.widget = nullptr;
    const Qt::CursorShape shape = CursorShapeOf(hCursor);
    // The arrow is every widget's own cursor: nothing to lend.
    if (!hCursor || shape == Qt::ArrowCursor) return old;
    if (QWidget* w = QApplication::widgetAt(QCursor::pos())) {
        loan.hadOwn = w->testAttribute(Qt::WA_SetCursor);
        loan.own = w->cursor();
        loan.lent = shape;
        loan.widget = w;
        w->setCursor(shape);
    }
    return old;
}
