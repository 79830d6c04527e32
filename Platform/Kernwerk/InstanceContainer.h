// CInstanceContainer: the process-wide record of (module name, message id) pairs, for the
// messages the user asked not to be shown again while the program runs.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CInstanceContainer {
public:
    static CInstanceContainer& GetInstance();

    // TRUE when the pair was recorded (the module name compared ignoring case).
    BOOL Lookup(LPCTSTR module, UINT id) const;
    void Add(LPCTSTR module, UINT id);
    void Remove(LPCTSTR module, UINT id);

private:
    CInstanceContainer() = default;
};
