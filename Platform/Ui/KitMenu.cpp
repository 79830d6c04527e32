/*
 * Builds a Qt popup from an HMENU and carries the chosen item back, either as a posted WM_COMMAND
 * or as the return value of a modal call. Create copies the items into a QMenu, registers their
 * actions as commands, connects the menu's signals and pops it up. When the popup hides, a posted
 * WM_CLOSE takes the menu window down, which clears the shared active-menu pointer, tells the
 * frame and deletes the object. The context-menu manager offers both ways in: one call waits in a
 * nested event loop, the other returns while the menu is open.
 */
#include "KitMenu.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include "BCGKit.h"
#include "CDC.h"
#include "ColorRef.h"
#include "UiThread.h"
#include "WinApp.h"

IMPLEMENT_DYNCREATE(CBCGPPopupMenu, CWnd)

CBCGPPopupMenu* CBCGPPopupMenu::m_pActivePopupMenu = nullptr;
BOOL CBCGPPopupMenu::m_bForceMenuFocus = FALSE;
CBCGPPopupMenu::ANIMATION_TYPE CBCGPPopupMenu::m_AnimationType = CBCGPPopupMenu::NO_ANIMATION;
CBCGPContextMenuManager* g_pContextMenuManager = nullptr;

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }

// Walks submenus recursively but appends to one flat list, so nested commands get registered too.
// A menu with Open, a separator and a submenu holding A and B yields Open, A, B; the separator and
// the submenu's own entry add nothing.
void Fill(QMenu* menu, HMENU hMenu, std::vector<std::pair<QAction*, UINT>>& commands)
{
    const int n = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        const UINT state = GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (state & MF_POPUP) {
            QMenu* sub = menu->addMenu(Q(GetMenuItemText(hMenu, i)));
            Fill(sub, GetSubMenu(hMenu, i), commands);
        } else {
            QAction* a = menu->addAction(Q(GetMenuItemText(hMenu, i)));
            const UINT id = GetMenuItemID(hMenu, i);
            // The id travels with the action, because the list of commands is local to Create and
            // gone when the user chooses. The triggered handler ignores an action without this
            // data.
            a->setData(id);
            a->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
            if (state & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            commands.emplace_back(a, id);
        }
    }
}

// The kit frame a menu reports to: the application's top-level frame, else the owner's.
CBCGPFrameWnd* KitMenuFrameOf(CWnd* owner)
{
    // The application's top-level frame wins even when the owner sits under another one. A frame
    // of any other class gives null, so callers must be ready for no frame at all.
    CFrameWnd* frame = g_pBCGPTopLevelFrame ? g_pBCGPTopLevelFrame : (owner ? owner->GetTopLevelFrame() : nullptr);
    return frame && frame->IsKindOf(RUNTIME_CLASS(CBCGPFrameWnd)) ? static_cast<CBCGPFrameWnd*>(frame) : nullptr;
}

// The menu's widget: paints the logo strip over the left margin the menu reserved for it.
class KitMenuWidget final : public QMenu {
public:
    KitMenuWidget(QWidget* parent, CBCGPPopupMenu* menu) : QMenu(parent), m_menu(menu) {}
    CBCGPPopupMenu* m_menu;  // cleared when the menu window goes

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QMenu::paintEvent(e);
        if (!m_menu || m_menu->GetMenuLogoSize() <= 0) return;
        // The strip starts inside the panel border. With a border of 1 and a logo size of 20 it
        // covers x from 1 to 21 and y from 1 to the height less 1.
        const int fw = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
        const CRect rect(fw, fw, fw + m_menu->GetMenuLogoSize(), height() - fw);
        QPainter painter(this);
        // Keeps whatever the frame draws for the logo from spilling over the items.
        painter.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
        CDC dc(&painter);
        CBCGPFrameWnd* frame = KitMenuFrameOf(m_menu->GetParentWnd());
        if (!frame || !frame->OnDrawMenuLogo(&dc, m_menu, rect)) BCGPFillMenuLogo(&dc, rect);
    }
};
}  // namespace

// With a null pDC nothing is drawn, but the text colour is still answered.
COLORREF BCGPFillMenuLogo(CDC* pDC, const CRect& rect)
{
    const QPalette palette = QApplication::palette();
    if (pDC) pDC->FillSolidRect(rect, ColorRefFromQColor(palette.color(QPalette::Highlight)));
    return ColorRefFromQColor(palette.color(QPalette::HighlightedText));
}

