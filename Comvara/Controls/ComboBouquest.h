// The bouquet combo: shows the bouquets of an array by name. Its items point at the array's
// bouquets, so they hold only while the caller keeps that array unchanged; SetData again after
// every change of it.
#pragma once

#include "BouquetArray.h"
#include "NuvComboBox.h"

class AFX_EXT_CLASS CComboBouquest : public CNuvComboBox {
    DECLARE_DYNAMIC(CComboBouquest)

public:
    CComboBouquest() = default;

    // Empties the combo and fills it with the array's bouquets in order (NULL: empty); nothing is
    // selected afterwards. Answers the number of items.
    int SetData(CBouquetArray* pBouquets);
    // Selects the bouquet with exactly this id, with a favourite index the Fortis group that has
    // it too (else the first with the id); its index, or -1 (selection cleared) when none.
    int SetSelectedItem(LPCTSTR pszBouquetID, LPCTSTR pszFavID = nullptr);
    // The selected bouquet, NULL when none is selected.
    CBouquet* GetSelectedItem() const;
    CBouquet* GetItem(int nIndex) const;
};
