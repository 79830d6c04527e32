/*
 * Fills a combo from a bouquet array and stores each bouquet's pointer as item data, so GetItem
 * can turn a position back into the object. Both selection methods go through GetItem, and no
 * second list of bouquets is kept beside the combo.
 */
#include "ComboBouquest.h"

#include "LocalAutoMutex.h"

IMPLEMENT_DYNAMIC(CComboBouquest, CNuvComboBox)

int CComboBouquest::SetData(CBouquetArray* pBouquets)
{
    ResetContent();
    if (!pBouquets || !m_hWnd) return 0;
    // A worker may be refilling the array: read it under its own lock.
    CLocalAutoMutex lock(pBouquets->GetSyncObject(), 0);
    for (int i = 0; i < pBouquets->GetSize(); ++i) {
        CBouquet* pBouquet = pBouquets->GetAt(i);
        if (!pBouquet) continue;
        const int n = AddString(pBouquet->GetName());
        // The index comes from AddString, not from i, because skipped NULL entries make the two
        // differ.
        if (n >= 0) SetItemData(n, reinterpret_cast<DWORD_PTR>(pBouquet));
    }
    SetCurSel(-1);
    return GetCount();
}

CBouquet* CComboBouquest::GetItem(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    const DWORD_PTR data = GetItemData(nIndex);
    return data == static_cast<DWORD_PTR>(CB_ERR) ? nullptr : reinterpret_cast<CBouquet*>(data);
}

int CComboBouquest::SetSelectedItem(LPCTSTR pszBouquetID, LPCTSTR pszFavID)
{
    const CString id(pszBouquetID ? pszBouquetID : u"");
    const CString fav(pszFavID ? pszFavID : u"");
    // The exact pair is sought over the whole list first, so a match on the id alone cannot hide a
    // better one further down.
    for (int i = 0; !id.IsEmpty() && !fav.IsEmpty() && i < GetCount(); ++i) {
        CBouquet* pBouquet = GetItem(i);
        if (pBouquet && id == pBouquet->GetID() && fav == pBouquet->GetFavID()) return SetCurSel(i);
    }
    for (int i = 0; !id.IsEmpty() && i < GetCount(); ++i) {
        CBouquet* pBouquet = GetItem(i);
        if (pBouquet && id == pBouquet->GetID()) return SetCurSel(i);
    }
    SetCurSel(-1);
    return -1;
}

CBouquet* CComboBouquest::GetSelectedItem() const { return GetItem(GetCurSel()); }
