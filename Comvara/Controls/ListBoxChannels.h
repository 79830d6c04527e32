// The channel list of a bouquet: one line per channel, the current (marked) channel in bold with
// a pointer, comment lines of the bouquet greyed. Its items point at the array's channels, so they
// hold only while the caller keeps that array unchanged; SetData again after every change.
#pragma once

#include "ChannelArray.h"
#include "NuvModelListBox.h"

class AFX_EXT_CLASS CListBoxChannels : public CNuvModelListBox {
    DECLARE_DYNAMIC(CListBoxChannels)

public:
    CListBoxChannels() = default;

    // Empties the list and fills it with the array's channels in order (NULL: empty); nothing is
    // selected afterwards. Answers the number of items.
    int SetData(CChannelArray* pChannels);
    // Selects the channel with this id (case ignored, as the arrays find channels); its index, or
    // -1 (selection cleared) when none.
    int SetSelectedItem(LPCTSTR pszChannelID);
    CChannel* GetSelectedItem() const;
    CChannel* GetItem(int nIndex) const;

    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;
};