BEGIN_MESSAGE_MAP(CBCGPPopupMenu, CWnd)
ON_WM_DESTROY()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

LRESULT CBCGPPopupMenu::OnIdleUpdateCmdUI(WPARAM, LPARAM)
{
    UpdateCommandStates();
    return 0;
}

CBCGPPopupMenu::CBCGPPopupMenu() = default;

CBCGPPopupMenu::~CBCGPPopupMenu()
{
    // Repeats the clearing done in OnDestroy for an object deleted without passing through there,
    // such as one whose Create failed. The comparison keeps another menu's active pointer intact.
    if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
    if (auto* widget = dynamic_cast<KitMenuWidget*>(GetWidget())) widget->m_menu = nullptr;
}

QWidget* CBCGPPopupMenu::CreateWidget(QWidget* parent, DWORD)
{
    auto* menu = new KitMenuWidget(parent, this);
    menu->setObjectName(QStringLiteral("kitPopupMenu"));
    return menu;
}

CWnd* CBCGPPopupMenu::GetParentWnd() const { return CWnd::FromHandle(m_hWndOwner); }

// Counts the top level only: separators count, and a submenu is one item however many it holds.
// Answers 0 while there is no widget.
int CBCGPPopupMenu::GetMenuItemCount() const
{
    auto* menu = qobject_cast<QMenu*>(GetWidget());
    return menu ? static_cast<int>(menu->actions().size()) : 0;
}

BOOL CBCGPPopupMenu::Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL, BOOL bOwnMessage)
{
    if (m_hWnd || !IsMenu(hMenu)) return FALSE;
    m_hMenu = hMenu;
    m_hWndOwner = pWndParent ? pWndParent->m_hWnd : nullptr;
    m_bOwnMessage = bOwnMessage;
    if (!CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0)) return FALSE;
    // Set only once the window exists. Until then the caller owns the object and deletes it when
    // Create fails, as both manager methods do; setting it earlier would risk a second delete.
    m_bAutoDelete = TRUE;
    auto* menu = static_cast<QMenu*>(GetWidget());
    std::vector<std::pair<QAction*, UINT>> commands;
    Fill(menu, hMenu, commands);
    for (auto& c : commands) AddCommandAction(c.first, c.second);
    UpdateCommandStates();
    // The handlers capture the window handle instead of this, since the object deletes itself on
    // closing; the choice handler looks it up again and stops if it is gone. Closing is posted,
    // not sent, so the object is not destroyed in the middle of the menu's own signal.
    const HWND self = m_hWnd;
    // A chosen item: the tracked menu answers it, the other one sends it as a command.
    QObject::connect(menu, &QMenu::triggered, menu, [self](QAction* a) {
        auto* me = static_cast<CBCGPPopupMenu*>(CWnd::FromHandle(self));
        if (!me || !a->data().isValid()) return;
        const UINT id = a->data().toUInt();
        if (me->m_pTrackResult) {
            *me->m_pTrackResult = id;
            return;
        }
        CWnd* target = me->m_bOwnMessage ? me->GetParentWnd() : AfxGetMainWnd();
        if (!target) target = me->GetParentWnd();
        if (target) target->PostMessage(WM_COMMAND, id, 0);
    });
    // Closed by a choice, Esc or a click elsewhere: the window goes right after.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [self] { ::PostMessage(self, WM_CLOSE, 0, 0); });
    if (m_AnimationType == FADE) menu->setWindowOpacity(1.0);
    // The frame is told before the logo size is read, so a strip it reserves during this call
    // still gets its margin.
    if (CBCGPFrameWnd* frame = KitMenuFrameOf(GetParentWnd())) frame->OnShowPopupMenu(this);
    if (m_iLogoSize > 0) menu->setContentsMargins(m_iLogoSize, 0, 0, 0);
    QPoint pos(x, y);
    // The size hint must be taken after the items, their states and the logo margin are set, as
    // each can change the width. With x at 500 and a hint of 180 the menu opens at 320.
    if (m_bRightAlign) pos.rx() -= menu->sizeHint().width();
    m_pActivePopupMenu = this;
    menu->popup(pos);
    if (m_bForceMenuFocus) {
        // The open menu has the keyboard (it grabs it); the first item shows where it is.
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isEnabled() || !a->isVisible()) continue;
            menu->setActiveAction(a);
            break;
        }
    }
    return TRUE;
}

