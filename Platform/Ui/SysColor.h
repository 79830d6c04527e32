// The system colours of the window system, read from the application's palette.
#pragma once

#include "WinTypes.h"

#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20

// The colour of a system element; black for an index that is not listed above.
AFX_EXT_CLASS COLORREF GetSysColor(int nIndex);
