// The process-wide table of registered window messages. It lives here, below the window layer, so
// that the core services can register their messages at load time as every other module does.
#pragma once

#include "WinTypes.h"

#define MAXREGISTEREDMESSAGE 0xFFFF
#define FIRSTREGISTEREDMESSAGE 0xC000

// One id per name (compared without regard to case), from 0xC000, the same in every module of
// the process; 0 for an empty name or when the ids are used up.
AFX_EXT_CLASS UINT RegisterWindowMessage(LPCTSTR name);
inline UINT RegisterWindowMessageW(LPCTSTR name) { return RegisterWindowMessage(name); }
