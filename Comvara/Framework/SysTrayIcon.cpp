/*
 * Puts icons into the desktop's notification area through QSystemTrayIcon while callers go on
 * using ids, window handles and messages. CreateIcon makes an entry in m_icons; later calls find
 * it there by id and answer FALSE, null, empty or 0 when it is missing. The entry keeps the
 * handle, tip and visible flag next to the Qt icon, so the queries answer from these and not from
 * Qt. A mouse action runs from Qt's activated signal through Notify to the owner window.
 */
#include "SysTrayIcon.h"

#include <QSystemTrayIcon>

#include "Wnd.h"
#include "private/IconPrivate.h"

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
}  // namespace

CSysTrayIcon::CSysTrayIcon() = default;

CSysTrayIcon::~CSysTrayIcon()
{
    // Icons go with their owner; a window that is gone gets no more notices.
    m_icons.clear();
}

BOOL CSysTrayIcon::IsTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable() ? TRUE : FALSE; }

BOOL CSysTrayIcon::CreateIcon(HICON hIcon, UINT nID, LPCTSTR lpszTip, CWnd* pNotifyWnd, UINT nCallbackMessage)
{
    // The id is tested before m_icons[nID] below, which would hand back an existing entry for
    // overwriting.
    if (!pNotifyWnd || !pNotifyWnd->GetSafeHwnd() || m_icons.count(nID)) return FALSE;
    Entry& e = m_icons[nID];
    e.icon = std::make_unique<QSystemTrayIcon>();
    e.hIcon = hIcon;
    e.tip = lpszTip ? lpszTip : u"";
    e.hWnd = pNotifyWnd->GetSafeHwnd();
    e.message = nCallbackMessage;
    e.icon->setIcon(IconOf(hIcon));
    e.icon->setToolTip(Q(e.tip));
    // The slot captures the id and not the entry, so Notify looks it up anew. With the icon itself
    // as context, the connection ends when the icon is deleted.
    QObject::connect(e.icon.get(), &QSystemTrayIcon::activated, e.icon.get(),
                     [this, nID](QSystemTrayIcon::ActivationReason why) {
                         switch (why) {
                         case QSystemTrayIcon::DoubleClick: Notify(nID, WM_LBUTTONDBLCLK); break;
                         case QSystemTrayIcon::Trigger: Notify(nID, WM_LBUTTONUP); break;
                         case QSystemTrayIcon::Context: Notify(nID, WM_RBUTTONUP); break;
                         // A middle click, for instance, sends nothing.
                         default: break;
                         }
                     });
    return TRUE;
}

BOOL CSysTrayIcon::ShowIcon(UINT nID)
{
    auto it = m_icons.find(nID);
    if (it == m_icons.end()) return FALSE;
    it->second.visible = TRUE;
    it->second.icon->show();
    return TRUE;
}

BOOL CSysTrayIcon::HideIcon(UINT nID)
{
    auto it = m_icons.find(nID);
    if (it == m_icons.end()) return FALSE;
    it->second.visible = FALSE;
    it->second.icon->hide();
    return TRUE;
}

BOOL CSysTrayIcon::ChangeIcon(UINT nID, HICON hIcon)
{
    auto it = m_icons.find(nID);
    if (it == m_icons.end()) return FALSE;
    it->second.hIcon = hIcon;
    it->second.icon->setIcon(IconOf(hIcon));
    return TRUE;
}

BOOL CSysTrayIcon::ChangeIconTip(UINT nID, LPCTSTR lpszTip)
{
    auto it = m_icons.find(nID);
    if (it == m_icons.end()) return FALSE;
    it->second.tip = lpszTip ? lpszTip : u"";
    it->second.icon->setToolTip(Q(it->second.tip));
    return TRUE;
}

BOOL CSysTrayIcon::DeleteIcon(UINT nID) { return m_icons.erase(nID) ? TRUE : FALSE; }

BOOL CSysTrayIcon::IsIcon(UINT nID) const { return m_icons.count(nID) ? TRUE : FALSE; }

// Answers what ShowIcon or HideIcon last set, so it can be TRUE even where the desktop has no
// notification area.
BOOL CSysTrayIcon::IsIconVisible(UINT nID) const
{
    auto it = m_icons.find(nID);
    return it != m_icons.end() && it->second.visible ? TRUE : FALSE;
}

HICON CSysTrayIcon::GetIcon(UINT nID) const
{
    auto it = m_icons.find(nID);
    return it != m_icons.end() ? it->second.hIcon : nullptr;
}

CString CSysTrayIcon::GetIconTip(UINT nID) const
{
    auto it = m_icons.find(nID);
    return it != m_icons.end() ? it->second.tip : CString();
}

LRESULT CSysTrayIcon::Notify(UINT nID, UINT nMouseMessage)
{
    auto it = m_icons.find(nID);
    if (it == m_icons.end() || !IsWindow(it->second.hWnd)) return 0;
    return ::SendMessage(it->second.hWnd, it->second.message, nID, nMouseMessage);
}