void CBCGPPopupMenu::UpdateCommandStates()
{
    CWnd* owner = GetParentWnd();
    if (!owner) return;
    // The commands' own items were registered with the window: their actions follow the
    // owner's state handlers; without a handler an item keeps its menu state.
    OnUpdateCmdUI(owner, FALSE);
}

void CBCGPPopupMenu::OnDestroy()
{
    if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
    // Cuts the widget's link to this object, so a late paint skips the logo instead of reaching
    // into a deleted menu.
    if (auto* widget = dynamic_cast<KitMenuWidget*>(GetWidget())) widget->m_menu = nullptr;
    // The kit's frames are told of their closing menus directly.
    if (CBCGPFrameWnd* frame = KitMenuFrameOf(GetParentWnd())) frame->OnClosePopupMenu(this);
}

void CBCGPPopupMenu::PostNcDestroy()
{
    if (m_bAutoDelete) delete this;
}

// ---- CBCGPContextMenuManager --------------------------------------------------------------------

CBCGPContextMenuManager::CBCGPContextMenuManager()
{
    // The first manager becomes the global one; a later one leaves it in place, and the destructor
    // clears the pointer only for the manager it names.
    if (!g_pContextMenuManager) g_pContextMenuManager = this;
}

CBCGPContextMenuManager::~CBCGPContextMenuManager()
{
    if (g_pContextMenuManager == this) g_pContextMenuManager = nullptr;
}

UINT CBCGPContextMenuManager::TrackPopupMenu(HMENU hmenuPopup, int x, int y, CWnd* pWndOwner, BOOL)
{
    if (!AfxIsUiThread()) return 0;
    UINT result = 0;
    auto* menu = new CBCGPPopupMenu;
    // The menu writes the chosen id straight into this local, which stays 0 when nothing is
    // chosen. A failed call answers 0 as well, so callers can't tell the two apart.
    menu->m_pTrackResult = &result;
    if (!menu->Create(pWndOwner, x, y, hmenuPopup, FALSE, TRUE)) {
        delete menu;
        return 0;
    }
    const HWND h = menu->m_hWnd;
    m_bTrackMode = TRUE;
    QEventLoop loop;
    QPointer<QWidget> widget = menu->GetWidget();
    // The loop also ends if the widget is destroyed without hiding first. The hide signal is
    // queued so that the click being handled can finish and store its id before the wait is over.
    QObject::connect(widget.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(static_cast<QMenu*>(widget.data()), &QMenu::aboutToHide, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    // The menu ends the loop when it closes, whatever closed it; the program's quit closes it.
    {
        // The wait resumes if the loop is left while the menu is still visible, and never starts
        // if the menu has already closed. The guarded pointer turns null when the widget is
        // deleted, so it is tested before the visibility.
        CModalLoopScope scope([&loop, widget] {
            if (widget) widget->hide();
            loop.quit();
        });
        while (!scope.EndedByQuit() && IsWindow(h) && widget && widget->isVisible()) loop.exec();
    }
    m_bTrackMode = FALSE;
    // The posted WM_CLOSE may not have been handled yet, so the window can still exist here. Its
    // result pointer is cleared first, because the local it refers to ends with this call.
    if (CWnd* still = CWnd::FromHandle(h)) {
        static_cast<CBCGPPopupMenu*>(still)->m_pTrackResult = nullptr;
        still->DestroyWindow();
    }
    return result;
}

// No result pointer is set here, so a choice goes out as WM_COMMAND. The returned pointer is good
// only until the menu closes, because the object then deletes itself.
CBCGPPopupMenu* CBCGPContextMenuManager::ShowPopupMenu(HMENU hmenuPopup, int x, int y, CWnd* pWndOwner,
                                                       BOOL bOwnMessage, BOOL, BOOL)
{
    if (!AfxIsUiThread()) return nullptr;
    auto* menu = new CBCGPPopupMenu;
    if (!menu->Create(pWndOwner, x, y, hmenuPopup, FALSE, bOwnMessage)) {
        delete menu;
        return nullptr;
    }
    return menu;
}
