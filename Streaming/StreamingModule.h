#pragma once

#include "WinTypes.h"

// Called once by the host during start-up, before its other libraries; FALSE ends the start.
extern "C" AFX_EXT_CLASS BOOL InitializeStreaming();
// Called by the host at exit; the statics live until the library unloads.
extern "C" AFX_EXT_CLASS void TerminateStreaming();
