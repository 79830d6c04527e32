/*
 * Carries the Windows combo-box interface on a QComboBox. The methods work directly on the Qt
 * widget, and DefWindowProc maps the CB_ messages to the same methods, so callers get equal
 * results either way. In the other direction, a user's choice in the widget becomes a WM_COMMAND
 * to the parent.
 */
#include "NuvComboBox.h"

#include <QComboBox>

IMPLEMENT_DYNAMIC(CNuvComboBox, CBCGPComboBox)

namespace {
// Gives NULL when there is no widget or it is of another kind, so the callers test the result
// before use.
QComboBox* BoxOf(const CWnd* wnd) { return qobject_cast<QComboBox*>(wnd->GetWidget()); }
}  // namespace

QWidget* CNuvComboBox::CreateControl(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    // Only a choice of the user is reported (activated), never a selection made by code.
    QObject::connect(box, &QComboBox::activated, box, [this, box](int) {
        // The signal may come while the widget is not, or no longer, tied to this object; nothing
        // is sent then.
        if (CWnd::FromWidget(box) != this || !m_hWnd) return;
        CWnd* owner = GetParent();
        if (!owner) return;
        // The low word carries the control id and the high word the notification code, as
        // WM_COMMAND handlers expect.
        owner->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(CBN_SELCHANGE)),
                           reinterpret_cast<LPARAM>(m_hWnd));
    });
    return box;
}

void CNuvComboBox::ResetContent()
{
    if (QComboBox* box = BoxOf(this)) box->clear();
}

DWORD_PTR CNuvComboBox::GetItemData(int nIndex) const
{
    QComboBox* box = BoxOf(this);
    // CB_ERR is -1, so as unsigned data it has all bits set; callers must compare with that value
    // before using the result as a pointer.
    if (!box || nIndex < 0 || nIndex >= box->count()) return static_cast<DWORD_PTR>(CB_ERR);
    return static_cast<DWORD_PTR>(box->itemData(nIndex).toULongLong());
}

int CNuvComboBox::SetItemData(int nIndex, DWORD_PTR data)
{
    QComboBox* box = BoxOf(this);
    if (!box || nIndex < 0 || nIndex >= box->count()) return CB_ERR;
    // Stored as a 64-bit number, wide enough for a pointer, and read back by the same type in
    // GetItemData.
    box->setItemData(nIndex, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(data)));
    return 0;
}

CString CNuvComboBox::GetLBText(int nIndex) const
{
    QComboBox* box = BoxOf(this);
    if (!box || nIndex < 0 || nIndex >= box->count()) return CString();
    const QString t = box->itemText(nIndex);
    return CString(reinterpret_cast<const char16_t*>(t.utf16()));
}

int CNuvComboBox::SetCurSel(int nSelect)
{
    QComboBox* box = BoxOf(this);
    if (!box) return CB_ERR;
    // Any index outside the list clears the selection. CB_ERR is therefore also the answer to a
    // deliberate SetCurSel(-1), and does not mean that clearing failed.
    if (nSelect < 0 || nSelect >= box->count()) {
        box->setCurrentIndex(-1);
        return CB_ERR;
    }
    box->setCurrentIndex(nSelect);
    return nSelect;
}

BOOL CNuvComboBox::SetMinVisibleItems(int nItems)
{
    QComboBox* box = BoxOf(this);
    if (!box || nItems <= 0) return FALSE;
    box->setMaxVisibleItems(nItems);
    return TRUE;
}

LRESULT CNuvComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Message parameters are unsigned; the signed conversion turns a passed -1 back into -1, so
    // CB_SETCURSEL can clear the selection.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case CB_GETCOUNT: return GetCount();
    case CB_GETCURSEL: return GetCurSel();
    case CB_RESETCONTENT: ResetContent(); return 0;
    case CB_SETCURSEL: return SetCurSel(index);
    case CB_GETITEMDATA: return static_cast<LRESULT>(GetItemData(index));
    case CB_SETITEMDATA: return SetItemData(index, static_cast<DWORD_PTR>(lParam));
    case CB_SETMINVISIBLE: return SetMinVisibleItems(index);
    default: return CBCGPComboBox::DefWindowProc(message, wParam, lParam);
    }
}
