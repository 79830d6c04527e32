// The media-decoding library as the host sees it: started and stopped, nothing more.
#pragma once

#include "WinTypes.h"

extern "C" AFX_EXT_CLASS BOOL InitializeDecodia();
extern "C" AFX_EXT_CLASS void TerminateDecodia();
