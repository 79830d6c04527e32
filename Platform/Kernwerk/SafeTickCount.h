// A 64-bit millisecond tick counter that never wraps.
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CSafeTickCount {
public:
    // Milliseconds since the system started, suspend time included, so that deadlines taken before
    // a suspend count as passed after the resume. Never goes backwards.
    static ULONGLONG GetSafeTickCount();
};
