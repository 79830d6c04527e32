#include "PluginButton.h"

#include <QAbstractButton>

IMPLEMENT_DYNAMIC(CPluginButton, CBGButton)

BOOL CPluginButton::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CBGButton::Create(lpszText, dwStyle, rect, pParentWnd, nID)) return FALSE;
    auto* button = qobject_cast<QAbstractButton*>(GetWidget());
    if (!button) return TRUE;
    const HWND hButton = GetSafeHwnd();
    // The parent is looked up at the click, so a button whose parent went in the meantime sends
    // nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [hButton, nID] {
        CWnd* self = CWnd::FromHandle(hButton);
        CWnd* parent = self ? self->GetParent() : nullptr;
        if (parent)
            parent->SendMessage(WM_COMMAND, static_cast<WPARAM>((nID & 0xFFFFu) | (BN_CLICKED << 16)),
                                reinterpret_cast<LPARAM>(hButton));
    });
    return TRUE;
}
