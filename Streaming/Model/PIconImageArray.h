// An owning list of channel logos with the look-up by name.
#pragma once

#include "Collections.h"
#include "PIconImage.h"

class AFX_EXT_CLASS CPIconImageArray : public CArray<CPIconImage*, CPIconImage*> {
public:
    CPIconImageArray() = default;
    ~CPIconImageArray() override;
    // The logos are owned: a copy would free them twice.
    CPIconImageArray(const CPIconImageArray&) = delete;
    CPIconImageArray& operator=(const CPIconImageArray&) = delete;

    // The first logo named like the logo name, else the first named like the channel (case is
    // ignored); NULL for a null channel name or when none fits.
    CPIconImage* FindImage(LPCTSTR lpszChannelName, LPCTSTR lpszPIconName) const;
    // Deletes every logo and empties the list.
    void RemoveAll();
};
